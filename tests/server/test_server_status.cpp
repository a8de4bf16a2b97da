// Housekeeping: start of listening at the third tick, the status display with and without the
// debug switch, listen failures, the inactivity time-out and the listener watch.
#include "server_fixture.h"

namespace {

// The second member splits the entries by family. The IPv4 display lists the false ones and the
// IPv6 display the true ones, each newest first, as the DisplayCase rows expect.
QList<TLocalAddress> SampleAddresses() {
  return {{"192.0.2.7", false}, {"fe80::1%eth0", true}, {"198.51.100.2", false}, {"2001:db8::5", true}};
}

// The first line of every listening display, with the port the engine actually bound.
QString Heading(quint16 port) {
  return QStringLiteral("Listening on port %1 at the following IP addresses:\r\n").arg(port);
}

// Ticks without the automatic start of StartServer.
class ListenerTest : public ServerEngineTest {
 protected:
  // ASSERT_NO_FATAL_FAILURE stops the test if preparing the server fails. The fixed address source
  // then keeps the expected display independent of this machine's interfaces.
  void Prepare(bool ipv6, bool debug) {
    ASSERT_NO_FATAL_FAILURE(PrepareServer(ipv6, debug));
    engine->SetAddressSource(SampleAddresses);
  }
  // Drives the engine by calling its idle-timer handler directly, so each call is exactly one
  // housekeeping pass with no waiting on a real timer.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) engine->IdleTimerTimer();
  }
};

struct DisplayCase {
  const char* name;
  bool ipv6;
  const char* addressLines;  // newest first, zone ids stripped
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class StatusDisplayTest : public ListenerTest, public ::testing::WithParamInterface<DisplayCase> {
 protected:
  // Skipping here ends the row before its body prepares any server on a family the machine lacks.
  void SetUp() override {
    if (GetParam().ipv6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  }
};

TEST_P(StatusDisplayTest, ShowsWhereItListensThenTheSession) {
  Prepare(GetParam().ipv6, /*debug=*/false);
  // The first two passes must neither listen nor write anything; listening starts only on the
  // third.
  Ticks(2);
  EXPECT_NE(engine->Server->State(), wsListening);
  EXPECT_TRUE(view.log.isEmpty());

  Ticks(1);
  ASSERT_EQ(engine->Server->State(), wsListening);
  EXPECT_EQ(engine->UDPServer->State(), wsListening);
  const QString listening =
      Heading(port) + QString::fromLatin1(GetParam().addressLines) + QStringLiteral("Press F1 for help.\r\n");
  EXPECT_EQ(view.log, listening);

  // The connection is only shown after the next pass, so one tick follows the connect.
  control = OpenControl();
  ASSERT_TRUE(control.valid());
  Ticks(1);
  EXPECT_EQ(view.log, listening + QStringLiteral("Client connection from ") + LoopbackText(GetParam().ipv6) +
                          QStringLiteral(". Performing tests."));

  control.reset();
  // The server sees the client's close asynchronously, so the test waits for the count to reach
  // zero before ticking.
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));
  // The set count is taken before the two ticks, so the check below counts only the writes those
  // ticks made.
  const int sets = view.setCount;
  Ticks(2);
  EXPECT_EQ(view.log, listening + QStringLiteral("Client disconnected"));
  EXPECT_EQ(view.setCount, sets + 1);  // written only when it changed
}

