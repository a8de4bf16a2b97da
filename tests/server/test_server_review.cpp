// Faults found in review: the window's port and family after start-up, and a control connection
// whose peer asks for answers but never reads them.
#include "server_fixture.h"

#include "common/datagram.h"

#include <sys/socket.h>

namespace {

TEST_F(ServerEngineTest, WindowEditsWithoutApplyMoveNeitherTheListenerNorTheUdpReceiver) {
  ASSERT_NO_FATAL_FAILURE(StartServer(false, /*debug=*/false));
  const std::string listening = std::to_string(port);
  // The user edits port and protocol but does not press Apply. The edited port is the test's
  // own too: an engine that wrongly moved there must not take another test's port.
  const TestPorts edited = ClaimServerPorts();
  ASSERT_TRUE(edited.Valid()) << edited.Error();
  view.port = edited.Port();
  view.ipv6 = true;

  // The last connection going rebuilds the UDP sockets.
  {
    RawFd controlConn = OpenControl();
    ASSERT_TRUE(controlConn.valid());
    RawFd dataConn = OpenData();
    ASSERT_TRUE(dataConn.valid());
  }
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));
  EXPECT_EQ(engine->UDPServer->State(), wsListening) << engine->ListeningText.toStdString();
  EXPECT_EQ(engine->UDPServer->GetXPort().toStdString(), listening);

  // A listener that stopped listening is replaced on the same port and family.
  engine->Server->Close();
  engine->IdleTimerTimer();
  ASSERT_EQ(engine->Server->State(), wsListening);
  EXPECT_EQ(engine->Server->GetXPort().toStdString(), listening);
  EXPECT_FALSE(engine->UseIPv6);

  // The next client's UDP upload reaches the receiver and is reported.
  RawFd controlConn = OpenControl();
  ASSERT_TRUE(controlConn.valid());
  RawFd dataConn = OpenData();
  ASSERT_TRUE(dataConn.valid());
  ASSERT_TRUE(SendAllPumping(controlConn.get(), BuildRequestRecord(cmdRequestTCP, 0)));
  ExpectPingPong(controlConn.get());
  RawFd udp = BoundUdp(false);
  ASSERT_TRUE(udp.valid()) << strerror(errno);
  QByteArray d = MakeRandomBuffer(kUdpUploadSizeIPv4);
  for (qint32 seq = 1; seq <= 10; ++seq) {
    WriteDatagramHeader(d.data(), 1, seq);
    ASSERT_TRUE(SendDatagram(udp.get(), false, port, d)) << strerror(errno);
  }
  const QByteArray report = RecvExactPumping(controlConn.get(), 32, 5000);
  ASSERT_EQ(report.size(), 32);
  EXPECT_EQ(report[0], char(msgUDPReport));
}

TEST_F(ServerEngineTest, PingsFromAPeerThatNeverReadsKeepTheSendQueueBounded) {
  StartServer(false, /*debug=*/true);
  RawFd controlConn = OpenControl();
  ASSERT_TRUE(controlConn.valid());
  // A fixed receive buffer (no autotuning to tens of MB): the pongs overflow into the send queue.
  const int rcvbuf = 256 * 1024;
  ::setsockopt(controlConn.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  TWSocketClient* served = engine->Server->Client(0);
  ASSERT_NE(served, nullptr);

  // 16 MB of pings, several times what the system buffers and the send queue may hold.
  const QByteArray pings = BuildPingRecord().repeated(1024);
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(SendAllPumping(controlConn.get(), pings)) << "after " << i << " chunks";
  ASSERT_TRUE(WaitUntil([&] { return view.log.endsWith(QStringLiteral("Request for pong\r\nSend failed #5\r\n")); }));
  EXPECT_LE(served->BufferedByteCount(), TWSocket::kMaxQueuedBytes);

  // What was queued arrives as whole pongs, and the session goes on.
  qsizetype pending = 0;
  ASSERT_TRUE(WaitUntil([&] {
    pending += TakeAvailable(controlConn.get());
    return served->BufferedByteCount() == 0;
  }, 10000));
  ASSERT_TRUE(WaitUntil([&] {
    pending += TakeAvailable(controlConn.get());
    return pending % 32 == 0;
  }));
  EXPECT_GT(pending, 0);
  ExpectPingPong(controlConn.get());
  EXPECT_EQ(engine->Server->ClientCount(), 1);
}

}  // namespace
