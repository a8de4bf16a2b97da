// The engine where events run inside its own handlers (the pause after a UDP window) and where
// one connection's transfers could leak into the next attempt.
#include "scripted_session.h"
#include "support/wait_until.h"

#include "common/clocks.h"
#include "common/control_record.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <string>

namespace {

class TReviewClient : public TTestClient {
 public:
  using TTestClient::TTestClient;
  using TClientEventHandler::UDPDownStartMs;
};

class ClientReview : public ::testing::Test, protected ScriptedSession<TReviewClient> {
 protected:
  void SetUp() override {
    const std::string error = Start();
    ASSERT_TRUE(error.empty()) << error;
  }

  TReviewClient& e() { return *engine; }

  // A UDP download window that has counted ten datagrams and is due to close.
  void WindowDueToClose() {
    e().TestState = 8;
    e().UDPDownBytes = 10 * 1300;
    e().UDPDownCount = 10;
    e().UDPDownMaxSeq = 10;
    e().UDPDownStartMs = GetMilliseconds() - 500;  // unsigned: right across a wrap too
  }
};

TEST_F(ClientReview, ConnectDuringThePauseAfterAUDPWindowStartsTheNewCycleWithTCP) {
  e().UDPPauseMs = 400;
  WindowDueToClose();
  // The user disconnects and connects again while the pause processes events; the driver's
  // ticks in the pause start the new connection.
  QTimer::singleShot(0, engine.get(), [this] {
    e().DisconnectClick();
    e().ConnectClick();
  });
  e().UDPTimerTimer();
  ASSERT_TRUE(view.Logged(QStringLiteral("UDP timer"))) << Log();
  EXPECT_NE(e().TestState, 9) << "the end of the pause overwrote the restarted cycle";

  // The new connection's cycle begins with the TCP upload (no report comes), not with pings.
  ASSERT_TRUE(WaitUntil([&] { return server.UploadsCompleted() == 1 && e().TestState == 2; })) << Log();
  EXPECT_EQ(server.CountRecords(cmdPing), 0);
}

TEST_F(ClientReview, ADownloadLeftHalfWayDoesNotSpareTheNextFirstSegment) {
  // What a connection that ended during a download after leaving out its first segment leaves.
  e().FirstSegmentDiscounted = true;
  server.SetTcpReportRate(24.0);
  e().ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return e().TestState == 4 && server.CountRecords(cmdRequestTCP) == 1; })) << Log();

  // A first segment below 20 % of the block is left out of the measurement.
  server.SendData(QByteArray(1000, 'd'));
  ASSERT_TRUE(WaitUntil([&] { return e().DownChunkSize != 1500000 || e().DownBytesReceived != 0; })) << Log();
  EXPECT_EQ(e().DownChunkSize, 1499000);
  EXPECT_EQ(e().DownBytesReceived, 0);
  EXPECT_TRUE(e().FirstSegmentDiscounted);
}

TEST_F(ClientReview, AUDPWindowLeftOpenDoesNotRecordIntoTheNextConnection) {
  WindowDueToClose();
  e().UDPTimer.start();
  e().ConnectClick();
  e().Timer1Timer();  // clears the record and makes the attempt
  EXPECT_FALSE(e().UDPTimer.isActive());
  // The set-up takes more than 200 ms: a window still running would close meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return e().GetResults().Status == 4; })) << Log();
  EXPECT_FALSE(view.Logged(QStringLiteral("UDP timer"))) << Log();
  EXPECT_EQ(e().GetResults().UDPDownCount, 0);
  EXPECT_NE(e().TestState, 9);
}

TEST_F(ClientReview, EveryConnectionStartsFromTheStartBlockSizesAndBatchNumber) {
  // A first connection moves both block sizes and the download batch number away from their
  // start values.
  server.SetTcpReportRate(100.0);  // 5,000,000-byte uploads next
  server.SetServeDownloads(true);
  e().ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return e().TestState == 6; }, 20000)) << Log();
  server.SendControl(BuildUDPReportRecord(0.0, 40.0));
  ASSERT_TRUE(WaitUntil([&] { return e().TestState == 8; }, 20000)) << Log();
  server.SendDatagrams(e().UDPLocalPort.toInt(), Burst(9, 1, 10, 1300));
  ASSERT_TRUE(WaitUntil([&] { return e().GetResults().UDPDownCount == 1; }, 20000)) << Log();
  e().DisconnectClick();
  ASSERT_EQ(e().UpChunkSize, 5000000);
  ASSERT_NE(e().DownChunkSize, 1500000);
  ASSERT_EQ(int(e().LastUDPDownBurstId), 9);

  // The next attempt starts from 1,500,000 bytes each way and batch number 0.
  e().ConnectClick();
  clock.AdvanceMs(3000);
  e().Timer1Timer();
  EXPECT_EQ(e().UpChunkSize, 1500000);
  EXPECT_EQ(e().DownChunkSize, 1500000);
  EXPECT_EQ(int(e().LastUDPDownBurstId), 0);
  EXPECT_TRUE(e().StopUDPStreaming);

  // And so does what goes over the second connection: the upload block, the size asked for, and
  // a burst numbered 1 that opens a window (batch 9 would still hold it off).
  ASSERT_TRUE(WaitUntil([&] { return server.UploadsCompleted() == 2; }, 20000)) << Log();
  EXPECT_EQ(server.LastUploadSize(), 1500000);
  ASSERT_TRUE(WaitUntil([&] { return server.CountRecords(cmdRequestTCP) == 2; }, 20000)) << Log();
  EXPECT_EQ(ParseRecordNumber(server.LastRecord(cmdRequestTCP)->constData()), 1500000);
  ASSERT_TRUE(WaitUntil([&] { return e().TestState == 6; }, 20000)) << Log();
  server.SendControl(BuildUDPReportRecord(0.0, 40.0));
  ASSERT_TRUE(WaitUntil([&] { return e().TestState == 8; }, 20000)) << Log();
  server.SendDatagrams(e().UDPLocalPort.toInt(), Burst(1, 1, 10, 1300));
  EXPECT_TRUE(WaitUntil([&] { return e().GetResults().UDPDownCount == 1; }, 20000)) << "no window opened\n" << Log();
}

}  // namespace
