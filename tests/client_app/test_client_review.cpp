// Console mode and the user's stored settings.
#include "form_fixture.h"

#include "client/engine/client_settings.h"
#include "platform/user_ini_file.h"

namespace {

QString StoredGui() {
  TUserInifile ini;
  return ini.ReadString(QString::fromLatin1(kClientSettingsSection), QString::fromLatin1(kClientSettingsKey),
                        QStringLiteral("<none>"));
}

TEST_F(ClientFormTest, ConsoleModeClosingKeepsTheUsersSettings) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("5")});
  form->ConsoleTimerTimer();  // the command line reaches the controls
  ASSERT_EQ(form->QoSIndex(), 5);
  ASSERT_TRUE(form->close());
  EXPECT_EQ(StoredGui().toStdString(), "<none>");

  // The window of the next start shows the user's defaults, not the starting program's values.
  form.reset();
  MakeForm();
  EXPECT_EQ(ui().spnPort->value(), 27100);
  EXPECT_EQ(ui().cbQoS->currentIndex(), 0);
  EXPECT_EQ(form->AddressText(), QString());
  EXPECT_EQ(ui().cbIP->count(), 0);
}

}  // namespace
