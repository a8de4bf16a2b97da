/*
 * Moves the server window's port and IPv4/IPv6 choice between the widgets and one JSON value in
 * the settings store. Loading parses the stored text and sets the widgets; saving reads the
 * widgets, writes their JSON text and flushes the store, returning false after a failed write.
 */
#include "server/app/gui_settings_io_server.h"

#include "platform/custom_ini_file.h"
#include "platform/user_defaults.h"
#include "server/engine/server_settings.h"
#include "ui_TfrmServer.h"

#include <cstdio>
#include <exception>

namespace {

const QString kSection = QStringLiteral("vlp_serv_main");
const QString kIdent = QStringLiteral("gui");

}  // namespace

void LoadServerSettings(TCustomIniFile& ini, Ui::TfrmServer& form) {
  // A missing key reads as "{}", an empty object, which gives the defaults: port 27100, IPv4
  // checked, IPv6 not.
  const TServerProgSettings settings =
      ServerSettingsFromJson(ini.ReadString(kSection, kIdent, QStringLiteral("{}")));
  form.spnPort->setValue(settings.FPort);
  // One group: the last button set to true stays checked.
  form.rb4->setChecked(settings.Frb4);
  form.rb6->setChecked(settings.Frb6);
}

bool SaveServerSettings(TCustomIniFile& ini, const Ui::TfrmServer& form) {
  TServerProgSettings settings;
  settings.FPort = form.spnPort->value();
  settings.Frb4 = form.rb4->isChecked();
  settings.Frb6 = form.rb6->isChecked();
  try {
    ini.WriteString(kSection, kIdent, ServerSettingsToJson(settings));
    // Both writes are inside the try, so a throw from either one returns false.
    ini.UpdateFile();
  } catch (const std::exception& e) {
    // A store without a file name of its own is reported under TUserDefaults::DefaultFilePath().
    const QString file = ini.FileName().isEmpty() ? TUserDefaults::DefaultFilePath() : ini.FileName();
    std::fprintf(stderr, "lpserver: settings not saved to %s: %s\n", qPrintable(file), e.what());
    return false;
  }
  return true;
}
