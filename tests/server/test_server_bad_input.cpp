// What a misbehaving peer can send: bad request numbers, malformed uploads, huge or stalled
// downloads, connection floods. Nothing crashes, memory stays bounded, the session goes on.
#include "server_fixture.h"

#include "common/datagram.h"

#include <atomic>
#include <sys/socket.h>

namespace {

// A request record with an arbitrary payload text.
QByteArray RawRequest(ControlCode code, const QByteArray& payload) {
  QByteArray rec(1, char(code));
  rec += payload;
  PadTo32(rec);
  return rec.left(32);
}

// A request with its payload, and the debug line it gives.
struct RequestCase {
  const char* name;
  ControlCode code;
  QByteArray payload;
  const char* logLine;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class BadRequestNumberTest : public ServerEngineTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(BadRequestNumberTest, RecordIsDroppedWithADebugLineAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
  RawFd udp = BoundUdp(false);
  ASSERT_TRUE(udp.valid());
  const QString statusBefore = engine->StatusText;
  const qint32 qosBefore = engine->QoSIndex;

  ASSERT_TRUE(SendAllPumping(control.get(), RawRequest(GetParam().code, GetParam().payload)));
  ExpectPingPong(control.get());  // nothing was sent before the pong, the connection stays

  EXPECT_TRUE(view.log.contains(QString::fromLatin1(GetParam().logLine))) << view.log.toStdString();
  EXPECT_EQ(engine->Server->ClientCount(), 2);
  EXPECT_EQ(TakeAvailable(data.get()), 0);
  EXPECT_EQ(engine->QoSIndex, qosBefore);
  EXPECT_EQ(engine->StatusText, statusBefore);
  EXPECT_EQ(engine->UDPSender->State(), wsClosed);
  EXPECT_TRUE(engine->DataPeerAddr.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, BadRequestNumberTest,
    ::testing::Values(
        RequestCase{"TcpLettersAfterDigits", cmdRequestTCP, "12ab", "Request 1 dropped: bad number \"12ab\""},
        RequestCase{"TcpOverflow", cmdRequestTCP, "2147483648", "Request 1 dropped: bad number \"2147483648\""},
        RequestCase{"TcpEmpty", cmdRequestTCP, "", "Request 1 dropped: bad number \"\""},
        RequestCase{"TcpBinary", cmdRequestTCP, QByteArray("1\x01\xff", 3), "Request 1 dropped: bad number \"1..\""},
        RequestCase{"UdpNegative", cmdRequestUDP, "-1", "UDP download dropped: port -1 out of range"},
        RequestCase{"UdpOverflow", cmdRequestUDP, "99999999999", "Request 2 dropped: bad number \"99999999999\""},
        RequestCase{"UdpPortZero", cmdRequestUDP, "0", "UDP download dropped: port 0 out of range"},
        RequestCase{"UdpPortTooBig", cmdRequestUDP, "70000", "UDP download dropped: port 70000 out of range"},
        RequestCase{"TcpAboveTheLargestBlock", cmdRequestTCP, "5000001", "Request 1 dropped: size 5000001 above 5000000"},
        RequestCase{"TcpHuge", cmdRequestTCP, "2000000000", "Request 1 dropped: size 2000000000 above 5000000"},
        RequestCase{"QoSLetters", cmdSetQoS, "x", "Request 3 dropped: bad number \"x\""}),
    [](const auto& p) { return std::string(p.param.name); });

// A download size below 1 is a download request all the same: the receiver is armed, the line
// is logged and the data peer taken; nothing is sent.
class TcpSizeBelowOneTest : public ServerEngineTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TcpSizeBelowOneTest, ArmsTheReceiverTakesTheDataPeerAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
  RawFd udp = BoundUdp(false);
  ASSERT_TRUE(udp.valid());

  ASSERT_TRUE(SendAllPumping(control.get(), RawRequest(GetParam().code, GetParam().payload)));
  ExpectPingPong(control.get());  // nothing was sent before the pong, the connection stays

  EXPECT_TRUE(view.log.contains(QString::fromLatin1(GetParam().logLine) + QStringLiteral("\r\n")))
      << view.log.toStdString();
  EXPECT_FALSE(view.log.contains(QStringLiteral("dropped"))) << view.log.toStdString();
  EXPECT_EQ(engine->DataPeerAddr.toStdString(), "127.0.0.1");
  EXPECT_EQ(engine->Server->ClientCount(), 2);
  EXPECT_EQ(TakeAvailable(data.get()), 0);

  // Armed: the client's next datagram opens an upload window.
  QByteArray d = MakeRandomBuffer(kUdpUploadSizeIPv4);
  WriteDatagramHeader(d.data(), 1, 1);
  ASSERT_TRUE(SendDatagram(udp.get(), false, port, d)) << strerror(errno);
  EXPECT_TRUE(WaitUntil([&] { return engine->UDPLastBatch == 1; })) << "the receiver was not armed";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TcpSizeBelowOneTest,
    ::testing::Values(
        RequestCase{"TcpZero", cmdRequestTCP, "0", "Request to send TCP. Chunk size: 0"},
        RequestCase{"TcpNegative", cmdRequestTCP, "-5", "Request to send TCP. Chunk size: -5"},
        RequestCase{"TcpMostNegative", cmdRequestTCP, "-2147483648", "Request to send TCP. Chunk size: -2147483648"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerEngineTest, UdpDownloadWithoutDestinationSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true, DataLink::kNone));
  RawFd udp = BoundUdp(false);
  ASSERT_TRUE(udp.valid());
  // No cmdRequestTCP yet: no peer address recorded, so there is nowhere to stream to.
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestUDP, LocalPortOf(udp.get()))));
  ExpectPingPong(control.get());
  EXPECT_TRUE(view.log.contains(QStringLiteral("Request to send UDP\r\nUDP download dropped: no destination yet\r\n")));
  EXPECT_EQ(engine->UDPSender->State(), wsClosed);
  EXPECT_EQ(engine->UDPSendBatch, 0);
  std::vector<ReceivedDatagram> got;
  TakeDatagrams(udp.get(), got);
  EXPECT_TRUE(got.empty());
}

