// A whole test session against the engine over loopback, step by step as a client drives it.
#include "server_fixture.h"

#include "common/clocks.h"
#include "common/datagram.h"
#include "common/rates.h"

#include <QTimer>
#include <cmath>
#include <cstring>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

struct UdpReport {
  bool ok = false;
  double loss = -1;
  double mbps = -1;
};

class ServerSessionTest : public ServerEngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    StartServer(GetParam(), /*debug=*/true);
  }

  int ClassByteOnListener() const {
    int value = -1;
    socklen_t len = sizeof value;
    const int fd = engine->Server->HSocket();
    if (GetParam())
      ::getsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, &len);
    else
      ::getsockopt(fd, IPPROTO_IP, IP_TOS, &value, &len);
    return value;
  }

  // Uploads one batch with the given sequence numbers; returns the server's report.
  UdpReport UploadBatch(int udpFd, quint8 batch, const std::vector<qint32>& seqs, int controlFd) {
    const int size = GetParam() ? kUdpUploadSizeIPv6 : kUdpUploadSizeIPv4;
    QByteArray d = MakeRandomBuffer(size);
    int sentSinceRead = 0;
    for (qint32 seq : seqs) {
      WriteDatagramHeader(d.data(), batch, seq);
      EXPECT_TRUE(SendDatagram(udpFd, GetParam(), port, d)) << strerror(errno);
      if (++sentSinceRead == 10) {  // let the engine read, so no datagram is dropped by the system
        QCoreApplication::processEvents();
        sentSinceRead = 0;
      }
    }
    const QByteArray rec = RecvExactPumping(controlFd, 32, 5000);
    UdpReport r;
    if (rec.size() != 32 || rec[0] != char(msgUDPReport)) return r;
    EXPECT_EQ(rec.mid(17), QByteArray(15, '\0'));
    r.ok = true;
    r.loss = ReadDoubleLE(rec.constData() + 1);
    r.mbps = ReadDoubleLE(rec.constData() + 9);
    return r;
  }

  // Requests a download to udpFd and collects it until the engine ends the stream.
  std::vector<ReceivedDatagram> Download(int udpFd, int controlFd) {
    std::vector<ReceivedDatagram> got;
    const qsizetype logBefore = view.log.count(QStringLiteral("Done streaming"));
    EXPECT_TRUE(SendAllPumping(controlFd, BuildRequestRecord(cmdRequestUDP, LocalPortOf(udpFd))));
    EXPECT_TRUE(WaitUntil(
        [&] {
          TakeDatagrams(udpFd, got);
          return view.log.count(QStringLiteral("Done streaming")) > logBefore;
        },
        5000));
    TakeDatagrams(udpFd, got);
    return got;
  }
};