INSTANTIATE_TEST_SUITE_P(Family, StatusDisplayTest,
                         ::testing::Values(DisplayCase{"IPv4", false, "198.51.100.2\r\n192.0.2.7\r\n"},
                                           DisplayCase{"IPv6", true, "2001:db8::5\r\nfe80::1\r\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// In debug mode the log ends the address list with a blank line instead of the help line.
// ListeningText still keeps the help version. Session events are appended as log lines, and the
// status is never set.
TEST_F(ListenerTest, DebugModeShowsTheLogInsteadOfTheStatus) {
  Prepare(false, /*debug=*/true);
  Ticks(3);
  ASSERT_EQ(engine->Server->State(), wsListening);
  const QString logged = Heading(port) + QStringLiteral("198.51.100.2\r\n192.0.2.7\r\n\r\n");
  EXPECT_EQ(view.log, logged);
  EXPECT_EQ(engine->ListeningText,
            Heading(port) + QStringLiteral("198.51.100.2\r\n192.0.2.7\r\nPress F1 for help.\r\n"));

  control = OpenControl();
  ASSERT_TRUE(control.valid());
  Ticks(1);
  EXPECT_EQ(view.log, logged + QStringLiteral("A client connected. Client count=1\r\nRCV Event, tag=0\r\n"
                                              "Request to set QoS. Sending ver info\r\nSet QoS to 0\r\n"));
  EXPECT_EQ(view.setCount, 0);
}

// An empty address source leaves the heading directly followed by the help line.
TEST_F(ListenerTest, OnlyLoopbackAddressesLeaveTheListEmpty) {
  Prepare(false, false);
  engine->SetAddressSource([] { return QList<TLocalAddress>{}; });
  Ticks(3);
  EXPECT_EQ(view.log, Heading(port) + QStringLiteral("Press F1 for help.\r\n"));
}

// Uses the machine's real addresses, so only their shape is checked, not their values.
TEST_F(ListenerTest, SystemAddressListHasNoLoopbackAndNoZoneIds) {
  Prepare(false, false);
  engine->SetAddressSource(SystemLocalAddresses);
  Ticks(3);
  ASSERT_TRUE(view.log.startsWith(Heading(port)));
  ASSERT_TRUE(view.log.endsWith(QStringLiteral("Press F1 for help.\r\n")));
  const QStringList lines = view.log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // lines[0] is the heading and the last line is the help text, so only the address lines between
  // them are checked.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_NE(lines[i], QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(lines[i].contains(QLatin1Char('%'))) << lines[i].toStdString();
    EXPECT_FALSE(lines[i].contains(QLatin1Char(':'))) << "an IPv6 address in the IPv4 list: " << lines[i].toStdString();
  }
}

// The port set through SetCmdLinePort is used by both the TCP and UDP listeners, even though the
// view's box holds 1.
TEST_F(ListenerTest, CommandLinePortReplacesThePortBox) {
  Prepare(false, false);
  view.port = 1;  // what the box shows; the command line wins
  engine->SetCmdLinePort(port);
  Ticks(3);
  ASSERT_EQ(engine->Server->State(), wsListening);
  EXPECT_EQ(engine->Server->GetXPort(), QString::number(port));
  EXPECT_EQ(engine->UDPServer->GetXPort(), QString::number(port));
  EXPECT_TRUE(view.log.startsWith(Heading(port)));
}

// udp picks which kind of socket holds the port. secondLine is the expected second line of the
// failure text; the UDP one starts with a space.
struct TakenCase {
  const char* name;
  bool udp;
  const char* secondLine;
};
void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class PortTakenTest : public ListenerTest, public ::testing::WithParamInterface<TakenCase> {};

// The third pass fails to listen and sets ListenFailed without writing anything. The fourth pass
// shows the failure. Four further passes change nothing.
TEST_P(PortTakenTest, FailureTextAndNoRetry) {
  Prepare(false, false);
  // The other socket holds the port until the test ends, so every listen attempt by the engine
  // finds it taken.
  RawFd other = OccupyPort(false, port, GetParam().udp);
  ASSERT_TRUE(other.valid()) << strerror(errno);
  Ticks(3);
  EXPECT_TRUE(engine->ListenFailed);
  EXPECT_TRUE(view.log.isEmpty());  // that pass ended before the display
  Ticks(1);
  const QString failure = QStringLiteral("Failed to listen on port %1\r\n").arg(port) + GetParam().secondLine;
  EXPECT_EQ(view.log, failure);

  // The pointer is kept so that the identity check below can tell whether the listener object was
  // replaced.
  TWSocketServer* listener = engine->Server;
  Ticks(4);
  EXPECT_EQ(engine->Server, listener);  // not replaced, not retried
  EXPECT_NE(engine->Server->State(), wsListening);
  EXPECT_NE(engine->UDPServer->State(), wsListening);
  EXPECT_EQ(view.log, failure);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PortTakenTest,
                         ::testing::Values(TakenCase{"Tcp", false, "This port might be used by another process"},
                                           TakenCase{"Udp", true, " This port might be used by another process"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The time-out counts from the last traffic. 10,999 ms of silence is still one short, and the
// session closes only once the full 11,000 ms have passed.
TEST_F(ServerEngineTest, SilentSessionIsClosedAfterElevenSeconds) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
  TWSocket* oldReceiver = engine->UDPServer;

  clock.AdvanceMs(10'999);
  engine->IdleTimerTimer();
  EXPECT_EQ(engine->Server->ClientCount(), 2);
  // The ping-pong is the traffic that restarts the count.
  ExpectPingPong(control.get());  // traffic: the eleven seconds start again
  clock.AdvanceMs(10'999);
  engine->IdleTimerTimer();
  EXPECT_EQ(engine->Server->ClientCount(), 2);

  // This brings the silence to exactly 11,000 ms since the ping-pong, which closes both
  // connections.
  clock.AdvanceMs(1);
  engine->IdleTimerTimer();
  EXPECT_TRUE(WaitForEofPumping(control.get(), nullptr));
  EXPECT_TRUE(WaitForEofPumping(data.get(), nullptr));
  ASSERT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == 0; }));
  EXPECT_EQ(engine->StatusText, QStringLiteral("Connection terminated by timeout"));
  EXPECT_TRUE(view.log.endsWith(QStringLiteral("Connection terminated by timeout\r\n")));
  EXPECT_NE(engine->UDPServer, oldReceiver);  // rebuilt when the last connection went
  EXPECT_EQ(engine->UDPServer->State(), wsListening);
  EXPECT_EQ(engine->Server->State(), wsListening);
  ExpectPingPong(OpenControl().get());  // and the next client is served
}

// The session has only a control connection. Once the listener is closed, the next pass must
// rebind on the same port, report the disconnect, keep the listening text, and end the old
// connection.
TEST_F(ServerEngineTest, ListenerThatStopsListeningIsReplaced) {
  ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true, DataLink::kNone));
  const QString listening = engine->ListeningText;

  engine->Server->Close();
  engine->IdleTimerTimer();
  ASSERT_EQ(engine->Server->State(), wsListening);
  EXPECT_EQ(engine->Server->GetXPort(), QString::number(port));
  EXPECT_EQ(engine->StatusText, QStringLiteral("Client disconnected"));
  EXPECT_EQ(engine->ListeningText, listening);
  EXPECT_TRUE(WaitForEofPumping(control.get(), nullptr));  // released with its connections

  ExpectPingPong(OpenControl().get());
}

// With the port taken, each of the two passes tries to replace the listener and logs one failure.
// Once the port is free, the next pass listens again and logs nothing new.
TEST_F(ListenerTest, FailedReplacementIsLoggedAndRetried) {
  Prepare(false, /*debug=*/true);
  Ticks(3);
  ASSERT_EQ(engine->Server->State(), wsListening);
  engine->Server->Close();
  RawFd other = OccupyPort(false, port, /*udp=*/false);
  ASSERT_TRUE(other.valid()) << strerror(errno);
  Ticks(2);
  EXPECT_EQ(view.log.count(QStringLiteral("Secondary listen failed\r\n")), 2);
  other.reset();
  Ticks(1);
  EXPECT_EQ(engine->Server->State(), wsListening);
  EXPECT_EQ(view.log.count(QStringLiteral("Secondary listen failed\r\n")), 2);
}

// Everything from the first '%' on is cut. Text without one is kept whole, and a leading '%'
// leaves an empty string.
TEST(StripZoneId, CutsAtTheFirstPercentSign) {
  const std::pair<QString, QString> cases[] = {
      {"fe80::1%en0", "fe80::1"}, {"192.0.2.7", "192.0.2.7"}, {"a%b%c", "a"}, {"%x", ""}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TServerEventHandler::StripZoneId(in), out) << in.toStdString();
}

}  // namespace
