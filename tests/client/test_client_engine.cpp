// The engine against a scripted server on loopback.
#include "client_test_support.h"
#include "fake_server.h"
#include "support/net_helpers.h"
#include "support/wait_until.h"

#include "client/engine/client_texts.h"
#include "common/clocks.h"
#include "common/control_record.h"
#include "common/datagram.h"
#include "common/rates.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace {

struct QoSCall {
  int handle;
  int index;
  bool isIPv6;
};

// One engine, its fake window, a manual wall clock, a scripted tick clock and a fake server.
struct Harness {
  explicit Harness(bool ipv6) : server(ipv6) {}

  FakeServer server;
  FakeClientView view;
  ManualWallClock clock{DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0, 0)))};
  std::deque<qint64> ticks;  // handed out first; afterwards each call moves 5 ms on
  qint64 autoTick = 0;
  bool overWiFi = false;
  QStringList routeHosts;
  std::vector<QoSCall> qosCalls;
  std::unique_ptr<TTestClient> engine;

  std::string Init() {
    QLocale::setDefault(QLocale::c());
    std::string error;
    if (!server.Start(error)) return error;
    server.SetVersionReply(BuildVersionInfoRecord());
    view.Address = QString::fromLatin1(server.Loopback());
    view.Port = server.Port();
    engine = std::make_unique<TTestClient>(view, &clock);
    engine->SetDebugMode(true);
    engine->RouteCheck = [this](const QString& host) {
      routeHosts << host;
      return overWiFi;
    };
    engine->QoSSetter = [this](int handle, int index, bool isIPv6) {
      qosCalls.push_back({handle, index, isIPv6});
      return true;
    };
    engine->TickSource = [this] {
      if (!ticks.empty()) {
        const qint64 t = ticks.front();
        ticks.pop_front();
        return t;
      }
      return autoTick += 50000;
    };
    engine->UDPPauseMs = 20;
    // With scripted ticks the system's arrival times would shift every start by real time.
    engine->Data.TimeArrivals = false;
    engine->Control.TimeArrivals = false;
    return {};
  }

  // The real tick clock and the system's arrival times; connects and waits until the first
  // download is asked for.
  bool ConnectOnTheRealClockUntilTheFirstDownload() {
    TTestClient& e = *engine;
    e.Data.TimeArrivals = true;
    e.TickSource = [] { return GetTicks(); };
    server.SetTcpReportRate(24.0);
    e.ConnectClick();
    return WaitUntil([&] { return server.CountRecords(cmdRequestTCP) == 1 && e.TestState == 4; });
  }

  const TClientResults& R() const { return engine->GetResults(); }
  int CountLogged(const QString& text) const { return view.Texts().count(text); }

  // The UDP socket as a connection attempt leaves it, armed for a download from the server.
  void ArmUDPDownload() {
    TTestClient& e = *engine;
    e.UDPData.Proto = QStringLiteral("udp");
    e.UDPData.Addr = QStringLiteral("127.0.0.1");
    e.UDPData.Port = QString::number(server.Port());
    ASSERT_NO_THROW(e.UDPData.Connect());
    e.SetUDPDataHandler(true);
    e.TestState = 8;
    e.UDPDownBytes = 0;
  }
};

// A started IPv4 harness for each test; Base is ::testing::Test or a TestWithParam.
template <class Base>
class WithHarness : public Base {
 protected:
  void SetUp() override {
    const std::string error = h.Init();
    ASSERT_TRUE(error.empty()) << error;
  }
  Harness h{false};
};

using ClientEngine = WithHarness<::testing::Test>;

// ---------------------------------------------------------------------------------------------
// Full cycles, over IPv4 and IPv6.

class ClientEngineFamily : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    h = std::make_unique<Harness>(GetParam());
    const std::string error = h->Init();
    ASSERT_TRUE(error.empty()) << error;
  }
  std::unique_ptr<Harness> h;
};