TEST_P(ServerSessionTest, WholeSessionOverLoopback) {
  const bool ipv6 = GetParam();
  const QString peer = QString::fromLatin1(LoopbackText(ipv6));

  // QoS command: class on the listener, version reply, status line.
  control = OpenControl(/*qos=*/4);
  ASSERT_TRUE(control.valid());
  EXPECT_EQ(ClassByteOnListener(), 0xA0);
  EXPECT_EQ(engine->QoSIndex, 4);
  EXPECT_EQ(engine->StatusText,
            QStringLiteral("Client connection from ") + peer + QStringLiteral(". Performing tests."));
  EXPECT_TRUE(view.log.contains(QStringLiteral("Request to set QoS. Sending ver info\r\nSet QoS to 4\r\n")));

  // TCP upload: one report with a plausible rate after exactly N bytes.
  data = OpenData();
  ASSERT_TRUE(data.valid());
  ASSERT_TRUE(SendAllPumping(data.get(), UploadBlock(1'500'000)));
  const QByteArray tcpReport = RecvExactPumping(control.get(), 32);
  ASSERT_EQ(tcpReport.size(), 32);
  EXPECT_EQ(tcpReport[0], char(msgTCPReport));
  EXPECT_EQ(tcpReport.mid(9), QByteArray(23, '\0'));
  const double tcpMbps = ReadDoubleLE(tcpReport.constData() + 1);
  EXPECT_TRUE(std::isfinite(tcpMbps) && tcpMbps > 0) << tcpMbps;
  EXPECT_TRUE(view.log.contains(QStringLiteral(" Mbps, 1500000\r\n"))) << view.log.toStdString();
  EXPECT_EQ(engine->ReceivedTCPBytes, 0);
  EXPECT_EQ(engine->ExpectedTCPBytes, 0);

  // TCP download: exactly n bytes, then nothing more.
  constexpr qint64 kDownload = 1'234'567;
  qint64 downloaded = 0;
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, kDownload)));
  const int dataFd = data.get();
  ASSERT_TRUE(RunWhilePumping([&] { downloaded = DrainBlocking(dataFd, kDownload, 5000); }, 20000));
  EXPECT_EQ(downloaded, kDownload);
  ExpectPingPong(control.get());
  EXPECT_EQ(TakeAvailable(data.get()), 0);
  EXPECT_EQ(engine->DataPeerAddr, peer);

  // UDP upload: 80 sequence numbers, 10 of them missing.
  RawFd udp = BoundUdp(ipv6);
  ASSERT_TRUE(udp.valid()) << strerror(errno);
  std::vector<qint32> seqs;
  for (qint32 s = 1; s <= 80; ++s)
    if (s % 8 != 4) seqs.push_back(s);
  ASSERT_EQ(seqs.size(), 70u);
  const UdpReport report = UploadBatch(udp.get(), 1, seqs, control.get());
  ASSERT_TRUE(report.ok);
  EXPECT_DOUBLE_EQ(report.loss, 0.125);
  EXPECT_TRUE(std::isfinite(report.mbps) && report.mbps > 0) << report.mbps;
  EXPECT_EQ(engine->UDPPacketsReceived, 70);

  // UDP download: from P + 1, in the size the measured rate selects, batch 1 then batch 2.
  const int expectedSize = ServerDownloadDatagramSize(report.mbps, ipv6);
  for (quint8 batch : {quint8(1), quint8(2)}) {
    const std::vector<ReceivedDatagram> got = Download(udp.get(), control.get());
    ASSERT_FALSE(got.empty());
    qint32 lastSeq = 0;
    for (const ReceivedDatagram& d : got) {
      ASSERT_EQ(d.bytes.size(), expectedSize);
      EXPECT_EQ(d.sourcePort, port + 1);
      quint8 b = 0;
      qint32 seq = 0;
      ASSERT_TRUE(ReadDatagramHeader(d.bytes.constData(), d.bytes.size(), b, seq));
      EXPECT_EQ(b, batch);
      EXPECT_GT(seq, lastSeq);
      lastSeq = seq;
    }
    EXPECT_EQ(engine->UDPSender->State(), wsClosed);
  }

  // Round-trip time: three pings, three pongs.
  for (int i = 0; i < 3; ++i) ExpectPingPong(control.get());

  // The client leaves: status line, fresh UDP sockets.
  TWSocket* oldReceiver = engine->UDPServer;
  control.reset();
  data.reset();
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));
  EXPECT_EQ(engine->StatusText, QStringLiteral("Client disconnected"));
  EXPECT_NE(engine->UDPServer, oldReceiver);
  EXPECT_EQ(engine->UDPServer->State(), wsListening);
}

