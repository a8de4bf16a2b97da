// Peers that misuse the server: a new client that asks for a UDP download to wherever the last
// session was, a reader that trickles, clients that keep retrying against a silent session, a
// QoS index outside the table, and a download that must stop when the program is asked to end.
#include "server_fixture.h"

#include "common/datagram.h"

#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP connection from source (a loopback address) to 127.0.0.1:port, then non-blocking.
RawFd ConnectFrom(const char* source, quint16 port) {
  RawFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return RawFd();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return RawFd();
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  return fd;
}

// A UDP socket bound to address and a free port, non-blocking; its port in *port.
RawFd UdpOn(const char* address, quint16* port) {
  RawFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fd;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  socklen_t len = sizeof sa;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return RawFd();
  *port = ntohs(sa.sin_port);
  return fd;
}

void SetBuffer(int fd, int option, int bytes) { ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes); }

// The server's end of its data connection: the marked one.
int ServerDataSocket(TServerEventHandler& engine) {
  for (int i = 0; i < engine.Server->ClientCount(); ++i)
    if (engine.Server->Client(i)->Tag == 1) return engine.Server->Client(i)->HSocket();
  return -1;
}

TEST_F(ServerEngineTest, UdpDownloadGoesOnlyToTheDataPeerOfTheSessionThatAsks) {
  ASSERT_NO_FATAL_FAILURE(StartServer(/*ipv6=*/false, /*debug=*/true));
  // The first session comes from a second loopback address and ends.
  {
    RawFd first = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(first.valid()) << strerror(errno);
    ASSERT_TRUE(SendAllPumping(first.get(), BuildRequestRecord(cmdSetQoS, 0)));
    ASSERT_EQ(RecvExactPumping(first.get(), 32), VersionBytes());
    RawFd firstData = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(firstData.valid());
    ASSERT_TRUE(SendAllPumping(firstData.get(), DataConnectionMarker()));
    ASSERT_TRUE(WaitUntil([&] { return ServerDataSocket(*engine) >= 0; }));
    ASSERT_TRUE(SendAllPumping(first.get(), BuildRequestRecord(cmdRequestTCP, 1000)));
    ASSERT_EQ(RecvExactPumping(firstData.get(), 1000).size(), 1000);
    ASSERT_EQ(engine->DataPeerAddr, QStringLiteral("127.0.0.2"));
  }
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));

  // A host on that address that asked for nothing.
  quint16 victimPort = 0;
  RawFd victim = UdpOn("127.0.0.2", &victimPort);
  ASSERT_TRUE(victim.valid()) << strerror(errno);

  // A new client asks for a UDP download without a session of its own.
  control = ConnectTcp(false, port);
  ASSERT_TRUE(control.valid());
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestUDP, victimPort)));
  ASSERT_TRUE(WaitUntil([&] {
    return view.log.contains(QStringLiteral("UDP download dropped")) || view.log.contains(QStringLiteral("Done streaming"));
  })) << view.log.toStdString();
  std::vector<ReceivedDatagram> got;
  TakeDatagrams(victim.get(), got);
  EXPECT_TRUE(got.empty()) << got.size() << " datagrams went to the previous client's address";
  EXPECT_TRUE(view.log.contains(QStringLiteral("UDP download dropped: no destination yet")));
}

// A stranger on another address sends to the server's UDP port during a client's session:
// batch 255 (which would stop every later window), the highest sequence number, a flood.
// Nothing of it is counted or refreshes the inactivity clock; the client's batch is reported
// as it was sent. The IPv6 server sees its IPv4 client and the stranger as mapped addresses.
class UdpStranger : public ServerEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UdpStranger, DatagramsFromAnotherHostThanTheClientAreDropped) {
  const bool ipv6Server = GetParam();
  if (ipv6Server && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 here";
  ASSERT_NO_FATAL_FAILURE(StartServer(ipv6Server, /*debug=*/true));
  m_ipv6 = false;  // the client comes over IPv4 either way
  control = OpenControl();
  ASSERT_TRUE(control.valid());
  data = OpenData();
  ASSERT_TRUE(data.valid());
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 0)));
  ExpectPingPong(control.get());

  quint16 clientPort = 0;
  quint16 strangerPort = 0;
  RawFd client = UdpOn("127.0.0.1", &clientPort);
  RawFd stranger = UdpOn("127.0.0.2", &strangerPort);
  ASSERT_TRUE(client.valid() && stranger.valid()) << strerror(errno);
  QByteArray d = MakeRandomBuffer(kUdpUploadSizeIPv4);
  // Sends one datagram and lets the engine take it off the socket.
  auto deliver = [&](const RawFd& from, quint8 batch, qint32 seq) {
    WriteDatagramHeader(d.data(), batch, seq);
    ASSERT_TRUE(SendDatagram(from.get(), false, port, d)) << strerror(errno);
    ASSERT_TRUE(WaitTakenOff(engine->UDPServer->HSocket()));
  };
  auto strangerSends = [&] {
    deliver(stranger, 255, 1);
    deliver(stranger, 2, std::numeric_limits<qint32>::max());
    for (int i = 0; i < 200; ++i) deliver(stranger, quint8(i), std::numeric_limits<qint32>::max());
  };

  const TDateTime before = engine->LastActivity;
  clock.AdvanceMs(3000);
  ASSERT_NO_FATAL_FAILURE(strangerSends());
  EXPECT_EQ(engine->LastActivity, before) << "a stranger keeps the session alive";
  EXPECT_EQ(engine->UDPLastBatch, 0);
  EXPECT_FALSE(engine->UDPTimer->isActive());

  // The client's batch of ten, with the stranger between its datagrams.
  for (qint32 seq = 1; seq <= 10; ++seq) {
    ASSERT_NO_FATAL_FAILURE(deliver(client, 1, seq));
    if (seq == 5) {
      ASSERT_NO_FATAL_FAILURE(strangerSends());
    }
  }
  EXPECT_EQ(engine->LastActivity, clock.Now());
  EXPECT_EQ(engine->UDPLastBatch, 1);
  EXPECT_EQ(engine->UDPPacketsReceived, 10);
  EXPECT_EQ(engine->UDPMaxSeq, 10);
  EXPECT_EQ(engine->UDPBytesReceived, 10 * kUdpUploadSizeIPv4);

  const QByteArray report = RecvExactPumping(control.get(), 32, 5000);
  ASSERT_EQ(report.size(), 32);
  ASSERT_EQ(report[0], char(msgUDPReport));
  EXPECT_EQ(ReadDoubleLE(report.constData() + 1), 0.0) << "loss";
  EXPECT_EQ(engine->UDPPacketsReceived, 10);
}

