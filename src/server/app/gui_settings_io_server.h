#pragma once

// The server window's settings in the settings store: section "vlp_serv_main", key "gui", one
// JSON text (server/engine/server_settings.h).

class TCustomIniFile;
namespace Ui {
class TfrmServer;
}

// Store to window: port box, IPv4 and IPv6 buttons. Missing or unreadable text gives the
// defaults.
void LoadServerSettings(TCustomIniFile& ini, Ui::TfrmServer& form);

// Window to store, then writes the store through. A store that cannot be written is reported
// on standard error (the settings are then lost for the next start); false in that case.
bool SaveServerSettings(TCustomIniFile& ini, const Ui::TfrmServer& form);