TEST_P(ServerSessionTest, BlocksThatArriveInOneChunkGetAPositiveRate) {
  // A block that comes in one chunk is timed from that chunk's first bytes to its whole arrival,
  // which may be the same instant: the rate must still be a positive number, every time, and the
  // end never before the start (a time <= 0 counts as 0.1 ms, so the rate alone would not show a
  // reversed pair). Each block is one write, on a new data connection after its marker and on a
  // running one.
  control = OpenControl();
  ASSERT_TRUE(control.valid());
  auto reportedRate = [&]() -> double {
    const QByteArray rec = RecvExactPumping(control.get(), 32);
    if (rec.size() != 32 || rec[0] != char(msgTCPReport)) return std::nan("");
    return ReadDoubleLE(rec.constData() + 1);
  };
  for (int i = 0; i < 40; ++i) {
    RawFd fresh = ConnectTcp(GetParam(), port);
    ASSERT_TRUE(fresh.valid()) << strerror(errno);
    ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 2; }));
    const qint32 size = 1000 + 97 * i;
    ASSERT_TRUE(SendAllPumping(fresh.get(), DataConnectionMarker() + UploadBlock(size)));
    const double mbps = reportedRate();
    EXPECT_TRUE(std::isfinite(mbps) && mbps > 0) << "new connection, block " << i << " of " << size << ": " << mbps;
    EXPECT_GE(engine->MeasureEndTicks, engine->MeasureStartTicks) << "new connection, block " << i << ": ends before it starts";
    fresh.reset();
    ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 1; }));
  }
  EXPECT_EQ(view.log.count(QStringLiteral("All in one")), 40) << "a block did not come in one chunk";

  data = OpenData();
  ASSERT_TRUE(data.valid());
  for (int i = 0; i < 200; ++i) {
    const qint32 size = 1000 + 37 * i;
    ASSERT_TRUE(SendAllPumping(data.get(), UploadBlock(size)));
    const double mbps = reportedRate();
    EXPECT_TRUE(std::isfinite(mbps) && mbps > 0) << "block " << i << " of " << size << ": " << mbps;
    EXPECT_GE(engine->MeasureEndTicks, engine->MeasureStartTicks) << "block " << i << ": ends before it starts";
  }
}

INSTANTIATE_TEST_SUITE_P(Family, ServerSessionTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "IPv6" : "IPv4"; });

// How an upload block is cut into chunks must not change the one report it gets.
struct ChunkCase {
  const char* name;
  std::vector<int> cuts;  // chunk boundaries after the marker, in bytes of the block
  bool allInOne;
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class UploadChunkingTest : public ServerEngineTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(UploadChunkingTest, OneReportAfterExactlyNBytes) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true, DataLink::kConnected));
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 2; }));

  constexpr qint32 kBlock = 1000;
  const QByteArray block = UploadBlock(kBlock);
  // Each piece goes out whole and is read by the engine before the next is sent.
  QByteArray piece = DataConnectionMarker();
  int from = 0;
  qint64 counted = 0;
  for (int cut : GetParam().cuts) {
    piece += block.mid(from, cut - from);
    counted += cut - from;
    ASSERT_TRUE(SendAllPumping(data.get(), piece));
    ASSERT_TRUE(WaitUntil([&] { return engine->Server->Client(1)->Tag == 1 && engine->ReceivedTCPBytes == counted; }));
    EXPECT_EQ(engine->ExpectedTCPBytes, counted >= 4 ? kBlock : 0);
    piece.clear();
    from = cut;
  }
  piece += block.mid(from);
  ASSERT_TRUE(SendAllPumping(data.get(), piece));

  const QByteArray rec = RecvExactPumping(control.get(), 32);
  ASSERT_EQ(rec.size(), 32);
  EXPECT_EQ(rec[0], char(msgTCPReport));
  EXPECT_EQ(view.log.contains(QStringLiteral("All in one")), GetParam().allInOne);
  EXPECT_EQ(view.log.count(QStringLiteral("TCP Upstream took us ")), 1);
  ExpectPingPong(control.get());  // and no second report
}

INSTANTIATE_TEST_SUITE_P(Chunks, UploadChunkingTest,
                         ::testing::Values(ChunkCase{"MarkerSizeAndBlockTogether", {}, true},
                                           ChunkCase{"MarkerAlone", {0}, false},
                                           ChunkCase{"SizeFieldSplitOneThree", {1, 4}, false},
                                           ChunkCase{"SizeFieldSplitTwoTwo", {2, 600}, false}),
                         [](const auto& p) { return p.param.name; });

