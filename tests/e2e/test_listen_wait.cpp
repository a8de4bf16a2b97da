// The wait for a started program to listen: it ends on the program's own socket, never on
// another listener on the port, and a program that ends first ends it with its exit code.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP socket of this process that listens on the loopback port; -1 on failure.
int ListenOnLoopback(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(/*ipv6=*/false, port, /*loopback=*/true, ss);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd, 1) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

struct ClosedFd {
  int fd;
  ~ClosedFd() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(ListenWait, AListenerIsFoundInTheProcessThatHoldsItOnly) {
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const ClosedFd listener{ListenOnLoopback(ports.Port())};
  ASSERT_GE(listener.fd, 0) << std::strerror(errno);

  QProcess other;
  other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(other.waitForStarted(kExitTimeoutMs)) << other.errorString().toStdString();
  EXPECT_TRUE(ProcessListensOnTcpPort(::getpid(), ports.Port()));
  EXPECT_FALSE(ProcessListensOnTcpPort(other.processId(), ports.Port()));
  EXPECT_FALSE(ProcessListensOnTcpPort(::getpid(), quint16(ports.Port() + 1)));
  EndProcess(other);
}

TEST(ListenWait, AProgramThatEndsFirstEndsTheWaitWithItsExitCode) {
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  QProcess program;
  program.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo cannot start >&2; exit 7")});
  ASSERT_TRUE(program.waitForStarted(kExitTimeoutMs)) << program.errorString().toStdString();
  const ::testing::AssertionResult r = WaitUntilListening(program, ports.Port());
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("ended before it listened on " + std::to_string(ports.Port()) +
                                          ", exit code 7: cannot start"),
            std::string::npos)
      << r.message();
}

// lpserver finds its port taken by a socket of the test: the wait must not take that socket
// for the program's.
TEST(ListenWait, AnotherListenerOnThePortDoesNotEndTheWait) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(LP_BIN_DIR "/lpserver"))) << "build the lpserver target first";
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const TestPorts ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const ClosedFd listener{ListenOnLoopback(ports.Port())};
  ASSERT_GE(listener.fd, 0) << std::strerror(errno);

  QProcess server;
  server.setProcessEnvironment(ProgramEnvironment(config.path()));
  server.start(QStringLiteral(LP_BIN_DIR "/lpserver"), {QString::number(ports.Port())});
  ASSERT_TRUE(server.waitForStarted(kExitTimeoutMs)) << server.errorString().toStdString();
  // Twice the time the server takes to try its port: by then it has found it taken.
  const ::testing::AssertionResult r = WaitUntilListening(server, ports.Port(), 3000);
  EXPECT_FALSE(r) << "the wait ended on the test's own listener";
  EXPECT_NE(std::string(r.message()).find("another process does"), std::string::npos) << r.message();
  EndProcess(server);
}

}  // namespace