TEST_P(ClientEngineFamily, CyclesRecordEveryMeasurementAndDisconnectKeepsThem) {
  FakeServer& s = h->server;
  TTestClient& e = *h->engine;
  FakeClientView& v = h->view;
  const bool ipv6 = GetParam();
  v.QoS = 4;
  s.SetTcpReportRate(24.0);

  e.ConnectClick();
  EXPECT_EQ(v.RecentIPs, QStringList{v.Address});
  EXPECT_EQ(v.ChartClears, 1);

  // Set-up: QoS command first, data connection marked, traffic class on data and UDP only.
  ASSERT_TRUE(WaitUntil([&] { return s.UploadsCompleted() == 1; })) << v.Texts().join('\n').toStdString();
  const std::vector<QByteArray> records = s.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), QByteArray("\x03" "4", 2) + QByteArray(30, '\0'));
  EXPECT_EQ(s.DataConnections(), 1);
  EXPECT_EQ(e.UseIPv6, ipv6);
  ASSERT_EQ(h->qosCalls.size(), 2u);
  EXPECT_EQ(h->qosCalls[0].handle, e.UDPData.HSocket());
  EXPECT_EQ(h->qosCalls[1].handle, e.Data.HSocket());
  for (const QoSCall& c : h->qosCalls) {
    EXPECT_NE(c.handle, e.Control.HSocket());
    EXPECT_EQ(c.index, 4);
    EXPECT_EQ(c.isIPv6, ipv6);
  }
  EXPECT_EQ(h->routeHosts, QStringList{v.Address});
  EXPECT_TRUE(v.Logged(QStringLiteral("Control socket connected. Over WiFi = No ")));
  EXPECT_TRUE(v.Logged(QStringLiteral("Data socket connected")));
  EXPECT_EQ(h->CountLogged(QStringLiteral("Set QoS to 4")), 2);
  EXPECT_TRUE(v.Logged(QStringLiteral("Performing tests. Click \"Disconnect\" to finish.")));

  // TCP upstream: one block of the start size, reported at 24 Mbps.
  EXPECT_EQ(s.LastUploadSize(), 1500000);
  EXPECT_EQ(v.ChartUpdates, 1);
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdRequestTCP) == 1; }));
  EXPECT_EQ(h->R().TCPUpMbps, 24.0);
  EXPECT_EQ(h->R().TCPUpCount, 1);
  EXPECT_EQ(h->R().LastUpdate, h->clock.Now());
  EXPECT_EQ(e.UpChunkSize, 1500000);
  EXPECT_EQ(ParseRecordNumber(s.LastRecord(cmdRequestTCP)->constData()), 1500000);

  // TCP downstream in three segments: the first small one is left out, the second small one
  // starts the clock, the third is timed. Ticks: start at the second, end one second later.
  h->ticks = {0, 10000000};
  s.SendData(QByteArray(1000, 'a'));
  ASSERT_TRUE(WaitUntil([&] { return e.DownChunkSize == 1499000; }));
  EXPECT_TRUE(e.FirstSegmentDiscounted);
  EXPECT_EQ(e.DownBytesReceived, 0);
  s.SendData(QByteArray(1000, 'b'));
  ASSERT_TRUE(WaitUntil([&] { return e.DownBytesReceived == 1000; }));
  s.SendData(QByteArray(1498000, 'c'));
  ASSERT_TRUE(WaitUntil([&] { return h->R().TCPDownCount == 1; }));
  EXPECT_DOUBLE_EQ(h->R().TCPDownMbps, 11.984);
  EXPECT_EQ(e.DownChunkSize, 749000);
  EXPECT_FALSE(e.FirstSegmentDiscounted);
  EXPECT_TRUE(v.Logged(QStringLiteral("TCP Downstream took us 1000.00msec,  Speed: 11.98 Mbps")));
  EXPECT_TRUE(v.Logged(QStringLiteral("New chunk size for downstream: 749000")));

  // UDP upstream: numbered datagrams of the family's size, then the server's report.
  ASSERT_TRUE(WaitUntil([&] { return e.TestState == 6 && s.UdpDatagrams() > 0; }));
  const std::optional<FakeDatagram> first = s.FirstUdpDatagram();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, ipv6 ? 1260 : 1300);
  EXPECT_EQ(first->batch, 1) << "the first stream of a client is batch 1";
  EXPECT_EQ(first->seq, 1);
  s.SendControl(BuildUDPReportRecord(0.25, 40.0));
  ASSERT_TRUE(WaitUntil([&] { return h->R().UDPUpCount == 1; }));
  EXPECT_EQ(h->R().UDPUpLoss, 0.25);
  EXPECT_EQ(h->R().UDPUpMbps, 40.0);

  // UDP downstream: 90 of 100 small datagrams, number 100 among them, over 10 ms.
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdRequestUDP) == 1; }));
  EXPECT_EQ(ParseRecordNumber(s.LastRecord(cmdRequestUDP)->constData()), e.UDPLocalPort.toInt());
  h->ticks = {0, 100000};
  std::vector<FakeDatagram> burst = Burst(1, 1, 40, 292);
  const std::vector<FakeDatagram> tail = Burst(1, 51, 100, 292);
  burst.insert(burst.end(), tail.begin(), tail.end());
  s.SendDatagrams(e.UDPLocalPort.toInt(), burst);
  ASSERT_TRUE(WaitUntil([&] { return h->R().UDPDownCount == 1; }));
  EXPECT_DOUBLE_EQ(h->R().UDPDownLoss, 0.1);
  EXPECT_DOUBLE_EQ(h->R().UDPDownMbps, 90 * 292 * 8 / 10000.0 * 2);
  EXPECT_TRUE(v.Logged(QStringLiteral("Small packets used")));
  EXPECT_TRUE(v.Logged(QStringLiteral("UDP downstream took us 10.00 msec, Speed: 21.02 Mbps")));

  // Three pings of 5 ms each (the tick clock moves 5 ms per reading): not reduced.
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdPing) == 3 && h->R().RTT != 0; }));
  EXPECT_DOUBLE_EQ(h->R().RTT, 5.0);
  EXPECT_TRUE(v.Logged(QStringLiteral("RTT2=5.0 ms")));
  EXPECT_TRUE(v.Logged(QStringLiteral("Done streaming")));

  // Second cycle: the sizes follow the last rates; the UDP download never comes.
  ASSERT_TRUE(WaitUntil([&] { return s.UploadsCompleted() == 2 && s.CountRecords(cmdRequestTCP) == 2; }));
  EXPECT_EQ(s.LastUploadSize(), 1500000);
  EXPECT_EQ(v.ChartUpdates, 2);
  EXPECT_EQ(ParseRecordNumber(s.LastRecord(cmdRequestTCP)->constData()), 749000);
  s.SendData(QByteArray(749000, 'd'));
  ASSERT_TRUE(WaitUntil([&] { return h->R().TCPDownCount == 2 && e.TestState == 6; }));
  s.SendControl(BuildUDPReportRecord(0.5, 20.0));
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdRequestUDP) == 2; }));
  EXPECT_EQ(h->R().UDPUpCount, 2);
  EXPECT_DOUBLE_EQ(h->R().UDPUpAvg, 30.0);
  EXPECT_EQ(h->R().UDPUpLoss, 0.5);

  h->clock.AdvanceMs(3999);
  e.Timer1Timer();
  EXPECT_EQ(e.TestState, 8);  // 3.999 s: not yet
  h->clock.AdvanceMs(1);
  ASSERT_TRUE(WaitUntil([&] { return v.Logged(QStringLiteral("No UPD downstream")); }));
  EXPECT_EQ(h->R().UDPDownLoss, 1.0);
  EXPECT_EQ(h->R().UDPDownMbps, 0.0);
  EXPECT_EQ(h->R().UDPDownCount, 1);
  EXPECT_DOUBLE_EQ(h->R().UDPDownAvg, 90 * 292 * 8 / 10000.0 * 2);
  EXPECT_DOUBLE_EQ(h->R().UDPDownSum, 90 * 292 * 8 / 10000.0 * 2);
  EXPECT_EQ(h->R().LastUpdate, h->clock.Now());
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdPing) == 6; }));

  // Connect while connected does nothing; Disconnect keeps every result but the status.
  e.ConnectClick();
  EXPECT_EQ(v.RecentIPs.size(), 1);
  EXPECT_NE(e.TestState, 0);
  TClientResults before = h->R();
  e.DisconnectClick();
  EXPECT_FALSE(e.Timer1.isActive());
  EXPECT_EQ(e.Control.State(), wsClosed);
  EXPECT_EQ(e.Data.State(), wsClosed);
  EXPECT_NE(e.UDPData.State(), wsClosed);
  EXPECT_EQ(v.EnableCalls.back(), true);
  EXPECT_TRUE(v.Texts().endsWith(QStringLiteral("Disconnected")));
  before.Status = 5;
  EXPECT_EQ(SerializeResults(h->R()), SerializeResults(before));
}

