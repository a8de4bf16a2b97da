// The client engine in this process against the real lpserver over loopback, IPv4 and IPv6:
// at least three full measurement cycles must fill every part of the results record.
#include "client/client_test_support.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "common/datagram.h"
#include "common/linkprobe_const.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kCyclesTimeoutMs = 90000;  // a connection attempt, then three cycles of a few seconds

struct E2ECase {
  const char* name;
  bool ipv6;
  bool tcpOnly;
};
void PrintTo(const E2ECase& c, std::ostream* os) { *os << c.name; }

class ClientAgainstServer : public ::testing::TestWithParam<E2ECase> {
 protected:
  void SetUp() override {
    const E2ECase& c = GetParam();
    if (c.ipv6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(QFile::exists(QStringLiteral(LP_BIN_DIR "/lpserver"))) << "build the lpserver target first";
    ASSERT_TRUE(config.isValid());
    ports = ClaimServerPorts();
    ASSERT_TRUE(ports.Valid()) << ports.Error();
    port = ports.Port();

    // The server's family comes from its settings ("rb6": IPv6); the port from the command line.
    const QString dir = config.path() + QStringLiteral("/Velkor/lpserver");
    ASSERT_TRUE(QDir().mkpath(dir));
    QJsonObject section;
    section.insert(QStringLiteral("gui"), QStringLiteral("{\"port\":27100,\"rb4\":%1,\"rb6\":%2}")
                                              .arg(c.ipv6 ? "false" : "true", c.ipv6 ? "true" : "false"));
    QJsonObject root;
    root.insert(QStringLiteral("vlp_serv_main"), section);
    QFile settings(dir + QStringLiteral("/lpserver.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly)) << settings.errorString().toStdString();
    settings.write(QJsonDocument(root).toJson());
    settings.close();

    server.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_TRUE(StartListeningServer(server, ProgramEnvironment(config.path()), {QString::number(port)}, port));
  }

  void TearDown() override {
    engine.reset();
    EndProcess(server);
  }

  QTemporaryDir config;
  TestPorts ports;
  quint16 port = 0;
  QProcess server;
  FakeClientView view;
  std::unique_ptr<TTestClient> engine;
};

void ExpectGroup(const char* name, double last, double avg, qint32 count, double sum, bool measured) {
  if (!measured) {
    EXPECT_EQ(last, 0.0) << name;
    EXPECT_EQ(avg, 0.0) << name;
    EXPECT_EQ(count, 0) << name;
    EXPECT_EQ(sum, 0.0) << name;
    return;
  }
  EXPECT_GE(count, 3) << name;
  EXPECT_GT(last, 0.0) << name;
  EXPECT_GT(sum, 0.0) << name;
  EXPECT_NEAR(avg, sum / count, 1e-9 * sum) << name;
}

TEST_P(ClientAgainstServer, ThreeFullCyclesFillTheResults) {
  const E2ECase& c = GetParam();
  view.Address = QString::fromLatin1(c.ipv6 ? "::1" : "127.0.0.1");
  view.Port = port;
  view.QoS = 2;
  view.TCPOnly = c.tcpOnly;
  engine = std::make_unique<TTestClient>(view);
  engine->RouteCheck = [](const QString&) { return false; };
  engine->SetDebugMode(true);
  engine->ConnectClick();

  // Three cycles are complete when the fourth has started its TCP upload.
  const auto& r = engine->GetResults();
  const bool done = WaitUntil([&] { return r.TCPUpCount >= 4 || server.state() == QProcess::NotRunning; },
                              kCyclesTimeoutMs);
  ASSERT_TRUE(done && r.TCPUpCount >= 4) << "status log:\n" << view.Texts().join('\n').toStdString();

  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(engine->UseIPv6, c.ipv6);
  ExpectGroup("TCP up", r.TCPUpMbps, r.TCPUpAvg, r.TCPUpCount, r.TCPUpSum, true);
  ExpectGroup("TCP down", r.TCPDownMbps, r.TCPDownAvg, r.TCPDownCount, r.TCPDownSum, true);
  ExpectGroup("UDP up", r.UDPUpMbps, r.UDPUpAvg, r.UDPUpCount, r.UDPUpSum, !c.tcpOnly);
  ExpectGroup("UDP down", r.UDPDownMbps, r.UDPDownAvg, r.UDPDownCount, r.UDPDownSum, !c.tcpOnly);
  for (const double loss : {r.UDPUpLoss, r.UDPDownLoss}) {
    EXPECT_GE(loss, 0.0);
    EXPECT_LE(loss, 1.0);
    if (c.tcpOnly) {
      EXPECT_EQ(loss, 0.0);
    }
  }
  EXPECT_GT(r.RTT, 0.0);
  EXPECT_FALSE(view.Logged(QStringLiteral("No UPD downstream"))) << "a UDP download never came";
  EXPECT_FALSE(view.Logged(QStringLiteral("Connection to server closed by timeout. Reconnecting...")));
  const double nowDays = DateTimeFromQDateTime(QDateTime::currentDateTime());
  EXPECT_NEAR(r.LastUpdate, nowDays, 60.0 / 86400.0);

  engine->DisconnectClick();
  EXPECT_EQ(r.Status, 5);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClientAgainstServer,
                         ::testing::Values(E2ECase{"IPv4", false, false}, E2ECase{"IPv6", true, false},
                                           E2ECase{"IPv4TCPOnly", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A third party on the loopback network sends to both ends while a session runs: to the
// server's UDP port from another address (a new batch number every 10 ms, batch 255 every
// 100 ms, all with the highest sequence number), and to the client's UDP port from the server's
// own address but another port (odd-sized datagrams). The cycle goes on and the losses and
// packet sizes published are those of the session's own datagrams.
class StrangerDuringSession : public ClientAgainstServer {
 protected:
  // A non-blocking UDP socket bound to address; -1 on failure.
  static int UdpSocketOn(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // One tick of the stranger: a burst to each end, batch 255 to the server every tenth tick.
  void StrangerTick() {
    ++ticks;
    QByteArray d(kUdpUploadSizeIPv4, 'x');
    sockaddr_storage to;
    socklen_t toLen = SocketAddress(false, port, true, to);
    for (int i = 0; i < kDatagramsPerTick; ++i) {
      WriteDatagramHeader(d.data(), quint8(ticks % 10 == 0 ? 255 : ticks), std::numeric_limits<qint32>::max());
      ::sendto(toServer, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), toLen);
    }
    const uint clientPort = engine->UDPLocalPort.toUInt();
    if (clientPort == 0) return;
    toLen = SocketAddress(false, quint16(clientPort), true, to);
    for (int i = 0; i < kDatagramsPerTick; ++i) {
      WriteDatagramHeader(d.data(), quint8(ticks), std::numeric_limits<qint32>::max());
      ::sendto(toClient, d.constData(), kOddSize, 0, reinterpret_cast<sockaddr*>(&to), toLen);
    }
  }

  void TearDown() override {
    for (const int fd : {toServer, toClient})
      if (fd >= 0) ::close(fd);
    ClientAgainstServer::TearDown();
  }

  static constexpr int kDatagramsPerTick = 50;
  static constexpr int kOddSize = 77;
  int toServer = -1;
  int toClient = -1;
  int ticks = 0;
};

TEST_P(StrangerDuringSession, ResultsStayThoseOfTheSession) {
  toServer = UdpSocketOn("127.0.0.2");
  toClient = UdpSocketOn("127.0.0.1");
  ASSERT_GE(toServer, 0) << strerror(errno);
  ASSERT_GE(toClient, 0) << strerror(errno);
  ASSERT_NE(LocalPortOf(toClient), port + 1) << "the stranger got the server's sending port";
  view.Address = QStringLiteral("127.0.0.1");
  view.Port = port;
  engine = std::make_unique<TTestClient>(view);
  engine->RouteCheck = [](const QString&) { return false; };
  engine->SetDebugMode(true);
  QTimer stranger;
  QObject::connect(&stranger, &QTimer::timeout, [this] { StrangerTick(); });
  stranger.start(10);
  engine->ConnectClick();

  // The worst of what was published, sampled while the session runs.
  const auto& r = engine->GetResults();
  double worstUpLoss = 0, worstDownLoss = 0, lowestUp = -1, lowestDown = -1;
  const auto sample = [&] {
    worstUpLoss = std::max(worstUpLoss, r.UDPUpLoss);
    worstDownLoss = std::max(worstDownLoss, r.UDPDownLoss);
    if (r.UDPUpCount > 0) lowestUp = lowestUp < 0 ? r.UDPUpMbps : std::min(lowestUp, r.UDPUpMbps);
    if (r.UDPDownCount > 0) lowestDown = lowestDown < 0 ? r.UDPDownMbps : std::min(lowestDown, r.UDPDownMbps);
  };
  const bool done = WaitUntil(
      [&] {
        sample();
        return r.TCPUpCount >= 4 || server.state() == QProcess::NotRunning;
      },
      kCyclesTimeoutMs);
  stranger.stop();
  RecordProperty("worst_udp_up_loss", QString::number(worstUpLoss).toStdString());
  RecordProperty("worst_udp_down_loss", QString::number(worstDownLoss).toStdString());
  RecordProperty("lowest_udp_up_mbps", QString::number(lowestUp).toStdString());
  RecordProperty("lowest_udp_down_mbps", QString::number(lowestDown).toStdString());
  RecordProperty("udp_reports", r.UDPUpCount);
  RecordProperty("stranger_ticks", ticks);
  ASSERT_TRUE(done && r.TCPUpCount >= 4) << "status log:\n" << view.Texts().join('\n').toStdString();

  EXPECT_FALSE(view.Logged(QStringLiteral("Connection to server closed by timeout. Reconnecting...")));
  EXPECT_GE(r.UDPUpCount, 3);
  EXPECT_GE(r.UDPDownCount, 3);
  // Each of the stranger's datagrams carries the highest sequence number: one of them counted
  // makes a loss of nearly 1.
  EXPECT_LT(worstUpLoss, 0.9);
  EXPECT_LT(worstDownLoss, 0.9);
  EXPECT_GT(lowestUp, 0.0);
  EXPECT_GT(lowestDown, 0.0);
  for (const QString& line : view.Texts())
    EXPECT_FALSE(line.startsWith(QStringLiteral("Non-st packet size"))) << line.toStdString();
  EXPECT_FALSE(view.Logged(QStringLiteral("No UPD downstream")));
}

INSTANTIATE_TEST_SUITE_P(Runs, StrangerDuringSession, ::testing::Values(E2ECase{"IPv4", false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A client whose control connection leaves from a second address of its host, as with a routing
// rule or a temporary IPv6 address: the server counts only datagrams from that address, so the
// UDP steps measure only when the client's UDP leaves from there too. An IPv6 server takes
// IPv4-mapped addresses, which gives IPv6 sockets two loopback addresses.
class ClientFromASecondAddress : public ClientAgainstServer {};

TEST_P(ClientFromASecondAddress, GetsItsUDPResults) {
  const bool ipv6 = GetParam().ipv6;
  if (ipv6) {
    QFile v6only(QStringLiteral("/proc/sys/net/ipv6/bindv6only"));
    if (v6only.open(QIODevice::ReadOnly) && v6only.readAll().trimmed() == "1")
      GTEST_SKIP() << "IPv6 sockets here take no IPv4-mapped addresses";
  }
  const char* from = ipv6 ? "::ffff:127.0.0.2" : "127.0.0.2";
  view.Address = QString::fromLatin1(ipv6 ? "::ffff:127.0.0.1" : "127.0.0.1");
  view.Port = port;
  engine = std::make_unique<TTestClient>(view);
  engine->RouteCheck = [](const QString&) { return false; };
  engine->SetDebugMode(true);
  engine->Control.OnChangeState = [&](TWSocket* socket, TSocketState, TSocketState state) {
    if (state != wsOpened) return;
    sockaddr_storage ss{};
    socklen_t len = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ss.ss_family = ipv6 ? AF_INET6 : AF_INET;
    void* host = ipv6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr)
                      : static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&ss)->sin_addr);
    ASSERT_EQ(::inet_pton(ss.ss_family, from, host), 1);
    ASSERT_EQ(::bind(socket->HSocket(), reinterpret_cast<sockaddr*>(&ss), len), 0) << strerror(errno);
  };
  engine->ConnectClick();

  // One cycle with both UDP steps, or the end of a step that waited for the other side: the
  // watchdog (no UDP report), the give-up (no download datagram).
  const auto& r = engine->GetResults();
  const QString timedOut = QStringLiteral("Connection to server closed by timeout. Reconnecting...");
  const QString noDownload = QStringLiteral("No UPD downstream");
  const bool done = WaitUntil(
      [&] {
        return (r.UDPUpCount >= 1 && r.UDPDownCount >= 1) || view.Logged(timedOut) || view.Logged(noDownload) ||
               server.state() == QProcess::NotRunning;
      },
      kCyclesTimeoutMs);
  ASSERT_TRUE(done) << "status log:\n" << view.Texts().join('\n').toStdString();
  EXPECT_FALSE(view.Logged(timedOut)) << "no UDP report came";
  EXPECT_FALSE(view.Logged(noDownload)) << "the server's datagrams did not arrive";
  EXPECT_GE(r.UDPUpCount, 1);
  EXPECT_GE(r.UDPDownCount, 1);
  EXPECT_LT(r.UDPDownLoss, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClientFromASecondAddress,
                         ::testing::Values(E2ECase{"IPv4", false, false},
                                           E2ECase{"IPv6SocketsOverMappedAddresses", true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
