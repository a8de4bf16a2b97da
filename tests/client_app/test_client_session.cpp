// Connecting from the window: Return in the address box, the status lines in the log and the
// status code in the shared results block.
#include "form_fixture.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QTest>

namespace {

TEST_F(ClientFormTest, ReturnInTheAddressBoxConnectsOtherKeysDoNot) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeForm();
  ui().spnPort->setValue(port);
  ui().cbIP->setFocus();
  QTest::keyClicks(ui().cbIP, QStringLiteral(" 127.0.0.1 "));
  QTest::keyClick(ui().cbIP, Qt::Key_Tab);
  QTest::keyClick(ui().cbIP, Qt::Key_Space);
  // Connect puts the address into the history before anything else: no entry, no connection.
  EXPECT_EQ(ui().cbIP->count(), 0);

  QTest::keyClick(ui().cbIP, Qt::Key_Return);
  ASSERT_EQ(ui().cbIP->count(), 1);
  EXPECT_EQ(ui().cbIP->itemText(0), form->AddressText());
  // The status line shows the trimmed address.
  EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("] Connecting to 127.0.0.1 ...\n")); }))
      << LogText().toStdString();
}

TEST_F(ClientFormTest, StatusLinesGoToTheLogAndTheCodeToTheSharedBlock) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeForm();
  ui().cbIP->setEditText(QStringLiteral("127.0.0.1"));
  ui().spnPort->setValue(port);
  ui().btnConnect->click();
  ASSERT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Connecting to 127.0.0.1 ...")); }))
      << LogText().toStdString();

  ui().btnDisconnect->click();
  const QStringList lines = LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QRegularExpression stamped(QStringLiteral("^\\[[^\\]]+\\] Disconnected$"));
  EXPECT_TRUE(stamped.match(lines.last()).hasMatch()) << lines.last().toStdString();
  EXPECT_TRUE(ui().btnConnect->isEnabled());

  const std::optional<TClientResultsBytes> block = ReadSharedBlock();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(DeserializeResults(block->data()).Status, 5);
  EXPECT_EQ(form->Engine().GetResults().Status, 5);
}

TEST_F(ClientFormTest, ResultsCopyToTheClipboard) {
  MakeForm();
  form->SetResultsText(QStringLiteral("line 1\r\nline 2"));
  ui().CopyResults1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\nline 2"));
}

}  // namespace