INSTANTIATE_TEST_SUITE_P(Family, ClientEngineFamily, ::testing::Bool(),
                         [](const auto& p) { return p.param ? std::string("IPv6") : std::string("IPv4"); });

// ---------------------------------------------------------------------------------------------
// Reports that no measurement gives: not recorded (a loss is held within 0 .. 1), and the cycle
// goes on.

struct BadReportCase {
  const char* name;
  double tcpRate;
  double udpLoss;
  double udpRate;
  int tcpCount;     // TCP upstream rates recorded
  int udpCount;     // UDP upstream rates recorded
  double heldLoss;  // UDPUpLoss afterwards
};

void PrintTo(const BadReportCase& c, std::ostream* os) { *os << c.name; }

class ClientBadReport : public WithHarness<::testing::TestWithParam<BadReportCase>> {};

TEST_P(ClientBadReport, IsNotRecordedAndTheCycleGoesOn) {
  const BadReportCase& c = GetParam();
  FakeServer& s = h.server;
  s.SetTcpReportRate(c.tcpRate);
  s.SetServeDownloads(true);
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.engine->TestState == 6; })) << h.view.Texts().join('\n').toStdString();
  s.SendControl(BuildUDPReportRecord(c.udpLoss, c.udpRate));
  ASSERT_TRUE(WaitUntil([&] { return s.CountRecords(cmdRequestUDP) == 1; })) << "the cycle stopped";

  const TClientResults r = DeserializeResults(SerializeResults(h.R()).data());
  EXPECT_EQ(r.TCPUpCount, c.tcpCount);
  EXPECT_EQ(r.UDPUpCount, c.udpCount);
  EXPECT_EQ(r.UDPUpLoss, c.heldLoss);
  for (const double v : {r.TCPUpMbps, r.TCPUpAvg, r.TCPUpSum, r.UDPUpMbps, r.UDPUpAvg, r.UDPUpSum}) {
    EXPECT_TRUE(std::isfinite(v) && v >= 0.0) << v;
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Reports, ClientBadReport,
    ::testing::Values(BadReportCase{"TcpRateNaN", kNaN, 0.25, 40.0, 0, 1, 0.25},
                      BadReportCase{"TcpRateInfinite", kInf, 0.25, 40.0, 0, 1, 0.25},
                      BadReportCase{"TcpRateNegative", -1.0, 0.25, 40.0, 0, 1, 0.25},
                      BadReportCase{"UdpRateNaN", 24.0, 0.25, kNaN, 1, 0, 0.0},
                      BadReportCase{"UdpRateMinusInfinite", 24.0, 0.25, -kInf, 1, 0, 0.0},
                      BadReportCase{"UdpLossNaN", 24.0, kNaN, 40.0, 1, 0, 0.0},
                      BadReportCase{"UdpLossFive", 24.0, 5.0, 40.0, 1, 1, 1.0},
                      BadReportCase{"UdpLossMinusOne", 24.0, -1.0, 40.0, 1, 1, 0.0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Version reply.

struct VersionCase {
  const char* name;
  char version;
  char flag;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ClientVersion : public WithHarness<::testing::TestWithParam<VersionCase>> {};

TEST_P(ClientVersion, AnyVersionButOneStopsTesting) {
  QByteArray reply = BuildVersionInfoRecord();
  reply[1] = GetParam().version;
  reply[2] = GetParam().flag;
  h.server.SetVersionReply(reply);
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.R().Status == 3; })) << h.view.Texts().join('\n').toStdString();
  EXPECT_FALSE(h.engine->Timer1.isActive());
  EXPECT_EQ(h.engine->Control.State(), wsClosed);
  EXPECT_EQ(h.engine->Data.State(), wsClosed);
  ASSERT_FALSE(h.view.EnableCalls.empty());
  EXPECT_EQ(h.view.EnableCalls.back(), true);
  EXPECT_TRUE(h.view.Texts().endsWith(QStringLiteral("Client and server versions don't match.")));
  EXPECT_EQ(h.engine->ServerFlag, GetParam().flag == 1);
  EXPECT_NE(h.engine->TestState, 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, ClientVersion,
                         ::testing::Values(VersionCase{"Digit2", '2', 1}, VersionCase{"Digit0", '0', 0},
                                           VersionCase{"NotADigit", 'x', 1}, VersionCase{"ZeroByte", '\0', 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Busy server, watchdog, control stream.

TEST_F(ClientEngine, BusyServerIsRetriedThreeSecondsLaterFromAClearedRecord) {
  h.server.SetBusy(true);
  const QString address = h.view.Address;
  h.view.Address = QStringLiteral(" \t") + address + QStringLiteral(" ");
  int statusWhenShown = -1;
  h.view.OnLogLine = [&](const QString& line) {
    if (line.endsWith(QStringLiteral("] Server busy\r\n"))) statusWhenShown = h.R().Status;
  };
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return statusWhenShown != -1; })) << h.view.Texts().join('\n').toStdString();
  EXPECT_EQ(statusWhenShown, 7);
  EXPECT_EQ(h.CountLogged(QStringLiteral("Connecting to ") + address + QStringLiteral(" ...")), 1);
  EXPECT_EQ(h.engine->Control.State(), wsClosed);
  EXPECT_TRUE(h.engine->Timer1.isActive());

  // The next tick clears the record, status included; no attempt before 3 s have passed.
  ASSERT_TRUE(WaitUntil([&] { return h.R().Status == 0; }));
  EXPECT_EQ(SerializeResults(h.R()), SerializeResults(TClientResults{}));
  h.clock.AdvanceMs(2999);
  h.engine->Timer1Timer();
  EXPECT_EQ(h.engine->Control.State(), wsClosed);
  EXPECT_EQ(h.server.ControlConnections(), 1);

  h.server.SetBusy(false);
  h.clock.AdvanceMs(1);
  h.engine->Timer1Timer();
  EXPECT_NE(h.engine->Control.State(), wsClosed);
  EXPECT_EQ(h.CountLogged(QStringLiteral("Connecting to ") + address + QStringLiteral(" ...")), 2);
  ASSERT_TRUE(WaitUntil([&] { return h.R().Status == 4; }));
  EXPECT_EQ(h.server.ControlConnections(), 2);
}

TEST_F(ClientEngine, WatchdogClosesAfterElevenSecondsWithoutProgressAndReconnects) {
  h.server.SetTcpReportRate(std::nullopt);  // the report never comes
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.server.UploadsCompleted() == 1 && h.engine->TestState == 2; }));

  h.clock.AdvanceMs(10999);
  h.engine->Timer1Timer();
  EXPECT_EQ(h.engine->Control.State(), wsConnected);
  EXPECT_EQ(h.R().Status, 4);

  h.clock.AdvanceMs(1);
  h.engine->Timer1Timer();
  EXPECT_EQ(h.R().Status, 6);
  EXPECT_EQ(h.engine->Control.State(), wsClosed);
  EXPECT_EQ(h.engine->Data.State(), wsClosed);
  EXPECT_TRUE(h.engine->Timer1.isActive());
  EXPECT_TRUE(h.view.Logged(QStringLiteral("Connection to server closed by timeout. Reconnecting...")));

  // The previous attempt was 11 s ago: the next tick reconnects from a cleared record.
  ASSERT_TRUE(WaitUntil([&] { return h.server.ControlConnections() == 2 && h.R().Status == 4; }));
  EXPECT_EQ(h.R().TCPUpCount, 0);
}