struct BadUploadCase {
  const char* name;
  qint32 sizeField;
  qint64 bytesAfterMarker;  // size field included
  bool garbage;             // the bytes after the marker are text, not a size field
};
void PrintTo(const BadUploadCase& c, std::ostream* os) { *os << c.name; }

class BadUploadTest : public ServerEngineTest, public ::testing::WithParamInterface<BadUploadCase> {};

TEST_P(BadUploadTest, NoReportNoCrashAndTheHeaderBufferStaysSmall) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false, DataLink::kConnected));

  QByteArray bytes;
  if (GetParam().garbage) {
    bytes = QByteArray("this is not an upload block at all; ").repeated(30).left(int(GetParam().bytesAfterMarker));
  } else {
    bytes = MakeRandomBuffer(int(GetParam().bytesAfterMarker));
    WriteInt32LE(bytes.data(), GetParam().sizeField);
  }
  ASSERT_TRUE(SendAllPumping(data.get(), DataConnectionMarker() + bytes));
  ASSERT_TRUE(WaitUntil([&] { return engine->ReceivedTCPBytes == GetParam().bytesAfterMarker; }, 10000));

  ExpectPingPong(control.get());  // the pong is the first record: no TCP report came before it
  EXPECT_LE(engine->TCPHeaderBuf.size(), 4);
  EXPECT_EQ(engine->Server->ClientCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Uploads, BadUploadTest,
                         ::testing::Values(BadUploadCase{"NegativeSizeField", -5, 5000, false},
                                           BadUploadCase{"ZeroSizeFieldThenMegabytes", 0, 8'000'000, false},
                                           BadUploadCase{"MarkerFollowedByGarbage", 0, 1000, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerEngineTest, ConnectionFloodGetsBusyRecordsAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));

  // A download request of 0 bytes arms the UDP receiver and sends nothing.
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 0)));
  ExpectPingPong(control.get());
  ASSERT_TRUE(engine->UDPServer->OnDataAvailable);

  std::vector<RawFd> flood;
  for (int i = 0; i < 8; ++i) {
    flood.push_back(ConnectTcp(false, port));
    ASSERT_TRUE(flood.back().valid()) << strerror(errno);
  }
  for (RawFd& fd : flood) {
    QByteArray got;
    EXPECT_TRUE(WaitForEofPumping(fd.get(), &got));
    EXPECT_EQ(got, BusyBytes());
  }
  EXPECT_TRUE(view.log.contains(QStringLiteral("A client connected. Client count=3\r\n")));
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 2; }));
  EXPECT_TRUE(engine->UDPServer->OnDataAvailable);  // refused connections leave it armed
  EXPECT_EQ(TakeAvailable(data.get()), 0);

  // The running session is not disturbed.
  ExpectPingPong(control.get());
  ASSERT_TRUE(SendAllPumping(data.get(), UploadBlock(10000)));
  const QByteArray rec = RecvExactPumping(control.get(), 32);
  ASSERT_EQ(rec.size(), 32);
  EXPECT_EQ(rec[0], char(msgTCPReport));
  EXPECT_NE(engine->StatusText, QStringLiteral("Client disconnected"));
}