// n bytes whose first four, read as a size field, ask for far more than follows.
QByteArray UploadText(int n) { return QByteArray("this is not an upload block at all; ").repeated(n / 36 + 1).left(n); }

QByteArray SizedBlock(int length, qint32 sizeField) {
  QByteArray block = MakeRandomBuffer(length);
  WriteInt32LE(block.data(), sizeField);
  return block;
}

// What comes after the marker on a new data connection, and what the engine makes of it.
struct SplitCase {
  const char* name;
  QByteArray (*payload)();
  int reports;
  qint64 counted;   // ReceivedTCPBytes afterwards
  int headerBytes;  // TCPHeaderBuf afterwards
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class UploadSplitTest : public ServerEngineTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(UploadSplitTest, EveryCutOfTheStreamCountsAndReportsAlike) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true, DataLink::kNone));
  int reports = 0;
  view.onAppend = [&](const QString& line) { reports += line.startsWith(QStringLiteral("TCP Upstream took us ")); };

  const QByteArray stream = DataConnectionMarker() + GetParam().payload();
  QStringList wrong;  // one line per cut that ends otherwise
  for (int cut = 1; cut <= stream.size(); ++cut) {  // the last one leaves it whole
    data = ConnectTcp(false, port);
    ASSERT_TRUE(data.valid()) << strerror(errno);
    ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 2; }));
    const int serverSide = engine->Server->Client(1)->HSocket();
    reports = 0;
    // Each piece is one read of the engine: it takes the first before the second is sent.
    for (const QByteArray& piece : {stream.left(cut), stream.mid(cut)}) {
      if (piece.isEmpty()) continue;
      ASSERT_EQ(::send(data.get(), piece.constData(), size_t(piece.size()), MSG_NOSIGNAL), piece.size());
      ASSERT_TRUE(WaitTakenOff(serverSide)) << "cut " << cut;
    }
    ASSERT_EQ(RecvExactPumping(control.get(), 32 * reports).size(), 32 * reports) << "cut " << cut;
    if (engine->Server->Client(1)->Tag != 1 || reports != GetParam().reports ||
        engine->ReceivedTCPBytes != GetParam().counted || engine->TCPHeaderBuf.size() != GetParam().headerBytes)
      wrong << QStringLiteral("cut %1: tag %2, %3 reports, %4 bytes, header %5")
                   .arg(cut)
                   .arg(engine->Server->Client(1)->Tag)
                   .arg(reports)
                   .arg(engine->ReceivedTCPBytes)
                   .arg(engine->TCPHeaderBuf.size());
    data.reset();
    ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 1; }));
    view.log.clear();
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " of " << stream.size() << " cuts:\n"
                               << wrong.join(QLatin1Char('\n')).toStdString();
  ExpectPingPong(control.get());  // every report was read above: nothing else came
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, UploadSplitTest,
    ::testing::Values(SplitCase{"Text", [] { return UploadText(1000); }, 0, 1000, 4},
                      SplitCase{"WholeBlock", [] { return SizedBlock(1000, 1000); }, 1, 0, 0},
                      SplitCase{"BlockThenText", [] { return SizedBlock(100, 100) + UploadText(50); }, 1, 50, 4},
                      SplitCase{"TwoBlocks", [] { return SizedBlock(100, 100) + SizedBlock(60, 60); }, 2, 0, 0},
                      SplitCase{"NegativeSizeField", [] { return SizedBlock(300, -5); }, 0, 300, 4},
                      SplitCase{"ZeroSizeField", [] { return SizedBlock(300, 0); }, 0, 300, 4},
                      SplitCase{"SizeFieldBelowItsOwnSize", [] { return SizedBlock(60, 2); }, 0, 60, 4}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerEngineTest, UploadClockRunsOverWhatCameAfterTheFirstChunk) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/false));
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 2; }));
  const int serverSide = engine->Server->Client(1)->HSocket();

  // The first half of the block waits in the system before the engine sees any event, as it
  // does when the server is woken late or a shaper lets a burst through: those bytes came in
  // before the clock could start and must not count.
  constexpr qint32 kBlock = 40000;
  constexpr qint32 kLead = kBlock / 2;
  const QByteArray block = UploadBlock(kBlock);
  ASSERT_EQ(::send(data.get(), block.constData(), kLead, MSG_NOSIGNAL), kLead);
  ASSERT_TRUE(WaitQueued(serverSide, kLead));
  const qint64 thereAt = GetTicks();
  ASSERT_TRUE(WaitUntil([&] { return engine->ExpectedTCPBytes == kBlock; }));
  EXPECT_LE(engine->MeasureStartTicks, thereAt) << "the clock started after the first chunk had arrived";
  EXPECT_EQ(engine->LeadTCPBytes, kLead);

  // It stops when the last bytes were there, however late the engine reads them.
  ASSERT_TRUE(SendAllPumping(data.get(), block.mid(kLead, kBlock - kLead - 1000)));
  ASSERT_TRUE(WaitUntil([&] { return engine->ReceivedTCPBytes == kBlock - 1000; }));
  ASSERT_EQ(::send(data.get(), block.constData() + kBlock - 1000, 1000, MSG_NOSIGNAL), 1000);
  ASSERT_TRUE(WaitQueued(serverSide, 1000));
  const qint64 lastThereAt = GetTicks();
  const QByteArray rec = RecvExactPumping(control.get(), 32);
  ASSERT_EQ(rec.size(), 32);
  EXPECT_EQ(rec[0], char(msgTCPReport));
  EXPECT_LE(engine->MeasureEndTicks, lastThereAt) << "the clock stopped after the last bytes had arrived";

  double reported = 0;
  std::memcpy(&reported, rec.constData() + 1, sizeof reported);
  const double ms = MillisecondsBetweenTicks(engine->MeasureStartTicks, engine->MeasureEndTicks, engine->TicksPerSecond);
  EXPECT_DOUBLE_EQ(reported, MbpsFrom(kBlock - kLead, ms)) << "the rate counts only the bytes after the first chunk";
}

