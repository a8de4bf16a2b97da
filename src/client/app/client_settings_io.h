// The client window's settings in the settings store (section "vlp_cli_main", key "gui").
#pragma once

class TfrmClient;

// Copies the stored settings into the window's controls; a missing or bad stored value gives
// the defaults. Values outside a control's range are left to the control.
void LoadSettings(TfrmClient& form);
// Copies the controls into the store and writes it to disk at once. Throws std::runtime_error
// ("Error synchronizing user defaults") when the file cannot be written.
void SaveSettings(TfrmClient& form);
