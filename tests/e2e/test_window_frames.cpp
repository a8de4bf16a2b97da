// The real programs with their windows (offscreen, on a screen of known size): both pass the
// code block self-test at start, store their window frame under their window's class name when
// they end, and open with the stored frame at the next start; a stored frame that does not fit
// the screen is fitted to it; lpclient in console mode stores none.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <csignal>

namespace {

const QString kBin = QStringLiteral(LP_BIN_DIR);
const QString kSharedBlock = QStringLiteral("/dev/shm/VLKR_LP_PROB");

// The settings file under configHome that holds key (empty when none does).
QString SettingsFileWith(const QString& configHome, const QString& key) {
  QDirIterator it(configHome, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).object().contains(key)) return path;
  }
  return {};
}

QString StoredFrame(const QString& configHome, const QString& key) {
  const QString path = SettingsFileWith(configHome, key);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

void StoreFrame(const QString& path, const QString& key, const QString& frame) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  root.insert(key, frame);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(root).toJson());
}


// SIGTERM closes the window as the user would; the program must end normally.
::testing::AssertionResult EndNormally(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(kExitTimeoutMs)) return ::testing::AssertionFailure() << "did not end after SIGTERM";
  const QByteArray err = p.readAllStandardError();
  if (err.contains("self-test failed")) return ::testing::AssertionFailure() << err.toStdString();
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return ::testing::AssertionFailure() << "exit code " << p.exitCode() << ": " << err.toStdString();
  return ::testing::AssertionSuccess();
}

// The most memory the process has held (VmHWM), in bytes; -1 when it cannot be read.
qint64 PeakResidentBytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

const QRect kScreen(0, 0, 1024, 768);

class WindowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    screens.write(QStringLiteral(R"({"screens": [{"name": "one", "x": %1, "y": %2, "width": %3, "height": %4}]})")
                      .arg(kScreen.x()).arg(kScreen.y()).arg(kScreen.width()).arg(kScreen.height()).toUtf8());
  }
  // The programs' environment with the one screen of kScreen.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = ProgramEnvironment(config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + config.filePath(QStringLiteral("screens.json")));
    return env;
  }

  // lpserver up until it listens, then ended.
  void RunServer() {
    const TestPorts ports = ClaimServerPorts();
    ASSERT_TRUE(ports.Valid()) << ports.Error();
    const quint16 port = ports.Port();
    QProcess server;
    ASSERT_TRUE(StartListeningServer(server, Environment(), {QString::number(port)}, port));
    peakBytes = PeakResidentBytes(server.processId());
    ASSERT_TRUE(EndNormally(server));
  }
  // lpclient up until its window exists and it catches SIGTERM, then ended.
  void RunClient(const QStringList& args) {
    // A stale block would mislead; the tests that touch the machine-wide block run one at a time.
    QFile::remove(kSharedBlock);
    QProcess client;
    client.setProcessEnvironment(Environment());
    client.start(kBin + QStringLiteral("/lpclient"), args);
    ASSERT_TRUE(client.waitForStarted(kExitTimeoutMs)) << client.errorString().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return CatchesSigterm(client.processId()) || client.state() == QProcess::NotRunning; },
                          kListenTimeoutMs, 20));
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(kSharedBlock)) << "the window was set up";
    peakBytes = PeakResidentBytes(client.processId());
    ASSERT_TRUE(EndNormally(client));
  }

  QTemporaryDir config;
  qint64 peakBytes = -1;
};

struct ProgramCase {
  const char* name;
  const char* key;
  bool server;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramFrame : public WindowFrames, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  void Run() { GetParam().server ? RunServer() : RunClient({}); }
};

TEST_P(ProgramFrame, IsStoredAtTheEndAndRestoredAtTheNextStart) {
  const QString key = QString::fromLatin1(GetParam().key);
  ASSERT_NO_FATAL_FAILURE(Run());
  const QString first = StoredFrame(config.path(), key);
  const QStringList parts = first.split(QLatin1Char(' '));
  ASSERT_EQ(parts.size(), 4) << "stored: " << first.toStdString();

  // Moved: the next start opens there, and stores it again when it ends.
  const QString moved = QStringLiteral("123 77 %1 %2").arg(parts[2], parts[3]);
  ASSERT_NE(moved, first);
  ASSERT_NO_FATAL_FAILURE(StoreFrame(SettingsFileWith(config.path(), key), key, moved));
  ASSERT_NO_FATAL_FAILURE(Run());
  EXPECT_EQ(StoredFrame(config.path(), key), moved);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFrame,
                         ::testing::Values(ProgramCase{"Server", "TfrmServer", true},
                                           ProgramCase{"Client", "TfrmClient", false}),
                         [](const ::testing::TestParamInfo<ProgramCase>& p) { return std::string(p.param.name); });

// A settings file that holds only a frame.
void StoreOnlyFrame(const QString& configHome, const char* program, const QString& key, const QString& frame) {
  const QString folder = configHome + QStringLiteral("/Velkor/") + QLatin1String(program);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + QLatin1Char('/') + QLatin1String(program) + QStringLiteral(".json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(QJsonObject{{key, frame}}).toJson());
}

struct StoredCase {
  const char* name;
  bool server;
  const char* stored;  // "@huge": five million numbers
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredFrames : public WindowFrames, public ::testing::WithParamInterface<StoredCase> {};

// The program starts with the stored frame, runs, ends normally and stores the frame its window
// had: on the screen, no larger than the screen. Reading the frame costs no more than a few
// times the settings file.
TEST_P(StoredFrames, ThatDoNotFitTheScreenAreFittedToIt) {
  const StoredCase& c = GetParam();
  const QString key = QLatin1String(c.server ? "TfrmServer" : "TfrmClient");
  const QString stored =
      qstrcmp(c.stored, "@huge") == 0 ? QStringLiteral("1 ").repeated(5'000'000) : QString::fromLatin1(c.stored);
  ASSERT_NO_FATAL_FAILURE(StoreOnlyFrame(config.path(), c.server ? "lpserver" : "lpclient", key, stored));
  ASSERT_NO_FATAL_FAILURE(c.server ? RunServer() : RunClient({}));
  const QStringList parts = StoredFrame(config.path(), key).split(QLatin1Char(' '));
  ASSERT_EQ(parts.size(), 4) << "stored: " << StoredFrame(config.path(), key).left(80).toStdString();
  const QRect frame(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
  EXPECT_TRUE(kScreen.contains(frame)) << StoredFrame(config.path(), key).toStdString();
  EXPECT_GT(peakBytes, 0);
  EXPECT_LT(peakBytes, 200ll << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StoredFrames,
    ::testing::Values(StoredCase{"ClientHugeFromTheOrigin", false, "0 0 100000 100000"},
                      StoredCase{"ClientHugeFromFarAway", false, "-32768 -32768 65535 65535"},
                      StoredCase{"ClientHugeValue", false, "@huge"},
                      StoredCase{"ServerHugeFromFarAway", true, "-32768 -32768 65535 65535"},
                      StoredCase{"ServerAtTheCorner", true, "1020 760 9999 9999"}),
    [](const ::testing::TestParamInfo<StoredCase>& p) { return std::string(p.param.name); });

TEST_F(WindowFrames, TheConsoleClientStoresNoFrame) {
  // A port of the test's own that nothing listens on: the client only tries to connect.
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const quint16 port = ports.Port();
  ASSERT_NO_FATAL_FAILURE(RunClient({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port),
                                     QStringLiteral("0")}));
  EXPECT_TRUE(SettingsFileWith(config.path(), QStringLiteral("TfrmClient")).isEmpty());
}

}  // namespace
