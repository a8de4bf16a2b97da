// The real lpclient in console mode against the real lpserver over loopback: the results reach
// the shared results block (read with lp_results_reader), and the client ends when the process
// that started it ends.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kListenTimeoutMs = 15000;   // the server listens about 1.5 s after start
constexpr int kResultsTimeoutMs = 20000;  // connect after 1 s, then one TCP up and down step
constexpr int kExitTimeoutMs = 10000;

const QString kBin = QStringLiteral(LP_BIN_DIR);

bool Bindable(int type, quint16 port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A port P free for TCP and UDP, with P + 1 free for UDP (the server's sender).
quint16 FreeServerPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    ::close(fd);
    if (port > 0 && port < 65500 && Bindable(SOCK_DGRAM, port) && Bindable(SOCK_DGRAM, quint16(port + 1)))
      return port;
  }
  return 0;
}

// True when some socket listens on TCP port (IPv4 or IPv6), from the kernel's tables.
bool Listening(quint16 port) {
  const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> cols = line.simplified().split(' ');
      if (cols.size() > 3 && cols.at(1).endsWith(local) && cols.at(3) == "0A") return true;
    }
  }
  return false;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return cond();
    QThread::msleep(100);
  }
  return true;
}

// The block as lp_results_reader prints it; empty when the block does not exist.
QMap<QString, QString> ReadBlock() {
  QProcess reader;
  reader.start(kBin + QStringLiteral("/lp_results_reader"), {});
  QMap<QString, QString> fields;
  if (!reader.waitForFinished(5000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
    return fields;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
    const int eq = line.indexOf('=');
    if (eq > 0) fields.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
  }
  return fields;
}

double Field(const QMap<QString, QString>& f, const char* name) { return f.value(QLatin1String(name)).toDouble(); }

double NowAsDays() {
  const QDateTime now = QDateTime::currentDateTime();
  return QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

class ConsoleClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(kBin + QStringLiteral("/lpserver"))) << "lpserver not built";
    ASSERT_TRUE(QFile::exists(kBin + QStringLiteral("/lpclient"))) << "lpclient not built";
    ASSERT_TRUE(QFile::exists(kBin + QStringLiteral("/lp_results_reader"))) << "lp_results_reader not built";
    ASSERT_TRUE(config.isValid());
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    port = FreeServerPort();
    ASSERT_GT(port, 0);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(kBin + QStringLiteral("/lpserver"), {QString::number(port)});
    ASSERT_TRUE(server.waitForStarted(5000)) << server.errorString().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, kListenTimeoutMs))
        << "lpserver does not listen on " << port << ": " << server.readAll().toStdString();
  }
  void TearDown() override {
    for (QProcess* p : {&client, &server}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(kExitTimeoutMs)) p->kill();
      p->waitForFinished(kExitTimeoutMs);
    }
  }
  QStringList ClientArgs() const {
    return {QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("4")};
  }
  // Waits until the block shows a running test with both TCP rates measured.
  QMap<QString, QString> WaitForResults() {
    QMap<QString, QString> f;
    WaitFor([&] {
      f = ReadBlock();
      return Field(f, "Status") == 4 && Field(f, "TCPUpMbps") > 0 && Field(f, "TCPDownMbps") > 0;
    }, kResultsTimeoutMs);
    return f;
  }

  QTemporaryDir config;
  QProcessEnvironment env;
  quint16 port = 0;
  QProcess server;
  QProcess client;
};