TEST_F(ServerEngineTest, UploadWithNoControlConnectionLeftIsNotReportedOnTheDataConnection) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
  control.reset();
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 1; }));

  for (int block = 1; block <= 2; ++block) {
    ASSERT_TRUE(SendAllPumping(data.get(), UploadBlock(10000)));
    ASSERT_TRUE(WaitUntil([&] { return view.log.count(QStringLiteral("TCP Upstream took us ")) == block; }))
        << view.log.toStdString();
    EXPECT_EQ(view.log.count(QStringLiteral(" Mbps, 10000\r\nSocket not found #1\r\n")), block) << view.log.toStdString();
    // A report sent all the same would be on its way by now.
    EXPECT_FALSE(WaitUntil([&] { return TakeAvailable(data.get()) > 0; }, 300)) << "the report went onto the data connection";
    EXPECT_EQ(engine->ReceivedTCPBytes, 0);
  }
  EXPECT_EQ(engine->Server->ClientCount(), 1);
}

TEST_F(ServerEngineTest, RecordsAreCutFromTheStreamWhateverTheChunks) {
  StartServer(false, /*debug=*/true);
  RawFd fd = ConnectTcp(false, port);
  ASSERT_TRUE(fd.valid());

  // QoS and a ping in one chunk: both answered, in order.
  ASSERT_TRUE(SendAllPumping(fd.get(), BuildRequestRecord(cmdSetQoS, 0) + BuildPingRecord()));
  EXPECT_EQ(RecvExactPumping(fd.get(), 64), VersionBytes() + PongBytes());

  // 33 bytes: one record now, the 33rd byte waits for the rest of its record.
  const QByteArray two = BuildPingRecord() + BuildPingRecord();
  ASSERT_TRUE(SendAllPumping(fd.get(), two.left(33)));
  EXPECT_EQ(RecvExactPumping(fd.get(), 32), PongBytes());
  EXPECT_EQ(view.log.count(QStringLiteral("Request for pong")), 2);
  ASSERT_TRUE(SendAllPumping(fd.get(), two.mid(33)));
  EXPECT_EQ(RecvExactPumping(fd.get(), 32), PongBytes());

  // Codes outside 1..4 are ignored.
  QByteArray unknown(32, '\0');
  unknown[0] = char(msgPong);
  ASSERT_TRUE(SendAllPumping(fd.get(), unknown));
  ExpectPingPong(fd.get());
}

