// The real lpclient in console mode against the real lpserver over loopback: the results reach
// the shared results block (read with lp_results_reader), a fifth argument "noudp" leaves the
// UDP tests out, and the client ends when the process that started it ends.
#include "e2e_support.h"
#include "support/bounded_thread.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kResultsTimeoutMs = 20000;  // connect after 1 s, then one TCP up and down step
constexpr int kResultsPollMs = 100;       // each look at the block starts lp_results_reader
constexpr int kTwoCyclesTimeoutMs = 60000;

const QString kBin = QStringLiteral(LP_BIN_DIR);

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
    env = ProgramEnvironment(config.path());
    ports = ClaimServerPorts();
    ASSERT_TRUE(ports.Valid()) << ports.Error();
    port = ports.Port();
    server.setProcessChannelMode(QProcess::MergedChannels);
    ASSERT_TRUE(StartListeningServer(server, env, {QString::number(port)}, port));
  }
  void TearDown() override {
    EndProcess(client);
    EndProcess(server);
  }
  QStringList ClientArgs() const {
    return {QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("4")};
  }
  // Waits until the block shows a running test with both TCP rates measured.
  QMap<QString, QString> WaitForResults() {
    QMap<QString, QString> f;
    WaitUntil(
        [&] {
          f = ReadBlock();
          return Field(f, "Status") == 4 && Field(f, "TCPUpMbps") > 0 && Field(f, "TCPDownMbps") > 0;
        },
        kResultsTimeoutMs, kResultsPollMs);
    return f;
  }

  QTemporaryDir config;
  QProcessEnvironment env;
  TestPorts ports;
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

// The console command line with and without the fifth argument "noudp" (any letter case). A
// cycle runs TCP up, TCP down, then the UDP tests unless they are left out, then the pings: by
// the second TCP upload the first cycle's UDP tests have been counted or were never run.
struct UdpSwitchCase {
  const char* name;
  const char* fifth;  // nullptr: four arguments
  bool udpRuns;
};

void PrintTo(const UdpSwitchCase& c, std::ostream* os) { *os << c.name; }

class ConsoleClientUdpSwitch : public ConsoleClient, public ::testing::WithParamInterface<UdpSwitchCase> {};

TEST_P(ConsoleClientUdpSwitch, UDPCountsRiseOnlyWithoutNoudp) {
  QStringList args{QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("0")};
  if (GetParam().fifth) args << QString::fromLatin1(GetParam().fifth);
  client.setProcessEnvironment(env);
  client.start(kBin + QStringLiteral("/lpclient"), args);
  ASSERT_TRUE(client.waitForStarted(5000)) << client.errorString().toStdString();

  QMap<QString, QString> f;
  WaitUntil(
      [&] {
        f = ReadBlock();
        return Field(f, "TCPUpCount") >= 2;
      },
      kTwoCyclesTimeoutMs, kResultsPollMs);
  ASSERT_GE(Field(f, "TCPUpCount"), 2) << "client output: " << client.readAll().toStdString();
  EXPECT_GE(Field(f, "TCPDownCount"), 1);
  if (GetParam().udpRuns) {
    EXPECT_GE(Field(f, "UDPUpCount"), 1);
    EXPECT_GE(Field(f, "UDPDownCount"), 1);
  } else {
    EXPECT_EQ(Field(f, "UDPUpCount"), 0);
    EXPECT_EQ(Field(f, "UDPDownCount"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ConsoleClientUdpSwitch,
                         ::testing::Values(UdpSwitchCase{"Noudp", "noudp", false},
                                           UdpSwitchCase{"NoudpInCapitals", "NOUDP", false},
                                           UdpSwitchCase{"FourArguments", nullptr, true}),
                         [](const ::testing::TestParamInfo<UdpSwitchCase>& p) { return std::string(p.param.name); });

// What a plain TCP connection over 127.0.0.1 moves, in Mbps, in the pattern Linkprobe measures:
// blocks of 5,000,000 bytes, one after the other once the reader has had the last, each timed
// from the writer's first send to the reader's last read. The fastest block counts. 0 when the
// connection fails.
double PlainLoopbackMbps(int blocks) {
  constexpr qint64 kBlock = 5000000;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage a;
  socklen_t len = SocketAddress(/*ipv6=*/false, 0, /*loopback=*/true, a);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0) {
    if (listener >= 0) ::close(listener);
    return 0;
  }
  const quint16 port = LocalPortOf(listener);
  std::atomic<qint64> blockStart{0};  // steady clock, ns
  const auto nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  BoundedThread writer([port, blocks, &blockStart, &nowNs] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage to;
    const socklen_t toLen = SocketAddress(/*ipv6=*/false, port, /*loopback=*/true, to);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), toLen) == 0) {
      const std::vector<char> block(kBlock, 'p');
      char ack = 0;
      for (int b = 0; b < blocks; ++b) {
        qint64 sent = 0;
        blockStart = nowNs();
        while (sent < kBlock) {
          const ssize_t n = ::send(fd, block.data() + sent, size_t(kBlock - sent), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += n;
        }
        if (sent < kBlock || ::recv(fd, &ack, 1, 0) != 1) break;
      }
    }
    if (fd >= 0) ::close(fd);
  });
  pollfd incoming{listener, POLLIN, 0};  // a writer that never connects ends the measurement
  const int in = ::poll(&incoming, 1, 10000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  ::close(listener);
  std::vector<char> buf(256 * 1024);
  double best = 0;
  for (int b = 0; in >= 0 && b < blocks; ++b) {
    qint64 got = 0;
    while (got < kBlock) {
      const ssize_t n = ::recv(in, buf.data(), size_t(std::min<qint64>(kBlock - got, qint64(buf.size()))), 0);
      if (n <= 0) break;
      got += n;
    }
    if (got < kBlock) break;
    const qint64 ns = nowNs() - blockStart;
    if (ns > 0) best = std::max(best, double(kBlock) * 8 / (double(ns) / 1e3));
    if (::send(in, "k", 1, MSG_NOSIGNAL) != 1) break;
  }
  if (in >= 0) ::close(in);
  writer.Join();
  return best;
}