TEST_F(ClientEngine, RecordsSplitAcrossAndPackedIntoReceiveEvents) {
  h.server.SetVersionReply(QByteArray());  // scripted below
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.server.CountRecords(cmdSetQoS) == 1 && h.server.DataConnections() == 1; }));

  const QByteArray version = BuildVersionInfoRecord();
  const QByteArray tcp70 = BuildTCPReportRecord(70.0);
  h.server.SendControl(version.left(10));
  ASSERT_TRUE(WaitUntil([&] { return h.engine->ControlBuffer.Pending() == 10; }));
  EXPECT_EQ(h.R().Status, 2);  // nothing handled yet

  QByteArray unknown(32, '\0');
  unknown[0] = 0x2A;
  h.server.SendControl(version.mid(10) + BuildUDPReportRecord(0.5, 1.0) + unknown + BuildTCPReportRecord(50.0) +
                       tcp70.left(5));
  ASSERT_TRUE(WaitUntil([&] { return h.R().TCPUpCount == 1; }));
  EXPECT_EQ(h.R().Status, 4);
  EXPECT_TRUE(h.engine->TestState == 3 || h.engine->TestState == 4) << h.engine->TestState;
  EXPECT_TRUE(h.view.Logged(QStringLiteral("Received UDP report out of sync")));
  EXPECT_EQ(h.R().UDPUpCount, 0);
  EXPECT_EQ(h.engine->ControlBuffer.Pending(), 5);

  h.server.SendControl(tcp70.mid(5));
  ASSERT_TRUE(WaitUntil([&] { return h.R().TCPUpCount == 2; }));
  EXPECT_DOUBLE_EQ(h.R().TCPUpAvg, 60.0);
  EXPECT_EQ(h.R().TCPUpMbps, 70.0);
  EXPECT_EQ(h.engine->ControlBuffer.Pending(), 0);
}

