// Runs the real lpserver (offscreen, with its own settings folder) and talks to it over
// loopback: it listens on the command-line port, answers the QoS request with its version, and
// saves its settings when it is told to end.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bound on the wait for the 32-byte reply, so a server that never answers fails the test after 5 s
// instead of hanging it.
constexpr int kReplyTimeoutMs = 5000;

// Owns one descriptor and closes it when destroyed. It can be moved but not assigned, so an owned
// descriptor is never overwritten without being closed. Declaring the move constructor also
// removes copying, so two objects never close the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { if (m_fd >= 0) ::close(m_fd); }
  // The source is left at -1 so only the new object closes the descriptor. Returning an Fd inside
  // std::optional from ConnectLoopback depends on this.
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Opens an IPv4 TCP connection to the loopback port. If socket or connect fails, the Fd destructor
// closes any socket already made and nullopt is returned.
std::optional<Fd> ConnectLoopback(quint16 port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage addr;
  const socklen_t len = SocketAddress(/*ipv6=*/false, port, /*loopback=*/true, addr);
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    return std::nullopt;
  }
  return fd;
}

// One lpserver process; killed when the test ends early.
class ServerProcess {
 public:
  // The server gets a settings folder under configHome. Only stdout is forwarded to the test's
  // output; stderr stays readable through Stderr(). start() does not wait, so callers check
  // Started() before using the process.
  ServerProcess(const QString& configHome, const QStringList& args) {
    m_process.setProcessEnvironment(ProgramEnvironment(configHome));
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_process.start(QStringLiteral(LP_BIN_DIR "/lpserver"), args);
  }
  // Kills only a program that is still running, then waits so the killed child is reaped before
  // the QProcess goes away.
  ~ServerProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(kExitTimeoutMs);
    }
  }

  bool Started() { return m_process.waitForStarted(kExitTimeoutMs); }
  QString Error() const { return m_process.errorString(); }
  // What the program wrote on standard error so far (kept after it ended).
  QByteArray Stderr() { return m_stderr += m_process.readAllStandardError(); }

  // Waits until the program itself listens on the port, then connects to it.
  std::optional<Fd> ConnectWhenListening(quint16 port) {
    // Connecting only after the program's own socket listens keeps the connect from racing the
    // server's start-up. A failure is recorded with the wait's own message, and nullopt is
    // returned.
    const ::testing::AssertionResult listening = WaitUntilListening(m_process, port);
    if (!listening) {
      ADD_FAILURE() << listening.message();
      return std::nullopt;
    }
    return ConnectLoopback(port);
  }

  // SIGTERM: the program closes its window (saving its settings) and ends normally.
  ::testing::AssertionResult TerminateGracefully() {
    // terminate() sends SIGTERM. Success needs a normal exit with code 0 within kExitTimeoutMs;
    // otherwise the failure message carries the exit code and the collected stderr.
    m_process.terminate();
    if (!m_process.waitForFinished(kExitTimeoutMs)) {
      return ::testing::AssertionFailure() << "lpserver did not end after SIGTERM";
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
      return ::testing::AssertionFailure() << "lpserver ended abnormally, exit code " << m_process.exitCode()
                                           << ": " << Stderr().toStdString();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  QProcess m_process;
  QByteArray m_stderr;
};

// The settings file that lpserver wrote under configHome (the one file holding its section).
QString FindSettingsFile(const QString& configHome) {
  // Walks every *.json file below configHome and returns the first whose raw bytes contain the
  // section name. It returns an empty string when none does, and the callers assert on that.
  QDirIterator it(configHome, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains("vlp_serv_main")) return path;
  }
  return {};
}

QJsonObject ReadJsonFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The gui value is JSON text stored as a string inside the section, so the tests compare it as a
// string.
QString StoredGui(const QString& path) {
  return ReadJsonFile(path).value("vlp_serv_main").toObject().value("gui").toString();
}

class LpServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_config.isValid());
    ASSERT_TRUE(QFile::exists(QStringLiteral(LP_BIN_DIR "/lpserver"))) << "build the lpserver target first";
  }
  QTemporaryDir m_config;
};

