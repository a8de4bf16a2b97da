// The engine where events run inside its own handlers (the pause after a UDP window) and where
// one connection's transfers could leak into the next attempt.
#include "client_test_support.h"
#include "fake_server.h"
#include "support/wait_until.h"

#include "common/clocks.h"
#include "common/control_record.h"
#include "common/datetime.h"

#include <QDateTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class TReviewClient : public TTestClient {
 public:
  using TTestClient::TTestClient;
  using TClientEventHandler::UDPDownStartMs;
};

class ClientReview : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    server.SetVersionReply(BuildVersionInfoRecord());
    view.Address = QString::fromLatin1(server.Loopback());
    view.Port = server.Port();
    engine = std::make_unique<TReviewClient>(view, &clock);
    engine->SetDebugMode(true);
    engine->RouteCheck = [](const QString&) { return false; };
    engine->QoSSetter = [](int, int, bool) { return true; };
    engine->UDPPauseMs = 20;
  }

  TReviewClient& e() { return *engine; }
  std::string Log() const { return view.Texts().join(QLatin1Char('\n')).toStdString(); }

  // A UDP download window that has counted ten datagrams and is due to close.
  void WindowDueToClose() {
    e().TestState = 8;
    e().UDPDownBytes = 10 * 1300;
    e().UDPDownCount = 10;
    e().UDPDownMaxSeq = 10;
    e().UDPDownStartMs = GetMilliseconds() - 500;  // unsigned: right across a wrap too
  }

  FakeServer server;
  FakeClientView view;
  ManualWallClock clock{DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0, 0)))};
  std::unique_ptr<TReviewClient> engine;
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

}  // namespace
