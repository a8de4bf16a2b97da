// What bursts of the Settings portal's change signals cost the GUI thread of a program that
// follows the desktop: 40 signals while the portal answers no call, and 3,000 from a portal that
// answers. Prints the time until the burst is handled and the longest time the event loop stood
// still (a 5 ms timer's longest gap). Run it on a private bus with the stand-in portal:
//   dbus-run-session --config-file=tests/appearance/session.conf -- build/bench/portal_signals
#include "ui/appearance/appearance_observer.h"
#include "ui/appearance/appearance_portal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

// Counts the portal's change signals as they reach the GUI thread.
class SignalCounter : public QObject {
  Q_OBJECT
 public:
  SignalCounter() { AppearancePortal().ConnectSettingChanged(this, SLOT(SettingChanged(QString, QString, QDBusVariant))); }
  int count = 0;
 public Q_SLOTS:
  void SettingChanged(const QString&, const QString&, const QDBusVariant&) { ++count; }
};

class Portal {
 public:
  bool Start() {
    m_process.setProgram(QStringLiteral(LP_BIN_DIR "/fake_portal"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    return m_process.waitForStarted(5000) && Answer() == QLatin1String("ready");
  }
  bool Command(const char* line) {
    m_process.write(QByteArray(line) + '\n');
    return Answer() == QLatin1String("ok");
  }
  ~Portal() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) m_process.kill();
  }

 private:
  QString Answer() {
    QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine() && !deadline.hasExpired()) m_process.waitForReadyRead(100);
    return QString::fromUtf8(m_process.readLine()).trimmed();
  }
  QProcess m_process;
};

struct Figures {
  qint64 totalMs = -1;
  qint64 longestGapMs = 0;
};

// Sends the burst, then runs the event loop until every signal of it has been delivered and
// the observer's check of the burst has run (the total includes its wait for the burst to end).
Figures Measure(Portal& portal, SignalCounter& counter, const char* burst, int signals) {
  const int target = counter.count + signals;
  if (!portal.Command(burst)) return {};
  Figures figures;
  QElapsedTimer clock, sinceTick;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    figures.longestGapMs = qMax(figures.longestGapMs, sinceTick.restart());
  });
  clock.start();
  sinceTick.start();
  ticker.start(5);
  QDeadlineTimer deadline(120000);
  const auto handled = [&] { return counter.count >= target && !AppearanceObserver()->CheckPending(); };
  while (!handled() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  figures.longestGapMs = qMax(figures.longestGapMs, sinceTick.elapsed());
  figures.totalMs = counter.count >= target ? clock.elapsed() : -1;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Portal portal;
  if (!portal.Start() || !portal.Command("store color-scheme u:2")) {
    std::fprintf(stderr, "no stand-in portal: run under dbus-run-session (see the top of this file)\n");
    return 1;
  }
  TAppearanceStartup appearance;
  SignalCounter counter;

  portal.Command("stall on");
  const Figures stalled = Measure(portal, counter, "flood 40 color-scheme u:1 u:2", 40);
  portal.Command("stall off");
  const Figures flood =
      Measure(portal, counter, "flood 3000 accent-color ddd:0.384,0.729,0.275 ddd:0.94,0.5,0.12", 3000);

  std::printf("40 signals, portal answers no call:  handled in %lld ms, event loop stood still up to %lld ms\n",
              stalled.totalMs, stalled.longestGapMs);
  std::printf("3000 signals, portal answers:         handled in %lld ms, event loop stood still up to %lld ms\n",
              flood.totalMs, flood.longestGapMs);
  return stalled.totalMs < 0 || flood.totalMs < 0 ? 1 : 0;
}

#include "portal_signals.moc"
