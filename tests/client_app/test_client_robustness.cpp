// The window against long runs, bad settings files and slips of the hand: the log keeps its
// newest lines, console mode leaves a damaged settings file as it is, the address typed is the
// address used, and a failed save says its reason once.
#include "form_fixture.h"
#include "support/file_dialog_answer.h"

#include "client/engine/client_settings.h"
#include "platform/user_defaults.h"
#include "ui/views/bounded_log.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>

namespace {

TEST_F(ClientFormTest, TheStatusLogKeepsItsNewestLines) {
  MakeForm();
  constexpr int kLines = kMaxLogLines + 500;
  for (int n = 1; n <= kLines; ++n) form->AppendLogLine(QStringLiteral("[12:00:00] line %1\r\n").arg(n));
  QTextDocument* log = ui().memLog->document();
  EXPECT_LE(log->blockCount(), kMaxLogLines);
  EXPECT_EQ(log->lastBlock().previous().text().trimmed(), QStringLiteral("[12:00:00] line %1").arg(kLines));
  EXPECT_FALSE(LogText().contains(QStringLiteral("Ready for testing")));
}

TEST_F(ClientFormTest, ConsoleModeLeavesADamagedSettingsFileAsItIs) {
  const QString path = TUserDefaults::DefaultFilePath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  const QByteArray damaged = "{\"vlp_cli_main\": {\"gui\": \"{\\\"port\\\":1234}\"}, truncated";
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
  }
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("0")});
  form->ConsoleTimerTimer();
  ASSERT_TRUE(form->close());
  form.reset();
  QCoreApplication::processEvents();  // pending settings would reach the disk here
  TUserDefaults(path).Synchronize();   // or here, at the latest

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(ClientFormTest, TheAddressTypedIsTheAddressUsed) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeForm();
  ui().spnPort->setValue(port);
  ui().cbIP->addItem(QStringLiteral("127.0.0.10"));
  ui().cbIP->setEditText(QString());
  // Completion attaches to the box when it gets the focus, as when the user clicks into it.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ui().cbIP->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return ui().cbIP->hasFocus(); }));
  QTest::keyClicks(ui().cbIP, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(form->AddressText(), QStringLiteral("127.0.0.1"));
  QTest::keyClick(ui().cbIP, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("] Connecting to 127.0.0.1 ...\n")); }))
      << LogText().toStdString();
  ASSERT_EQ(ui().cbIP->count(), 2);
  EXPECT_EQ(ui().cbIP->itemText(0), QStringLiteral("127.0.0.1"));
}

TEST_F(ClientFormTest, AFailedSaveSaysItsReasonOnce) {
  MakeForm();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A kind of file that no image writer knows: the dialog takes the name, writing it fails.
  const QString path = dir.filePath(QStringLiteral("chart.nowriter"));

  AnswerNextFileDialog(ChooseAndAccept(path));
  ui().Saveas1->trigger();  // returns once the dialog was answered and the save tried
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (box = form->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->text().count(path), 1) << box->text().toStdString();
  EXPECT_EQ(box->text().count(QStringLiteral("save")), 1) << box->text().toStdString();
  box->close();
}

}  // namespace