// How a download arrives: a small first segment that is left out (or none), then the next read,
// which may bring the rest of the block whole.
struct DownloadCase {
  const char* name;
  qint32 block;
  int leftOut;       // 0: no left-out segment
  int firstCounted;  // the next read
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class ClientDownloadClock : public WithHarness<::testing::TestWithParam<DownloadCase>> {};

TEST_P(ClientDownloadClock, RunsFromTheFirstCountedArrivalToTheLast) {
  // The real clock and real sockets: the bytes of each read wait in the system before the event
  // loop runs, as they do when the receiver is woken late.
  const DownloadCase& c = GetParam();
  TTestClient& e = *h.engine;
  ASSERT_TRUE(h.ConnectOnTheRealClockUntilTheFirstDownload());
  e.DownChunkSize = c.block;  // the scripted server sends what the test says
  const int fd = e.Data.HSocket();

  qint32 counted = c.block;
  if (c.leftOut > 0) {
    h.server.SendData(QByteArray(c.leftOut, 'a'));
    ASSERT_TRUE(WaitUntil([&] { return e.DownChunkSize == c.block - c.leftOut; }));
    ASSERT_TRUE(e.FirstSegmentDiscounted);
    counted -= c.leftOut;
  }
  // However long the wait for the next segment, it is not part of the transfer.
  const qint64 nextSentAt = GetTicks();
  h.server.SendData(QByteArray(c.firstCounted, 'b'));
  ASSERT_TRUE(WaitQueued(fd, c.firstCounted));
  const qint64 firstThereAt = GetTicks();
  const bool whole = c.firstCounted == counted;
  if (!whole) {
    ASSERT_TRUE(WaitUntil([&] { return e.DownBytesReceived == c.firstCounted; }));
    h.server.SendData(QByteArray(counted - c.firstCounted - 1000, 'c'));
    ASSERT_TRUE(WaitUntil([&] { return e.DownBytesReceived == counted - 1000; }));
    // The last bytes wait for the event loop too.
    h.server.SendData(QByteArray(1000, 'd'));
    ASSERT_TRUE(WaitQueued(fd, 1000));
  }
  const qint64 lastThereAt = GetTicks();
  ASSERT_TRUE(WaitUntil([&] { return h.R().TCPDownCount == 1; }));

  EXPECT_GE(e.StartTicks, nextSentAt) << "the clock started before the counted bytes were sent";
  EXPECT_LE(e.StartTicks, firstThereAt) << "the clock started after the counted bytes had arrived";
  EXPECT_GE(e.EndTicks, e.StartTicks);
  EXPECT_LE(e.EndTicks, lastThereAt) << "the clock stopped after the last bytes had arrived";
  // After a left-out segment, the next read's bytes came before its clock started: they are not
  // counted, unless that read brought the rest of the block whole.
  const qint64 lead = c.leftOut > 0 && !whole ? c.firstCounted : 0;
  EXPECT_EQ(e.DownLeadBytes, lead);
  const double ms = MillisecondsBetweenTicks(e.StartTicks, e.EndTicks, GetTicksPerSecond());
  EXPECT_DOUBLE_EQ(h.R().TCPDownMbps, MbpsFrom(counted - lead, ms));
}

INSTANTIATE_TEST_SUITE_P(Arrivals, ClientDownloadClock,
                         ::testing::Values(DownloadCase{"LeftOutThenTheRestInSeveralReads", 1500000, 1000, 40000},
                                           DownloadCase{"LeftOutThenTheRestInOneRead", 40000, 1000, 39000},
                                           DownloadCase{"NothingLeftOut", 100000, 0, 40000}),
                         [](const auto& p) { return p.param.name; });

TEST_F(ClientEngine, BlocksThatArriveInOneReadGetAPositiveRate) {
  // A block in one read is timed from its first bytes to its whole arrival, which may be the
  // same instant: the rate must still be a positive number, every time.
  TTestClient& e = *h.engine;
  ASSERT_TRUE(h.ConnectOnTheRealClockUntilTheFirstDownload());
  e.Timer1.stop();  // the downloads below are asked for here, one after the other
  constexpr int kBlocks = 200;
  for (int i = 0; i < kBlocks; ++i) {
    const qint32 size = 1000 + 37 * i;
    e.DownChunkSize = size;  // the first request is the cycle's own
    if (i > 0) {
      e.TestState = 4;
      e.RequestTCPDownstream();
    }
    h.server.SendData(QByteArray(size, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return h.R().TCPDownCount == i + 1; })) << "block " << i;
    const double mbps = h.R().TCPDownMbps;
    EXPECT_TRUE(std::isfinite(mbps) && mbps > 0) << "block " << i << " of " << size << ": " << mbps;
  }
  EXPECT_TRUE(WaitUntil([&] { return h.server.CountRecords(cmdRequestTCP) == kBlocks; }));
}

TEST_F(ClientEngine, TCPOnlyCycleIsUploadDownloadAndThreePings) {
  h.view.TCPOnly = true;
  h.server.SetTcpReportRate(30.0);
  h.server.SetServeDownloads(true);
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.server.UploadsCompleted() == 2; })) << h.view.Texts().join('\n').toStdString();
  // The first cycle, whatever of the second has come since.
  const std::vector<QByteArray> first = h.server.RecordsBeforeUpload(2);
  const auto count = [&first](quint8 code) {
    return std::count_if(first.begin(), first.end(), [code](const QByteArray& r) { return quint8(r.at(0)) == code; });
  };
  EXPECT_EQ(count(cmdPing), 3);
  EXPECT_EQ(count(cmdRequestTCP), 1);
  EXPECT_EQ(count(cmdRequestUDP), 0);
  EXPECT_EQ(h.server.UdpDatagrams(), 0);
  EXPECT_EQ(h.R().TCPDownCount, 1);
  EXPECT_EQ(h.R().UDPDownCount + h.R().UDPUpCount, 0);
  EXPECT_GT(h.R().RTT, 0.0);
  EXPECT_EQ(h.engine->UpChunkSize, 1875000);
}