INSTANTIATE_TEST_SUITE_P(Servers, UdpStranger, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "IPv6ServerIPv4Client" : "IPv4Server"); });

TEST_F(ServerEngineTest, ATerminationRequestEndsADownloadToATricklingReader) {
  int abortPipe[2];
  ASSERT_EQ(::pipe2(abortPipe, O_CLOEXEC | O_NONBLOCK), 0);
  RawFd abortRead(abortPipe[0]);
  RawFd abortWrite(abortPipe[1]);
  engine->SendAbortFd = abortRead.get();
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false));
  SetBuffer(ServerDataSocket(*engine), SO_SNDBUF, 16 * 1024);
  SetBuffer(data.get(), SO_RCVBUF, 4096);

  constexpr qint64 kBlock = TServerEventHandler::kMaxFillerBytes;
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, kBlock)));
  ASSERT_TRUE(SendAllPumping(control.get(), BuildPingRecord()));
  // The reader takes 4 KiB every 20 ms: real progress, so no stall limit ends the send. Once
  // bytes flow it asks the program to end, and keeps trickling until the pong comes.
  const int dataFd = data.get();
  const int controlFd = control.get();
  const int abortFd = abortWrite.get();
  qint64 received = 0;
  QByteArray pong;
  ASSERT_TRUE(RunWhilePumping(
      [&] {
        char buffer[4096];
        bool asked = false;
        for (int round = 0; round < 500 && pong.size() < 32; ++round) {
          ::poll(nullptr, 0, 20);  // the reader's pace
          const ssize_t n = ::recv(dataFd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n > 0) received += n;
          if (!asked && received >= 64 * 1024) {
            asked = ::write(abortFd, "x", 1) == 1;
          }
          if (asked) pong += RecvExactBlocking(controlFd, 32 - pong.size(), 1);
        }
      },
      30000));
  EXPECT_EQ(pong, PongBytes()) << "the download went on after the termination request";
  EXPECT_LT(received, kBlock);
}

TEST_F(ServerEngineTest, TwoSilentConnectionsAreDroppedWhileAClientKeepsRetrying) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false));
  // From here on the session says nothing; a client tries again every 3 s and is refused.
  bool closed = false;
  for (int retry = 1; retry <= 6 && !closed; ++retry) {
    clock.AdvanceMs(3000);
    RawFd third = ConnectTcp(false, port);
    ASSERT_TRUE(third.valid());
    QByteArray busy;
    ASSERT_TRUE(WaitForEofPumping(third.get(), &busy));
    ASSERT_EQ(busy, BusyBytes());
    engine->IdleTimerTimer();
    closed = engine->Server->ClientCount() == 0;
  }
  // 18 s after the session's last byte, with a refused connection every 3 s.
  EXPECT_TRUE(closed) << "the silent session was never dropped";
  EXPECT_TRUE(WaitForEofPumping(control.get(), nullptr));
  EXPECT_EQ(engine->StatusText, QStringLiteral("Connection terminated by timeout"));
}

int TrafficClass(int fd) {
  int tos = -1;
  socklen_t len = sizeof tos;
  ::getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &len);
  return tos;
}

TEST_F(ServerEngineTest, AQoSIndexOutsideTheTableSetsClassZeroAndIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartServer(/*ipv6=*/false, /*debug=*/false));
  RawFd voice = OpenControl(4);  // answered, class 0xA0 on the listener
  ASSERT_EQ(TrafficClass(engine->Server->HSocket()), 0xA0);
  voice.reset();
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));

  control = ConnectTcp(false, port);
  ASSERT_TRUE(control.valid());
  QByteArray negative = QByteArray(1, char(cmdSetQoS)) + "-3";
  PadTo32(negative);
  ASSERT_TRUE(SendAllPumping(control.get(), negative));
  EXPECT_EQ(RecvExactPumping(control.get(), 32), VersionBytes());
  EXPECT_EQ(engine->QoSIndex, -3);
  EXPECT_EQ(TrafficClass(engine->Server->HSocket()), 0x00);
  EXPECT_EQ(engine->StatusText, QStringLiteral("Client connection from 127.0.0.1. Performing tests."));
}

}  // namespace