TEST_F(ConsoleClient, TCPRatesStayWithinWhatAPlainSocketPairMoves) {
  // Linkprobe times blocks of at most 5 MB over the same loopback; it cannot move them much
  // faster than a plain connection moves the same blocks. This is a ceiling: a clock that starts
  // after bytes were read goes past it only when much of a block was in before that read (the
  // engine tests catch it every time). The fastest block of the plain pair counts: other work on
  // the machine slows some measurements, of either kind, but not every one of the plain pair's.
  // The margin covers what the plain pair times and Linkprobe does not (the first send, the last
  // read).
  //
  // The plain pair never runs while the programs move a TCP block, so that neither slows the
  // other: it runs before the client starts, after it ends, and in the gaps after a download. A
  // client that has just finished one runs its UDP tests next (a window of 200 ms, its report at
  // least 201 ms after it, then a stream of 300 ms): its next TCP block is at least 700 ms away
  // from the end of the download, which came after the previous look at the block began.
  constexpr int kPlainBlocks = 100;
  constexpr int kPlainBlocksPerGap = 20;
  constexpr auto kGap = std::chrono::milliseconds(600);
  constexpr auto kGapLeftToStart = std::chrono::milliseconds(300);
  constexpr double kMargin = 1.5;
  using Clock = std::chrono::steady_clock;
  double plain = PlainLoopbackMbps(kPlainBlocks);
  ASSERT_GT(plain, 0) << "no plain loopback connection";

  client.setProcessEnvironment(env);
  client.start(kBin + QStringLiteral("/lpclient"), ClientArgs());
  ASSERT_TRUE(client.waitForStarted(5000)) << client.errorString().toStdString();
  QMap<QString, QString> f;
  double downloads = 0;
  Clock::time_point previousLook = Clock::now();
  int gapsMeasured = 0;
  // Past the first blocks of 1.5 MB: three blocks of each direction at the size the rate gives.
  WaitUntil(
      [&] {
        const Clock::time_point look = Clock::now();
        f = ReadBlock();
        if (Field(f, "TCPDownCount") > downloads) {
          downloads = Field(f, "TCPDownCount");
          const Clock::time_point gapEnd = previousLook + kGap;
          if (Clock::now() + kGapLeftToStart <= gapEnd) {
            const double gapPlain = PlainLoopbackMbps(kPlainBlocksPerGap);
            if (Clock::now() <= gapEnd) {
              plain = std::max(plain, gapPlain);
              ++gapsMeasured;
            }
          }
        }
        previousLook = look;
        return Field(f, "TCPUpCount") >= 4 && Field(f, "TCPDownCount") >= 4;
      },
      60000, kResultsPollMs);
  ASSERT_GE(Field(f, "TCPDownCount"), 4) << "client output: " << client.readAll().toStdString();
  EndProcess(client);
  plain = std::max(plain, PlainLoopbackMbps(kPlainBlocks));
  std::printf("plain socket pair %.0f Mbps, %d of it measured between blocks\n", plain, gapsMeasured);
  for (const char* rate : {"TCPUpAvg", "TCPDownAvg"}) {
    std::printf("%s %.0f Mbps (%.2f of the plain pair)\n", rate, Field(f, rate), Field(f, rate) / plain);
    EXPECT_LE(Field(f, rate), kMargin * plain) << rate << " against a plain socket pair's " << plain << " Mbps";
  }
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
  WaitUntil([&] { return (done = ::waitpid(clientPid, &status, WNOHANG)) == clientPid; }, kExitTimeoutMs);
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
    client.setProcessEnvironment(ProgramEnvironment());
    client.start(kBin + QStringLiteral("/lpclient"), args);
    ASSERT_TRUE(client.waitForFinished(kExitTimeoutMs)) << args.join(' ').toStdString();
    EXPECT_NE(client.exitCode(), 0) << args.join(' ').toStdString();
    const QString err = QString::fromLocal8Bit(client.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("usage: lpclient console"))) << err.toStdString();
  }
}

}  // namespace