TEST_F(ServerEngineTest, DownloadWithoutDataConnectionSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true, DataLink::kNone));
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 100000)));
  ExpectPingPong(control.get());
  EXPECT_TRUE(view.log.contains(QStringLiteral("Request to send TCP. Chunk size: 100000\r\n")));
  EXPECT_TRUE(engine->DataPeerAddr.isEmpty());
}

TEST_F(ServerEngineTest, DataConnectionAcceptedBeforeControlIsFound) {
  StartServer(false, /*debug=*/false);
  // Data first, then control: the entry just before the control connection is used.
  data = OpenData();
  ASSERT_TRUE(data.valid());
  control = OpenControl();
  ASSERT_TRUE(control.valid());
  qint64 got = 0;
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 70000)));
  const int dataFd = data.get();
  ASSERT_TRUE(RunWhilePumping([&] { got = DrainBlocking(dataFd, 70000, 5000); }, 20000));
  EXPECT_EQ(got, 70000);
}

// Datagrams count only while the receiver is armed; short ones never; batch 0 opens a window
// only after 255.
TEST_F(ServerEngineTest, UdpReceiverCountsOnlyArmedWholeDatagramsOfNewBatches) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
  RawFd udp = BoundUdp(false);
  ASSERT_TRUE(udp.valid());
  QByteArray d = MakeRandomBuffer(100);
  // Sends one datagram and lets the engine take it off the socket.
  auto deliver = [&](quint8 batch, qint32 seq, int size = 100) {
    WriteDatagramHeader(d.data(), batch, seq);
    ASSERT_TRUE(SendDatagram(udp.get(), false, port, d.left(size))) << strerror(errno);
    ASSERT_TRUE(WaitTakenOff(engine->UDPServer->HSocket()));
  };
  auto report = [&] {
    const QByteArray rec = RecvExactPumping(control.get(), 32, 5000);
    return rec.size() == 32 && rec[0] == char(msgUDPReport) ? ReadDoubleLE(rec.constData() + 1) : -1.0;
  };

  deliver(1, 1);  // accepted connections disarmed the receiver
  EXPECT_FALSE(engine->UDPTimer->isActive());
  EXPECT_EQ(engine->UDPLastBatch, 0);

  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 0)));
  ExpectPingPong(control.get());
  deliver(1, 1, 4);  // too short
  EXPECT_EQ(engine->UDPLastBatch, 0);
  deliver(0, 1);  // 0 after 0 is not a new batch: counted, no window
  EXPECT_FALSE(engine->UDPTimer->isActive());
  EXPECT_EQ(engine->UDPPacketsReceived, 1);

  deliver(255, 5);
  EXPECT_TRUE(engine->UDPTimer->isActive());
  deliver(3, 2);  // an older batch: counted into this one
  EXPECT_DOUBLE_EQ(report(), (5.0 - 2.0) / 5.0);
  deliver(0, 4);  // 0 after 255 opens the next window
  EXPECT_EQ(engine->UDPLastBatch, 0);
  EXPECT_DOUBLE_EQ(report(), (4.0 - 1.0) / 4.0);
  EXPECT_EQ(view.log.count(QStringLiteral("UDP Upstream took us ")), 2);
}

}  // namespace