TEST_F(ServerEngineTest, LargestDownloadIsServedFromABoundedBuffer) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false));

  constexpr qint64 kLargest = TServerEventHandler::kMaxFillerBytes;
  const qint64 idle = ResidentBytes();
  ASSERT_GT(idle, 0) << "cannot read /proc/self/statm";
  std::atomic<qint64> peak{idle};
  qint64 got = 0;
  const int fd = data.get();
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, kLargest)));
  ASSERT_TRUE(RunWhilePumping(
      [&] {
        qint64 nextSample = 0;
        got = DrainBlocking(fd, kLargest, 5000, [&](qint64 count) {
          if (count < nextSample) return;
          nextSample = count + 1024 * 1024;
          const qint64 rss = ResidentBytes();
          if (rss > peak) peak = rss;
        });
      },
      60000));
  EXPECT_EQ(got, kLargest);
  RecordProperty("resident_growth_bytes", std::to_string(peak - idle));
  EXPECT_LT(peak - idle, 16 * 1024 * 1024) << "resident set grew by " << (peak - idle) << " bytes";
  ExpectPingPong(control.get());
  EXPECT_EQ(TakeAvailable(data.get()), 0);
}

TEST_F(ServerEngineTest, DownloadToAReaderThatStopsGivesUpAndTheSessionGoesOn) {
  engine->SendStallLimitMs = 300;  // the limit, shortened for the test
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false));
  // Small buffers at both ends: far less than the block fits in them while nobody reads.
  int serverDataFd = -1;
  for (int i = 0; i < engine->Server->ClientCount(); ++i)
    if (engine->Server->Client(i)->Tag == 1) serverDataFd = engine->Server->Client(i)->HSocket();
  ASSERT_GE(serverDataFd, 0);
  const int sendBuffer = 16 * 1024;
  ::setsockopt(serverDataFd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  const int small = 4096;
  ::setsockopt(data.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  constexpr qint64 kBlock = TServerEventHandler::kMaxFillerBytes;
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, kBlock)));
  ASSERT_TRUE(SendAllPumping(control.get(), BuildPingRecord()));
  // The engine is blocked in the send until it gives up; only then is the ping answered. The
  // worker waits at most 5 s for the pong, so the full 11 s limit would fail here; an engine that
  // never gives up is released by shutting its sending side.
  QByteArray pong;
  const int controlFd = control.get();
  ASSERT_TRUE(RunWhilePumping(
      [&] {
        pong = RecvExactBlocking(controlFd, 32, 5000);
        if (pong.size() < 32) ::shutdown(serverDataFd, SHUT_WR);
      },
      20000));
  ASSERT_EQ(pong, PongBytes()) << "the engine did not give up on the reader";
  EXPECT_EQ(engine->Server->ClientCount(), 2);
  // Given up for good: what the reader finds when it reads again is less than the block.
  qint64 drained = 0;
  const int dataFd = data.get();
  ASSERT_TRUE(RunWhilePumping([&] { drained = DrainBlocking(dataFd, kBlock, 1000); }, 20000));
  EXPECT_GT(drained, 0);
  EXPECT_LT(drained, kBlock);
  EXPECT_EQ(engine->DataPeerAddr, QStringLiteral("127.0.0.1"));
}

}  // namespace
