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

#include <cmath>

namespace {

constexpr int kCyclesTimeoutMs = 90000;  // a connection attempt, then three cycles of a few seconds

struct E2ECase {
  const char* name;
  bool ipv6;
  bool tcpOnly;
};

class ClientAgainstServer : public ::testing::TestWithParam<E2ECase> {
 protected:
  void SetUp() override {
    const E2ECase& c = GetParam();
    if (c.ipv6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(QFile::exists(QStringLiteral(LP_BIN_DIR "/lpserver"))) << "build the lpserver target first";
    ASSERT_TRUE(config.isValid());
    port = FreeServerPort(c.ipv6);
    ASSERT_NE(port, 0) << "no free port pair";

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

}  // namespace