TEST_F(LpServerProgram, ListensOnCommandLinePortAndAnswersQoSWithVersion) {
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const quint16 port = ports.Port();
  ServerProcess server(m_config.path(), {QString::number(port)});
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();

  std::optional<Fd> control = server.ConnectWhenListening(port);
  ASSERT_TRUE(control) << "no connection to lpserver on port " << port << ": " << std::strerror(errno);

  // The request is 32 bytes, and every byte past the first two is zero.
  QByteArray qos(32, '\0');
  qos[0] = 3;
  qos[1] = '4';
  // A partial send counts as failure: the server must receive all 32 bytes in one call.
  ASSERT_EQ(::send(control->get(), qos.constData(), size_t(qos.size()), MSG_NOSIGNAL), 32) << std::strerror(errno);

  QByteArray expected(32, '\0');
  expected[0] = 6;
  expected[1] = '1';
  expected[2] = 1;
  // Exactly 32 bytes must arrive within the timeout. Comparing hex strings makes a mismatch print
  // every byte of both sides.
  EXPECT_EQ(ReadExactly(control->get(), 32, kReplyTimeoutMs).toHex().toStdString(), expected.toHex().toStdString());

  EXPECT_TRUE(server.TerminateGracefully());
}

TEST_F(LpServerProgram, SavesSettingsOnSigtermAndListensOnStoredPortAtNextStart) {
  const TestPorts firstPorts = ClaimServerPorts();
  ASSERT_TRUE(firstPorts.Valid()) << firstPorts.Error();
  const quint16 firstPort = firstPorts.Port();
  {
    ServerProcess server(m_config.path(), {QString::number(firstPort)});
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    ASSERT_TRUE(server.ConnectWhenListening(firstPort)) << "lpserver did not listen on port " << firstPort;
    ASSERT_TRUE(server.TerminateGracefully());
  }
  const QString settingsFile = FindSettingsFile(m_config.path());
  ASSERT_FALSE(settingsFile.isEmpty()) << "no settings file under " << m_config.path().toStdString();
  // The command-line port is used for listening only: the port box keeps, and saves, its own.
  EXPECT_EQ(StoredGui(settingsFile).toStdString(), R"({"port":27100,"rb4":true,"rb6":false})");

  const TestPorts storedPorts = ClaimServerPorts();
  ASSERT_TRUE(storedPorts.Valid()) << storedPorts.Error();
  const quint16 storedPort = storedPorts.Port();
  // Puts a newly claimed port into the saved gui text. The second start has no port argument, so
  // it can only listen there if it reads the stored setting.
  const QString gui = QStringLiteral("{\"port\":%1,\"rb4\":true,\"rb6\":false}").arg(storedPort);
  QJsonObject root = ReadJsonFile(settingsFile);
  QJsonObject section = root.value("vlp_serv_main").toObject();
  section.insert("gui", gui);
  root.insert("vlp_serv_main", section);
  {
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.errorString().toStdString();
    // The closing brace closes the file, flushing the edited settings before the second server
    // starts.
    file.write(QJsonDocument(root).toJson());
  }

  ServerProcess server(m_config.path(), {});
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();
  EXPECT_TRUE(server.ConnectWhenListening(storedPort)) << "lpserver did not listen on the stored port " << storedPort;
  ASSERT_TRUE(server.TerminateGracefully());
  // After a start without a command-line port, the edited gui text is saved back unchanged.
  EXPECT_EQ(StoredGui(settingsFile), gui);
}

TEST_F(LpServerProgram, SettingsThatCannotBeWrittenAreReportedAndTheProgramEndsNormally) {
  // A folder below a plain file cannot be created, not even by root.
  QFile blocker(m_config.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << blocker.errorString().toStdString();
  blocker.close();
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const quint16 port = ports.Port();

  // The settings home lies under a plain file, so no settings can be written. The server must
  // still listen, end with code 0, and report the failure on stderr.
  ServerProcess server(blocker.fileName() + QStringLiteral("/config"), {QString::number(port)});
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();
  ASSERT_TRUE(server.ConnectWhenListening(port)) << "lpserver did not listen on port " << port;
  ASSERT_TRUE(server.TerminateGracefully());
  EXPECT_TRUE(server.Stderr().contains("lpserver: settings not saved to ")) << server.Stderr().toStdString();
}

}  // namespace