// ---------------------------------------------------------------------------------------------
// Block sizes by route kind.

class ClientRouteKind : public WithHarness<::testing::TestWithParam<bool>> {};

TEST_P(ClientRouteKind, CeilingOfTheNextUploadBlockFollowsTheRoute) {
  h.overWiFi = GetParam();
  h.server.SetTcpReportRate(100.0);
  h.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.R().TCPUpCount == 1; }));
  EXPECT_EQ(h.engine->OverWiFi, GetParam());
  EXPECT_EQ(h.engine->UpChunkSize, GetParam() ? 3000000 : 5000000);
  EXPECT_TRUE(h.view.Logged(GetParam() ? QStringLiteral("Control socket connected. Over WiFi = Yes")
                                       : QStringLiteral("Control socket connected. Over WiFi = No ")));
}

INSTANTIATE_TEST_SUITE_P(Route, ClientRouteKind, ::testing::Bool(),
                         [](const auto& p) { return p.param ? std::string("WiFi") : std::string("Wired"); });

// ---------------------------------------------------------------------------------------------
// Connect failures.

struct ConnectFailureCase {
  const char* name;
  const char* address;
  int port;
  bool stops;
  const char* errorNumber;
};

void PrintTo(const ConnectFailureCase& c, std::ostream* os) { *os << c.name; }

class ClientConnectFailure : public WithHarness<::testing::TestWithParam<ConnectFailureCase>> {};

TEST_P(ClientConnectFailure, UnreachableNetworkIsRetriedAnythingElseStops) {
  const ConnectFailureCase& c = GetParam();
  h.view.Address = QString::fromLatin1(c.address);
  h.view.Port = c.port;
  h.engine->ConnectClick();
  h.engine->Timer1Timer();
  ASSERT_EQ(h.R().Status, 1);
  const QString status = h.view.Texts().last();
  EXPECT_TRUE(status.startsWith(QStringLiteral("Error: "))) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromLatin1(c.errorNumber))) << status.toStdString();
  EXPECT_EQ(h.engine->Control.State(), wsClosed);
  EXPECT_EQ(h.engine->Timer1.isActive(), !c.stops);
  const bool enabled = !h.view.EnableCalls.empty() && h.view.EnableCalls.back();
  EXPECT_EQ(enabled, c.stops);

  if (!c.stops) {
    h.clock.AdvanceMs(3000);
    h.engine->Timer1Timer();
    EXPECT_EQ(h.CountLogged(QStringLiteral("Connecting to ") + h.view.Address + QStringLiteral(" ...")), 2);
    EXPECT_EQ(h.R().Status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientConnectFailure,
    ::testing::Values(
        // TCP to the broadcast address is refused locally with ENETUNREACH; nothing leaves the host.
        ConnectFailureCase{"UnreachableNetwork", "255.255.255.255", 9, false, "(#101)"},
        ConnectFailureCase{"InvalidPort", "127.0.0.1", 0, true, "(#22)"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Round trip.

TEST_F(ClientEngine, RoundTripRunsFromWhenThePingLeftToWhenThePongArrived) {
  // Real sockets and the real clock, but every ping's clock is read an hour before the ping
  // goes out, as when this end is held up between reading the clock and sending: the round trip
  // must not include that. A true round trip fits inside the time this test waited, however
  // slow the machine; one that counts the hold-up cannot.
  TTestClient& e = *h.engine;
  e.Control.TimeArrivals = true;
  const qint64 heldUpTicks = 3600 * GetTicksPerSecond();
  int pingStateReads = 0;
  e.TickSource = [&] {
    const qint64 now = GetTicks();
    if (e.TestState != 10) return now;
    return pingStateReads++ % 2 == 0 ? now - heldUpTicks : now;  // the ping's start, then its pong
  };
  h.view.TCPOnly = true;
  h.server.SetTcpReportRate(30.0);
  h.server.SetServeDownloads(true);
  const qint64 begun = GetTicks();
  e.ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return h.server.CountRecords(cmdPing) == 3 && e.PingIndex == 3; }));
  const double waitedMs = double((GetTicks() - begun) * 1000) / double(GetTicksPerSecond());
  for (double ms : e.PingMs) {
    EXPECT_GT(ms, 0.0);
    EXPECT_LT(ms, waitedMs) << "the round trip counted the wait before the ping was sent";
  }
  EXPECT_GT(h.R().RTT, 0.0);
  EXPECT_LT(h.R().RTT, waitedMs);
}

TEST_F(ClientEngine, RoundTripIsTheBestOfThreeLessTheFixedDelay) {
  TTestClient& e = *h.engine;
  const struct {
    double pings[3];
    double rtt;
  } cycles[] = {{{10.0, 8.0, 9.0}, 2.1}, {{3.0, 4.0, 5.0}, 3.0}};
  for (const auto& c : cycles) {
    e.PingIndex = 0;
    for (int i = 0; i < 3; ++i) {
      e.StartTicks = 1000;
      h.ticks = {1000 + qint64(c.pings[i] * 10000)};
      e.HandleServerMessage(BuildPongRecord());
      EXPECT_EQ(e.TestState, i < 2 ? 9 : 1);
    }
    EXPECT_NEAR(h.R().RTT, c.rtt, 1e-9);
    EXPECT_EQ(h.R().LastUpdate, h.clock.Now());
  }
  EXPECT_TRUE(h.view.Logged(QStringLiteral("RTT0=10.0 ms")));
  EXPECT_TRUE(h.view.Logged(QStringLiteral("RTT1=8.0 ms")));
  EXPECT_TRUE(h.view.Logged(QStringLiteral("RTT2=9.0 ms")));

  // A fourth pong is logged with its number and starts the next cycle; the results stay.
  const TClientResultsBytes before = SerializeResults(h.R());
  h.clock.AdvanceMs(1000);
  e.StartTicks = 0;
  h.ticks = {70000};
  e.HandleServerMessage(BuildPongRecord());
  EXPECT_TRUE(h.view.Texts().endsWith(QStringLiteral("RTT3=7.0 ms")));
  EXPECT_EQ(e.TestState, 1);
  EXPECT_EQ(SerializeResults(h.R()), before);
}

// ---------------------------------------------------------------------------------------------
// UDP download window.

struct WindowCase {
  const char* name;
  quint8 lastBatch;
  std::vector<FakeDatagram> datagrams;
  double loss;
  double factor;
  const char* sizeLine;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class ClientUDPWindow : public WithHarness<::testing::TestWithParam<WindowCase>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WithHarness::SetUp());
    ASSERT_NO_FATAL_FAILURE(h.ArmUDPDownload());
  }
};

