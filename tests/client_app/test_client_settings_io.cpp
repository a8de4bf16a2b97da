// The window's settings: saved at close as one JSON value, restored at the next start, and the
// defaults for a stored value that is bad.
#include "form_fixture.h"

#include "client/engine/client_settings.h"
#include "platform/user_ini_file.h"
#include "ui/views/chart_widget.h"

namespace {

QString StoredGui() {
  TUserInifile ini;
  return ini.ReadString(QString::fromLatin1(kClientSettingsSection), QString::fromLatin1(kClientSettingsKey),
                        QStringLiteral("<none>"));
}

// The address box's entries, joined by blanks.
QString ItemTexts(QComboBox& box) {
  QStringList texts;
  for (int i = 0; i < box.count(); ++i) texts.append(box.itemText(i));
  return texts.join(QLatin1Char(' '));
}

// Writes a settings value before the window is made, and flushes it with UpdateFile so that the
// next MakeForm reads it back.
void StoreGui(const QString& json) {
  TUserInifile ini;
  ini.WriteString(QString::fromLatin1(kClientSettingsSection), QString::fromLatin1(kClientSettingsKey), json);
  ini.UpdateFile();
}

TEST_F(ClientFormTest, SettingsSurviveCloseAndRestart) {
  MakeForm();
  ui().spnPort->setValue(5001);
  ui().cbQoS->setCurrentIndex(3);
  form->AddRecentIP(QStringLiteral("10.0.0.1"));
  form->AddRecentIP(QStringLiteral("fe80::1"));
  ui().cbIP->setEditText(QStringLiteral("server.lan"));
  ui().rbRTT->setChecked(true);
  ui().chkTCPOnly->setChecked(true);
  ui().N3D1->trigger();  // 3D off
  // Nothing is written while the window is open; the value appears only once the window closes.
  EXPECT_EQ(StoredGui(), QStringLiteral("<none>"));
  ASSERT_TRUE(form->close());

  // The history comes out newest first, because fe80::1 was added last. The three radio buttons
  // are saved as three flags, and rb3 is the one for RTT here.
  EXPECT_EQ(StoredGui().toStdString(),
            "{\"port\":5001,\"qoSIndex\":3,\"lastIP\":\"server.lan\",\"recentIPs\":[\"fe80::1\",\"10.0.0.1\"],"
            "\"rb1\":false,\"rb2\":false,\"rb3\":true,\"tCPOnly\":true,\"chart3D\":false}");

  MakeForm();
  EXPECT_EQ(ui().spnPort->value(), 5001);
  EXPECT_EQ(ui().cbQoS->currentIndex(), 3);
  EXPECT_EQ(form->AddressText(), QStringLiteral("server.lan"));
  ASSERT_EQ(ui().cbIP->count(), 2);
  EXPECT_EQ(ui().cbIP->itemText(0), QStringLiteral("fe80::1"));
  EXPECT_EQ(ui().cbIP->itemText(1), QStringLiteral("10.0.0.1"));
  EXPECT_TRUE(ui().rbRTT->isChecked());
  EXPECT_FALSE(ui().rbTP->isChecked());
  EXPECT_TRUE(ui().chkTCPOnly->isChecked());
  EXPECT_FALSE(ui().N3D1->isChecked());
  // The restored choices are applied to the chart: RTT only, flat, wide lines.
  EXPECT_FALSE(ui().Chart1->View3D());
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(ui().Chart1->Series(s).LineWidth(), 2) << s;
  for (int s = TChartWidget::Series1; s <= TChartWidget::Series6; ++s)
    EXPECT_FALSE(ui().Chart1->Series(s).Active()) << s;
  EXPECT_TRUE(ui().Chart1->Series(TChartWidget::Series7).Active());
}

TEST_F(ClientFormTest, ABadStoredValueGivesTheDefaults) {
  // The port is a string rather than a number, so the whole value is refused: even the well-formed
  // rb3 and lastIP are not applied, and every control keeps its default.
  StoreGui(QStringLiteral("{\"port\":\"5001\",\"rb3\":true,\"lastIP\":\"10.0.0.1\"}"));
  MakeForm();
  EXPECT_EQ(ui().spnPort->value(), 27100);
  EXPECT_EQ(form->AddressText(), QString());
  EXPECT_TRUE(ui().rbTP->isChecked());
  EXPECT_TRUE(ui().N3D1->isChecked());
}

TEST_F(ClientFormTest, ValuesOutsideTheControlsAreHeldByThem) {
  StoreGui(QStringLiteral("{\"port\":70000,\"qoSIndex\":9,\"recentIPs\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\"]}"));
  MakeForm();
  // The port of 70000 is held by the spin box at its maximum, 65500.
  EXPECT_EQ(ui().spnPort->value(), 65500);
  // No QoS entry 9: the box keeps "Best Effort" rather than sending the server a type it refuses.
  EXPECT_EQ(ui().cbQoS->currentIndex(), 0);
  // A longer stored history is loaded whole; a new address then trims one entry, the ninth.
  EXPECT_EQ(ItemTexts(*ui().cbIP), QStringLiteral("a b c d e f g h i j"));
  EXPECT_EQ(form->AddressText(), QString());
  ui().cbIP->setEditText(QStringLiteral("new"));
  form->AddRecentIP(form->AddressText());
  // Ten entries in, ten out: "new" goes in front, "h" is dropped, and "i" and "j" stay behind "g".
  EXPECT_EQ(ItemTexts(*ui().cbIP), QStringLiteral("new a b c d e f g i j"));
  EXPECT_EQ(form->AddressText(), QStringLiteral("new")) << "the typed text must stay";
}

TEST_F(ClientFormTest, ALongStoredHistoryIsSavedWholeWhenNoAddressWasAdded) {
  const QString stored = QStringLiteral(
      "{\"port\":5001,\"qoSIndex\":2,\"lastIP\":\"k\",\"recentIPs\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\","
      "\"h\",\"i\",\"j\",\"B\",\"\"],\"rb1\":false,\"rb2\":true,\"rb3\":false,\"tCPOnly\":true,\"chart3D\":false}");
  StoreGui(stored);
  MakeForm();
  EXPECT_EQ(ui().cbIP->count(), 12) << "repeats and empty entries are entries too";
  ASSERT_TRUE(form->close());
  // Closing without adding an address writes back the loaded string unchanged, including its key
  // order, the twelve entries and the empty last one.
  EXPECT_EQ(StoredGui(), stored);
}

TEST_F(ClientFormTest, AddressHistoryKeepsKnownAddressesInPlace) {
  MakeForm();
  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) form->AddRecentIP(QString::fromLatin1(ip));
  ui().cbIP->setEditText(QStringLiteral("10.0.0.1"));
  form->AddRecentIP(QStringLiteral("10.0.0.1"));
  ASSERT_EQ(ui().cbIP->count(), 3);
  EXPECT_EQ(ui().cbIP->itemText(0), QStringLiteral("10.0.0.3"));
  EXPECT_EQ(ui().cbIP->itemText(2), QStringLiteral("10.0.0.1"));
  // The add does not clear the text typed in the address box.
  EXPECT_EQ(form->AddressText(), QStringLiteral("10.0.0.1"));
}

}  // namespace
