// The real programs when something outside them is wrong: a settings path that is a FIFO, a
// download to a reader that only trickles when the server is told to end, and a window client
// told to end while its settings cannot be saved.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral(LP_BIN_DIR);

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// A blocking loopback connection; rcvbuf (when not 0) set before connecting.
int ConnectLoopback(quint16 port, int rcvbuf = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QByteArray Record(char code, const QByteArray& payload = {}) {
  QByteArray r(1, code);
  r += payload;
  r.append(QByteArray(32 - r.size(), '\0'));
  return r;
}

bool IsFifo(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}


class ProgramRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(QFile::exists(kBin + QStringLiteral("/lpserver"))) << "lpserver not built";
    ASSERT_TRUE(QFile::exists(kBin + QStringLiteral("/lpclient"))) << "lpclient not built";
  }
  void TearDown() override { EndProcess(process); }

  QTemporaryDir config;
  TestPorts ports;  // released only after the process is ended
  QProcess process;
};

TEST_F(ProgramRobustness, ServerWithAFifoForItsSettingsListensEndsAndLeavesTheFifo) {
  const QString folder = config.filePath(QStringLiteral("Velkor/lpserver"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString fifo = folder + QStringLiteral("/lpserver.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
  // Whatever happens, a reader stuck on the FIFO is let go when the test ends.
  struct Release {
    QString path;
    ~Release() {
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } release{fifo};

  ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const quint16 port = ports.Port();
  ASSERT_TRUE(StartListeningServer(process, ProgramEnvironment(config.path()), {QString::number(port)}, port));
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs)) << "lpserver did not end after SIGTERM";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(IsFifo(fifo)) << "the FIFO was replaced";
  const QByteArray err = process.readAllStandardError();
  EXPECT_TRUE(err.contains("lpserver.json is not used")) << err.toStdString();
}

TEST_F(ProgramRobustness, ServerToldToEndStopsADownloadToATricklingReader) {
  ports = ClaimServerPorts();
  ASSERT_TRUE(ports.Valid()) << ports.Error();
  const quint16 port = ports.Port();
  ASSERT_TRUE(StartListeningServer(process, ProgramEnvironment(config.path()), {QString::number(port)}, port));

  Fd control(ConnectLoopback(port));
  ASSERT_GE(control.get(), 0) << std::strerror(errno);
  ASSERT_EQ(::send(control.get(), Record(3, "0").constData(), 32, MSG_NOSIGNAL), 32);
  ASSERT_EQ(ReadExactly(control.get(), 32, 5000).size(), 32);
  Fd data(ConnectLoopback(port, 4096));
  ASSERT_GE(data.get(), 0);
  ASSERT_EQ(::send(data.get(), "\xff", 1, MSG_NOSIGNAL), 1);
  // Give the marker a moment of its own chunk. The server may accept the data connection in the
  // same turn of its loop as it answers a first ping, and read the marker only in the next one:
  // a second ping answered means that turn is over too.
  for (int ping = 0; ping < 2; ++ping) {
    ASSERT_EQ(::send(control.get(), Record(4).constData(), 32, MSG_NOSIGNAL), 32);
    ASSERT_EQ(ReadExactly(control.get(), 32, 5000), Record(7));
  }
  ASSERT_EQ(::send(control.get(), Record(1, "5000000").constData(), 32, MSG_NOSIGNAL), 32);

  // Trickle: at most 4 KiB every 200 ms, never stalling; the rest of the block would take minutes.
  // Once bytes flow, ask the server to end; it must end without finishing the block.
  qint64 received = 0;
  bool asked = false;
  QDeadlineTimer deadline(15000);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    received += ReadExactly(data.get(), 4096, 1).size();
    if (!asked && received > 0) {
      process.terminate();
      asked = true;
    }
    process.waitForFinished(200);  // the pace of the reader; returns at once when the server ends
  }
  ASSERT_TRUE(asked) << "no download arrived";
  EXPECT_EQ(process.state(), QProcess::NotRunning) << "lpserver kept sending after SIGTERM";
  EXPECT_LT(received, 5'000'000);
}

TEST_F(ProgramRobustness, WindowClientToldToEndWithUnsavableSettingsEndsWithoutADialog) {
  // A folder below a plain file cannot be created, not even by root.
  QFile blocker(config.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  process.setProcessEnvironment(ProgramEnvironment(blocker.fileName() + QStringLiteral("/config")));
  process.start(kBin + QStringLiteral("/lpclient"), {});
  ASSERT_TRUE(process.waitForStarted(kExitTimeoutMs)) << process.errorString().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return CatchesSigterm(process.processId()) || process.state() != QProcess::Running; },
                        kListenTimeoutMs, 20));
  ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();

  process.terminate();
  ASSERT_TRUE(process.waitForFinished(kExitTimeoutMs)) << "lpclient waits after SIGTERM (a dialog?)";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  const QByteArray err = process.readAllStandardError();
  EXPECT_TRUE(err.contains("lpclient: the settings could not be saved")) << err.toStdString();
}

}  // namespace
