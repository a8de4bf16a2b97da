/*
 * Runs the fake Settings portal as a child process driven by lines on its standard input and
 * output. Start waits for "ready". Command and ReadCalls each write one line and wait for one
 * answer line through ReadLine. Stop closes the input, waits or kills, then waits until the bus no
 * longer lists the portal's name. AppearanceTest's SetUp and TearDown stop the observer and reset
 * the TUIHelper fields, so each test starts from the same state.
 */
#include "appearance/fake_portal.h"

#include "support/wait_until.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

FakePortal::~FakePortal() { Stop(); }

bool FakePortal::Start(QString* error) {
  if (!AppearancePortalBus().isConnected()) {
    *error = QStringLiteral("no session bus: run under dbus-run-session");
    return false;
  }
  m_process.setProgram(QStringLiteral(LP_BIN_DIR "/fake_portal"));
  // Only stderr is forwarded; stdout stays free for the command protocol.
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start();
  if (!m_process.waitForStarted(5000)) {
    *error = m_process.errorString();
    return false;
  }
  QString line;
  // Ten seconds are allowed for "ready", so a slow bus start does not fail the test.
  if (!ReadLine(&line, 10000) || line != QLatin1String("ready")) {
    *error = QStringLiteral("fake portal did not get ready: ") + line;
    return false;
  }
  return true;
}

bool FakePortal::Command(const QString& line) {
  // Each command is one newline-terminated line, and exactly one answer line is read back.
  m_process.write(line.toUtf8() + '\n');
  QString answer;
  return ReadLine(&answer, 5000) && answer == QLatin1String("ok");
}

int FakePortal::ReadCalls() {
  m_process.write("reads\n");
  QString answer;
  // The expected answer is "ok N": "ok 3" gives 3, and anything else gives -1.
  if (!ReadLine(&answer, 5000) || !answer.startsWith(QLatin1String("ok "))) return -1;
  bool ok = false;
  const int calls = answer.mid(3).toInt(&ok);
  return ok ? calls : -1;
}

void FakePortal::Stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.closeWriteChannel();  // the portal ends when its input closes
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
  // Until the bus has told this process that the name is free, a later portal's signals could
  // be taken for the old owner's: wait for the name to go, then deliver what the bus sent.
  QDBusConnectionInterface* bus = AppearancePortalBus().interface();
  // This polls every 5 ms for up to 5 seconds.
  WaitUntil([bus] { return !bus->isServiceRegistered(QLatin1String(kPortalService)).value(); }, 5000, 5);
  QCoreApplication::processEvents();
}

bool FakePortal::ReadLine(QString* line, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // A wait can return with only part of a line, so the loop checks for a whole line each time.
  while (!m_process.canReadLine()) {
    if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) return false;
    // The timeout is at least 1 ms, so an almost spent deadline still passes a positive wait.
    m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  *line = QString::fromUtf8(m_process.readLine()).trimmed();
  return true;
}

AppearanceRecorder::AppearanceRecorder() {
  connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, this,
          [this](const TStyleChangeMessage& message) {
            // The dark flag and style name are read when the message arrives, so tests see the
            // state in force at delivery.
            Messages.push_back({message, TUIHelper::IsDarkMode, TStyleManager::Instance().StyleName()});
          });
  connect(&TStyleManager::Instance(), &TStyleManager::styleLoaded, this,
          [this](const QString& name) { Loads.push_back(name); });
}

void ResetAppearanceState() {
  TUIHelper::ControlTint = 0;
  TUIHelper::ControlTintColor = 0;
  TUIHelper::AccentColor = 0;
  TUIHelper::AccentColorIndex = TAccentColor::acBlueDefault;
  TUIHelper::IsDarkMode = false;
}

void AppearanceTest::SetUp() {
  // The observer is stopped before being pointed at the test bus, so none left from an earlier
  // test keeps running.
  StopAppearanceObserver();
  UseAppearancePortal(AppearancePortalBus());
  ResetAppearanceState();
}

void AppearanceTest::TearDown() {
  StopAppearanceObserver();
  portal.Stop();
}

void AppearanceTest::StartPortal(const QStringList& commands) {
  QString error;
  // A failed ASSERT returns only from this helper; the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_TRUE(portal.Start(&error)) << error.toStdString();
  for (const QString& command : commands) ASSERT_TRUE(portal.Command(command)) << command.toStdString();
}
