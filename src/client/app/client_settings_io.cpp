#include "client/app/client_settings_io.h"

#include "client/app/client_form.h"
#include "client/engine/client_settings.h"
#include "platform/user_ini_file.h"
#include "ui_TfrmClient.h"


void LoadSettings(TfrmClient& form) {
  Ui::TfrmClient& ui = form.Form();
  TUserInifile ini;
  const TClientProgSettings s = ClientSettingsFromJson(ini.ReadString(
      QString::fromLatin1(kClientSettingsSection), QString::fromLatin1(kClientSettingsKey), QStringLiteral("{}")));
  ui.spnPort->setValue(s.FPort);  // the box holds its own range
  // An index that names no entry keeps the current one: a QoS type of -1 would reach the server
  // as a request it drops, and the test would never start.
  if (s.FQoSIndex >= 0 && s.FQoSIndex < ui.cbQoS->count()) ui.cbQoS->setCurrentIndex(s.FQoSIndex);
  ui.cbIP->clear();
  ui.cbIP->addItems(s.FRecentIPs);
  ui.cbIP->setEditText(s.FLastIP);  // after the list, which would put its first entry there
  // One group: the last one set to true stays checked.
  ui.rbTP->setChecked(s.Frb1);
  ui.rbLoss->setChecked(s.Frb2);
  ui.rbRTT->setChecked(s.Frb3);
  ui.chkTCPOnly->setChecked(s.FTCPOnly);
  ui.N3D1->setChecked(s.FChart3D);
}

void SaveSettings(TfrmClient& form) {
  Ui::TfrmClient& ui = form.Form();
  TClientProgSettings s;
  s.FPort = ui.spnPort->value();
  s.FQoSIndex = ui.cbQoS->currentIndex();
  s.FLastIP = ui.cbIP->currentText();
  for (int i = 0; i < ui.cbIP->count(); ++i) s.FRecentIPs.append(ui.cbIP->itemText(i));
  s.Frb1 = ui.rbTP->isChecked();
  s.Frb2 = ui.rbLoss->isChecked();
  s.Frb3 = ui.rbRTT->isChecked();
  s.FTCPOnly = ui.chkTCPOnly->isChecked();
  s.FChart3D = ui.N3D1->isChecked();
  TUserInifile ini;
  ini.WriteString(QString::fromLatin1(kClientSettingsSection), QString::fromLatin1(kClientSettingsKey),
                  ClientSettingsToJson(s));
  ini.UpdateFile();
}
