// The real programs with their windows (offscreen): both pass the code block self-test at
// start, store their window frame under their window's class name when they end, and open with
// the stored frame at the next start; lpclient in console mode stores none.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

class WindowFrames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(config.isValid()); }

  // lpserver up until it listens, then ended.
  void RunServer() {
    const quint16 port = FreeServerPort(/*ipv6=*/false);
    ASSERT_NE(port, 0u);
    QProcess server;
    ASSERT_TRUE(StartListeningServer(server, ProgramEnvironment(config.path()), {QString::number(port)}, port));
    ASSERT_TRUE(EndNormally(server));
  }
  // lpclient up until its window exists and it catches SIGTERM, then ended.
  void RunClient(const QStringList& args) {
    QFile::remove(kSharedBlock);  // a private /dev/shm in the test runs; a stale block would mislead
    QProcess client;
    client.setProcessEnvironment(ProgramEnvironment(config.path()));
    client.start(kBin + QStringLiteral("/lpclient"), args);
    ASSERT_TRUE(client.waitForStarted(kExitTimeoutMs)) << client.errorString().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return CatchesSigterm(client.processId()) || client.state() == QProcess::NotRunning; },
                          kListenTimeoutMs, 20));
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(kSharedBlock)) << "the window was set up";
    ASSERT_TRUE(EndNormally(client));
  }

  QTemporaryDir config;
};

struct ProgramCase {
  const char* name;
  const char* key;
  bool server;
};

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

TEST_F(WindowFrames, TheConsoleClientStoresNoFrame) {
  const quint16 port = FreeServerPort(/*ipv6=*/false);
  ASSERT_NE(port, 0u);
  ASSERT_NO_FATAL_FAILURE(RunClient({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port),
                                     QStringLiteral("0")}));
  EXPECT_TRUE(SettingsFileWith(config.path(), QStringLiteral("TfrmClient")).isEmpty());
}

}  // namespace