TEST_F(ConsoleClient, PublishesPlausibleResults) {
  client.setProcessEnvironment(env);
  client.start(kBin + QStringLiteral("/lpclient"), ClientArgs());
  ASSERT_TRUE(client.waitForStarted(5000)) << client.errorString().toStdString();

  const QMap<QString, QString> f = WaitForResults();
  ASSERT_EQ(Field(f, "Status"), 4) << "client output: " << client.readAll().toStdString();
  EXPECT_GT(Field(f, "TCPUpMbps"), 0);
  EXPECT_GT(Field(f, "TCPDownMbps"), 0);
  for (const char* group : {"TCPUp", "TCPDown"}) {
    const QString g = QString::fromLatin1(group);
    const double count = f.value(g + QStringLiteral("Count")).toDouble();
    EXPECT_GE(count, 1) << group;
    EXPECT_NEAR(f.value(g + QStringLiteral("Avg")).toDouble(), f.value(g + QStringLiteral("Sum")).toDouble() / count,
                1e-9 * f.value(g + QStringLiteral("Sum")).toDouble())
        << group;
  }
  for (const char* loss : {"UDPUpLoss", "UDPDownLoss"}) {
    EXPECT_GE(Field(f, loss), 0.0) << loss;
    EXPECT_LE(Field(f, loss), 1.0) << loss;
  }
  EXPECT_GE(Field(f, "RTT"), 0.0);
  EXPECT_NEAR(Field(f, "LastUpdate"), NowAsDays(), 0.01) << "LastUpdate is not the local time of a recent result";
}

// Runs `sh -c 'lpclient ... & echo $!; wait'` with env; the shell is this process's child, the
// client the shell's. Returns the shell's pid (or -1) and sets clientPid.
pid_t StartClientUnderShell(const QStringList& clientArgs, const QProcessEnvironment& env, pid_t& clientPid) {
  QByteArray script = "\"$0\"";
  for (const QString& a : clientArgs) script += " '" + a.toUtf8() + "'";
  script += " & echo $!; wait";
  const QByteArray program = (kBin + QStringLiteral("/lpclient")).toLocal8Bit();
  QList<QByteArray> envStrings;
  for (const QString& entry : env.toStringList()) envStrings.append(entry.toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execle("/bin/sh", "sh", "-c", script.constData(), program.constData(), static_cast<char*>(nullptr),
             envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[32] = {};
  size_t got = 0;
  while (got < sizeof buf - 1 && !std::memchr(buf, '\n', got)) {
    const ssize_t n = ::read(out[0], buf + got, sizeof buf - 1 - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(out[0]);
  clientPid = static_cast<pid_t>(std::atoi(buf));
  return shell;
}

// Makes this process the reaper of orphaned descendants while it lives.
struct SubreaperScope {
  SubreaperScope() { ok = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~SubreaperScope() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok = false;
};

TEST_F(ConsoleClient, EndsWhenTheProcessThatStartedItEnds) {
  // The orphaned client comes to this process, so its exit status can be collected.
  SubreaperScope reaper;
  ASSERT_TRUE(reaper.ok) << std::strerror(errno);
  pid_t clientPid = 0;
  const pid_t shell = StartClientUnderShell(ClientArgs(), env, clientPid);
  ASSERT_GT(shell, 0) << std::strerror(errno);
  if (clientPid <= 0) {
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    FAIL() << "no client pid from the shell";
  }

  // Measuring means the start-up, parent watch included, is over.
  const QMap<QString, QString> f = WaitForResults();
  EXPECT_EQ(Field(f, "Status"), 4);

  ASSERT_EQ(::kill(shell, SIGKILL), 0) << std::strerror(errno);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);

  pid_t done = 0;
  WaitFor([&] { return (done = ::waitpid(clientPid, &status, WNOHANG)) == clientPid; }, kExitTimeoutMs);
  if (done != clientPid) {
    ::kill(clientPid, SIGKILL);
    ::waitpid(clientPid, &status, 0);
    FAIL() << "the client kept running after its parent ended";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadBlock().isEmpty()) << "the shared block outlived the client";
}

TEST(ConsoleClientArguments, BadValuesEndWithAnErrorAndNoConnection) {
  for (const QStringList& args : {QStringList{"console"}, QStringList{"console", "127.0.0.1", "99999", "1"},
                                  QStringList{"console", "127.0.0.1", "27100", "6"}}) {
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.start(kBin + QStringLiteral("/lpclient"), args);
    ASSERT_TRUE(client.waitForFinished(kExitTimeoutMs)) << args.join(' ').toStdString();
    EXPECT_NE(client.exitCode(), 0) << args.join(' ').toStdString();
    const QString err = QString::fromLocal8Bit(client.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("usage: lpclient console"))) << err.toStdString();
  }
}

}  // namespace