std::vector<FakeDatagram> Join(std::initializer_list<std::vector<FakeDatagram>> parts) {
  std::vector<FakeDatagram> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_P(ClientUDPWindow, RateLossAndSizeFactorOfOneWindow) {
  const WindowCase& c = GetParam();
  TTestClient& e = *h.engine;
  e.LastUDPDownBurstId = c.lastBatch;
  h.ticks = {0, 100000};  // 10 ms from the first datagram to the window's end
  qint64 bytes = 0;
  for (const FakeDatagram& d : c.datagrams)
    if (d.size >= 5) bytes += d.size;
  h.server.SendDatagrams(e.UDPData.GetXPort().toInt(), c.datagrams);
  ASSERT_TRUE(WaitUntil([&] { return e.TestState == 9; })) << "no window closed";
  EXPECT_DOUBLE_EQ(h.R().UDPDownLoss, c.loss);
  EXPECT_DOUBLE_EQ(h.R().UDPDownMbps, bytes * 8 / 10000.0 * c.factor);
  EXPECT_EQ(h.R().UDPDownCount, 1);
  EXPECT_EQ(e.PingIndex, 0);
  EXPECT_FALSE(e.UDPTimer.isActive());
  EXPECT_FALSE(e.UDPData.OnDataAvailable);
  EXPECT_TRUE(h.view.Logged(QString::fromLatin1(c.sizeLine)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientUDPWindow,
    ::testing::Values(
        WindowCase{"TenLostTheLastArrived", 0, Join({Burst(1, 1, 40, 1300), Burst(1, 51, 100, 1300)}), 0.1, 1.0,
                   "Big packets used"},
        WindowCase{"LastTenLostAreNotSeen", 0, Burst(1, 1, 90, 1260), 0.0, 1.0, "Big packets used"},
        WindowCase{"DuplicateGivesNoNegativeLoss", 0, Join({Burst(1, 1, 10, 292), Burst(1, 5, 5, 292)}), 0.0, 2.0,
                   "Small packets used"},
        WindowCase{"SmallestPackets", 0, Burst(1, 1, 20, 100), 0.0, 5.0, "Smallest packets used"},
        WindowCase{"NonStandardSize", 0, Burst(1, 1, 20, 500), 0.0, 1.0, "Non-st packet size = 500"},
        WindowCase{"BatchWrapsFrom255To0", 255, Burst(0, 1, 10, 1300), 0.0, 1.0, "Big packets used"},
        WindowCase{"LateDatagramOfOlderBatchCounts", 0, Join({Burst(3, 1, 10, 1300), Burst(2, 11, 11, 1300)}), 0.0,
                   1.0, "Big packets used"},
        WindowCase{"ShortDatagramIgnored", 0, Join({Burst(1, 1, 10, 1300), Burst(1, 0, 0, 4), Burst(1, 11, 12, 1300)}),
                   0.0, 1.0, "Big packets used"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ClientEngine, BatchZeroRightAfterAResetOpensNoWindowAndBlocksTheGiveUp) {
  ASSERT_NO_FATAL_FAILURE(h.ArmUDPDownload());
  TTestClient& e = *h.engine;
  e.LastUDPDownBurstId = 0;
  const int port = e.UDPData.GetXPort().toInt();

  // A datagram too short for a header refreshes the activity time but counts nothing.
  e.LastActivity = 0;
  h.server.SendDatagrams(port, Burst(0, 0, 0, 4));
  ASSERT_TRUE(WaitUntil([&] { return e.LastActivity == h.clock.Now(); }));
  EXPECT_EQ(e.UDPDownBytes, 0);

  h.server.SendDatagrams(port, Burst(0, 1, 5, 1300));
  ASSERT_TRUE(WaitUntil([&] { return e.UDPDownBytes == 5 * 1300; }));
  EXPECT_FALSE(e.UDPTimer.isActive());
  h.clock.AdvanceMs(4000);
  e.CheckUDPDownstreamGiveUp();
  EXPECT_EQ(e.TestState, 8);  // only the watchdog ends this cycle
  EXPECT_FALSE(h.view.Logged(QStringLiteral("No UPD downstream")));

  // With nothing counted the give-up fires: loss 1, rate 0, the handler disarmed.
  e.UDPDownBytes = 0;
  e.CheckUDPDownstreamGiveUp();
  EXPECT_EQ(e.TestState, 9);
  EXPECT_EQ(e.PingIndex, 0);
  EXPECT_EQ(h.R().UDPDownLoss, 1.0);
  EXPECT_EQ(h.R().UDPDownMbps, 0.0);
  EXPECT_EQ(h.R().UDPDownCount, 0);
  EXPECT_FALSE(e.UDPData.OnDataAvailable);
}

// A stranger's datagrams reach the client's UDP port from a port that is not the server's
// sending port P + 1: whatever they carry, they neither open, fill nor hold a window.
TEST_F(ClientEngine, DatagramsFromAnotherPortThanTheServersSenderAreDropped) {
  ASSERT_NO_FATAL_FAILURE(h.ArmUDPDownload());
  TTestClient& e = *h.engine;
  const quint16 port = quint16(e.UDPData.GetXPort().toUInt());
  struct OwnedFd {
    int fd;
    ~OwnedFd() { if (fd >= 0) ::close(fd); }
  } stranger{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  ASSERT_GE(stranger.fd, 0) << strerror(errno);
  sockaddr_storage to;
  const socklen_t toLen = SocketAddress(false, port, /*loopback=*/true, to);
  QByteArray d(1300, 's');
  // Sends one datagram and lets the engine take it off the socket.
  auto strangerSends = [&](quint8 batch, qint32 seq) {
    WriteDatagramHeader(d.data(), batch, seq);
    ASSERT_EQ(::sendto(stranger.fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), toLen),
              d.size())
        << strerror(errno);
    ASSERT_TRUE(WaitTakenOff(e.UDPData.HSocket()));
  };

  e.LastActivity = 0;
  for (const auto& [batch, seq] : {std::pair<quint8, qint32>{1, std::numeric_limits<qint32>::max()}, {255, 5}, {0, 1}})
    ASSERT_NO_FATAL_FAILURE(strangerSends(batch, seq));
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(strangerSends(quint8(i), std::numeric_limits<qint32>::max()));
  EXPECT_EQ(e.LastActivity, 0.0) << "a stranger holds off the give-up";
  EXPECT_EQ(e.UDPDownBytes, 0);
  EXPECT_EQ(e.LastUDPDownBurstId, 0);
  EXPECT_FALSE(e.UDPTimer.isActive());

  // The server's burst then makes the window as if no stranger had been there.
  h.ticks = {0, 100000};
  h.server.SendDatagrams(port, Burst(1, 1, 10, 1300));
  ASSERT_TRUE(WaitUntil([&] { return e.TestState == 9; })) << "no window closed";
  EXPECT_EQ(h.R().UDPDownLoss, 0.0);
  EXPECT_DOUBLE_EQ(h.R().UDPDownMbps, 10 * 1300 * 8 / 10000.0);
}

// ---------------------------------------------------------------------------------------------
// Status and debug lines.

TEST_F(ClientEngine, StatusIsStoredAlwaysAndLoggedOnlyWhileTheWindowIsVisible) {
  TTestClient& e = *h.engine;
  h.view.Visible = false;
  e.ShowStatus(2, QStringLiteral("10.1.1.2"));
  EXPECT_EQ(h.R().Status, 2);
  EXPECT_TRUE(h.view.LogLines.isEmpty());
  e.AddToLog(QStringLiteral("debug"));
  EXPECT_TRUE(h.view.LogLines.isEmpty());

  h.view.Visible = true;
  e.ShowStatus(2, QStringLiteral("10.1.1.2"));
  ASSERT_EQ(h.view.LogLines.size(), 1);
  const QString time = QLocale().toString(QTime(12, 0, 0), QLocale::LongFormat);
  EXPECT_EQ(h.view.LogLines[0], QStringLiteral("[") + time + QStringLiteral("] Connecting to 10.1.1.2 ...\r\n"));

  e.SetDebugMode(false);
  e.AddToLog(QStringLiteral("hidden"));
  EXPECT_EQ(h.view.LogLines.size(), 1);
  EXPECT_EQ(h.R().Status, 2);
  e.SetDebugMode(true);
  e.AddToLog(QStringLiteral("shown"));
  EXPECT_EQ(h.view.LogLines.last(), QStringLiteral("[") + time + QStringLiteral("] shown\r\n"));

  e.UpdateResultsText();
  EXPECT_EQ(h.view.ResultsText, BuildResultsText(h.R()));
}

TEST_F(ClientEngine, ConsoleModeKeepsItsNoUDPWhileWindowModeReadsTheBox) {
  TTestClient& e = *h.engine;
  h.view.TCPOnly = false;
  e.SetConsoleMode(true, true);
  h.view.Port = 0;  // the attempt fails at once; only the set-up before it matters here
  e.ConnectClick();
  e.Timer1Timer();
  EXPECT_TRUE(e.NoUDP);
  EXPECT_EQ(e.UpChunkSize, 1500000);
  EXPECT_TRUE(e.StopUDPStreaming);

  e.SetConsoleMode(false, true);
  e.ConnectClick();
  h.clock.AdvanceMs(3000);
  e.Timer1Timer();
  EXPECT_FALSE(e.NoUDP);
}

}  // namespace
