/*
 * Exercises the TWSocket and TWSocketServer layer over loopback, once for IPv4 and once for IPv6
 * through the FamilyCase parameter: TCP sessions and their event order, the busy record sent to a
 * connection beyond MaxClients, closes from either side, refused and malformed connects, UDP
 * sockets fixed to one destination, and data that arrives with no handler. Each test builds a
 * listener with MakeListener, points clients at its reported port with MakeClient, records what
 * the event handlers see into local variables, and polls with WaitUntil until those records reach
 * the expected state. The HostAddresses cases check separately how sockops compares hosts and
 * reads ports from raw addresses.
 */
#include "net/wsocket.h"
#include "net/wsocket_server.h"
#include "platform/qstring_print.h"
#include "support/test_ports.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// One address family under test: the wildcard goes into LocalAddr, and the loopback address is
// where listeners bind and clients connect.
struct FamilyCase {
  const char* name;
  TSocketFamily family;
  const char* wildcard;
  const char* loopback;
};
// Makes gtest print the case name, both in failure messages and as the parameter suffix of the
// test name.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class SocketLayerTest : public ::testing::TestWithParam<FamilyCase> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps every IPv6 test body from running on a machine without an IPv6
    // loopback.
    if (GetParam().family == sfIPv6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  }

  // A listener on the loopback address and a free port.
  std::unique_ptr<TWSocketServer> MakeListener(int maxClients = 2) {
    auto s = std::make_unique<TWSocketServer>();
    s->Addr = GetParam().loopback;
    s->LocalAddr = GetParam().wildcard;
    // Port "0" lets the system choose a free port; GetXPort reports the chosen one once Listen has
    // returned, which is what MakeClient reads.
    s->Port = "0";
    s->SocketFamily = GetParam().family;
    s->MaxClients = maxClients;
    s->ListenBacklog = 15;
    // A 32-byte record whose first byte is 8 and the rest zero;
    // ThirdConnectionGetsExactlyTheBusyRecordAndIsClosed compares the third client's bytes against
    // exactly this.
    s->BannerTooBusy = QByteArray(1, '\x08') + QByteArray(31, '\0');
    // A test that replaces OnClientConnect loses this LineEnd clearing unless it repeats it, as
    // the third-connection test does.
    s->OnClientConnect = [](TWSocketServer*, TWSocketClient* c, quint16) { c->LineEnd.clear(); };
    s->Listen();
    return s;
  }

  // Reads the listener's real port, so Listen must already have run on the server passed in.
  std::unique_ptr<TWSocket> MakeClient(const TWSocketServer& server) {
    auto c = std::make_unique<TWSocket>();
    c->Proto = "tcp";
    c->Addr = GetParam().loopback;
    c->Port = server.GetXPort();
    c->LocalAddr = GetParam().wildcard;
    c->SocketFamily = GetParam().family;
    return c;
  }
};

TEST_P(SocketLayerTest, TcpSessionCarriesDataBothWaysAndRaisesEventsInOrder) {
  auto server = MakeListener();
  ASSERT_EQ(server->State(), wsListening);
  ASSERT_NE(server->GetXPort(), "0");

  QByteArray received;
  TWSocketClient* accepted = nullptr;
  server->OnClientCreate = [&](TWSocketServer*, TWSocketClient* c, quint16) {
    // Installed from OnClientCreate, so each accepted client has its data handler before any of
    // its data can be delivered.
    c->OnDataAvailable = [&](TWSocket* s, quint16) { received += s->ReceiveStrA(); };
  };
  server->OnClientConnect = [&](TWSocketServer* srv, TWSocketClient* c, quint16) {
    accepted = c;
    // The new connection is already counted while OnClientConnect runs, so the count here is 1,
    // not 0.
    EXPECT_EQ(srv->ClientCount(), 1);  // counted before the handler runs
  };

  auto client = MakeClient(*server);
  std::vector<TSocketState> states;
  int descriptorAtOpened = -1;
  client->OnChangeState = [&](TWSocket* s, TSocketState, TSocketState now) {
    states.push_back(now);
    if (now == wsOpened) descriptorAtOpened = s->HSocket();
  };
  int connectedError = -1;
  client->OnSessionConnected = [&](TWSocket*, quint16 err) { connectedError = err; };
  QByteArray echoed;
  client->OnDataAvailable = [&](TWSocket* s, quint16) { echoed += s->ReceiveStrA(); };
  int dataSent = 0;
  client->OnDataSent = [&](TWSocket*, quint16) { ++dataSent; };

  client->Connect();
  // Both sides must report: the client through OnSessionConnected, the server through
  // OnClientConnect.
  ASSERT_TRUE(WaitUntil([&] { return connectedError != -1 && accepted != nullptr; }));
  EXPECT_EQ(connectedError, 0);
  ASSERT_GE(states.size(), 3u);
  // wsOpened comes first and already carries a valid descriptor, so socket options can be set from
  // that handler before connecting.
  EXPECT_EQ(states[0], wsOpened);  // raised before connecting, with a descriptor to set options on
  EXPECT_GE(descriptorAtOpened, 0);
  EXPECT_EQ(states.back(), wsConnected);

  // 70000 bytes, then an embedded NUL and a tail; the data may arrive over several OnDataAvailable
  // events, hence the +=, and the comparison proves no byte after the NUL was lost.
  const QByteArray payload = QByteArray(70000, 'x') + QByteArray("\0tail", 5);
  client->SendStr(payload);
  ASSERT_TRUE(WaitUntil([&] { return received.size() >= payload.size(); }));
  EXPECT_EQ(received, payload);
  ASSERT_TRUE(WaitUntil([&] { return dataSent >= 1; }));

  accepted->SendStr("reply");
  ASSERT_TRUE(WaitUntil([&] { return echoed == "reply"; }));
  EXPECT_FALSE(accepted->GetPeerAddr().isEmpty());
}

// With MaxClients 2 the third connection is still accepted, sent BannerTooBusy and closed, while
// the first two stay open.
TEST_P(SocketLayerTest, ThirdConnectionGetsExactlyTheBusyRecordAndIsClosed) {
  auto server = MakeListener(2);
  std::vector<std::string> events;
  server->OnClientCreate = [&](TWSocketServer*, TWSocketClient*, quint16) { events.push_back("create"); };
  server->OnClientConnect = [&](TWSocketServer* s, TWSocketClient* c, quint16) {
    c->LineEnd.clear();
    events.push_back("connect" + std::to_string(s->ClientCount()));
  };
  int countAtDisconnect = -1;
  server->OnClientDisconnect = [&](TWSocketServer* s, TWSocketClient*, quint16) {
    countAtDisconnect = s->ClientCount();
    events.push_back("disconnect");
  };

  std::vector<std::unique_ptr<TWSocket>> clients;
  std::vector<QByteArray> got(3);
  std::vector<bool> closed(3, false);
  for (int i = 0; i < 3; ++i) {
    auto c = MakeClient(*server);
    c->OnDataAvailable = [&got, i](TWSocket* s, quint16) { got[i] += s->ReceiveStrA(); };
    c->OnSessionClosed = [&closed, i](TWSocket*, quint16) { closed[i] = true; };
    c->Connect();
    // The third may already be closed again by the time we look.
    ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() >= i + 1 || countAtDisconnect != -1; }));
    clients.push_back(std::move(c));
  }
  ASSERT_TRUE(WaitUntil([&] { return closed[2]; }));
  EXPECT_EQ(got[2], QByteArray(1, '\x08') + QByteArray(31, '\0'));
  ASSERT_TRUE(WaitUntil([&] { return countAtDisconnect != -1; }));
  // 3 inside the disconnect handler means the closing connection is removed only after the
  // handler, leaving 2.
  EXPECT_EQ(countAtDisconnect, 3);  // the closing connection is still counted
  EXPECT_EQ(server->ClientCount(), 2);
  EXPECT_TRUE(got[0].isEmpty());
  EXPECT_TRUE(got[1].isEmpty());
  EXPECT_FALSE(closed[0]);
  EXPECT_FALSE(closed[1]);
  // The rejected connection still passes through create and connect (as connect3) before its
  // disconnect.
  const std::vector<std::string> expected{"create", "connect1", "create", "connect2", "create", "connect3",
                                          "disconnect"};
  EXPECT_EQ(events, expected);
}

TEST_P(SocketLayerTest, PeerCloseClosesTheSocketAndTheListenerReportsIt) {
  auto server = MakeListener();
  int disconnects = 0;
  server->OnClientDisconnect = [&](TWSocketServer*, TWSocketClient*, quint16) { ++disconnects; };
  auto client = MakeClient(*server);
  client->Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1 && client->State() == wsConnected; }));
  // Close on the client is synchronous: its state is wsClosed at once, while the server's side
  // learns of it only later.
  client->Close();
  EXPECT_EQ(client->State(), wsClosed);
  ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 0; }));

  // The other direction: the server closes, the client notices.
  auto second = MakeClient(*server);
  bool closed = false;
  second->OnSessionClosed = [&](TWSocket*, quint16) { closed = true; };
  second->Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1 && second->State() == wsConnected; }));
  // The server closing its accepted client reaches the remote client as OnSessionClosed.
  server->Client(0)->Close();
  ASSERT_TRUE(WaitUntil([&] { return closed; }));
  EXPECT_EQ(second->State(), wsClosed);
}

TEST_P(SocketLayerTest, RefusedConnectionIsReportedThroughSessionConnected) {
  // A port of the test's own that nothing listens on.
  const TestPorts closed = ClaimServerPorts();
  ASSERT_TRUE(closed.Valid()) << closed.Error();
  TWSocket c;
  c.Addr = GetParam().loopback;
  c.Port = QString::number(closed.Port());
  c.SocketFamily = GetParam().family;
  c.LocalAddr = GetParam().wildcard;
  int err = -1;
  c.OnSessionConnected = [&](TWSocket*, quint16 e) { err = e; };
  c.Connect();
  ASSERT_TRUE(WaitUntil([&] { return err != -1; }));
  // A refusal is not thrown; it arrives later as the errno value in OnSessionConnected, and the
  // socket ends closed.
  EXPECT_EQ(err, ECONNREFUSED);
  EXPECT_EQ(c.State(), wsClosed);
}

TEST_P(SocketLayerTest, UdpConnectFixesDestinationWithoutFilteringSenders) {
  TWSocket receiver;
  receiver.Proto = "udp";
  receiver.Addr = GetParam().loopback;
  receiver.Port = "0";
  receiver.SocketFamily = GetParam().family;
  // A UDP listener on port 0; GetXPort then gives the port the sender targets.
  receiver.Listen();
  std::vector<QByteArray> datagrams;
  std::vector<quint16> senderPorts;
  std::vector<sockops::HostAddress> senderHosts;
  receiver.OnDataAvailable = [&](TWSocket* s, quint16) {
    datagrams.push_back(s->ReceiveStrA());
    senderPorts.push_back(s->SenderPort());
    senderHosts.push_back(s->SenderHost());
  };

  TWSocket sender;
  sender.Proto = "udp";
  sender.Addr = GetParam().loopback;
  sender.Port = receiver.GetXPort();
  sender.LocalAddr = GetParam().wildcard;
  sender.SocketFamily = GetParam().family;
  sender.SetBufSize(1300);
  sender.Connect();
  // A UDP Connect involves no handshake: the socket is connected as soon as Connect returns.
  ASSERT_EQ(sender.State(), wsConnected);
  ASSERT_NE(sender.GetXPort(), "0");
  int sentEvents = 0;
  sender.OnDataSent = [&](TWSocket*, quint16) { ++sentEvents; };
  // Each datagram's first byte is its index, so the loop below checks content, order and count of
  // all 50.
  for (int i = 0; i < 50; ++i) sender.SendStr(QByteArray(1300, char(i)));
  ASSERT_TRUE(WaitUntil([&] { return datagrams.size() == 50 && sentEvents >= 1; }));
  sockaddr_storage loopback{};
  socklen_t loopbackLen = 0;
  // Resolved with port 0 because only the host part is compared with HostOf.
  ASSERT_EQ(sockops::ResolveAddress(GetParam().loopback, 0,
                                    GetParam().family == sfIPv6 ? sockops::Family::IPv6 : sockops::Family::IPv4,
                                    loopback, loopbackLen),
            0);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(datagrams[size_t(i)].size(), 1300);
    EXPECT_EQ(datagrams[size_t(i)].at(0), char(i));
    EXPECT_EQ(senderPorts[size_t(i)], sender.GetXPort().toUInt()) << "datagram " << i;
    EXPECT_TRUE(senderHosts[size_t(i)] == sockops::HostOf(loopback)) << "datagram " << i;
  }
  // SenderPort and SenderHost read as empty once no event is being handled.
  EXPECT_EQ(receiver.SenderPort(), 0) << "no sender outside an event";
  EXPECT_FALSE(receiver.SenderHost().IsSet());

  // A reply from a different port of the peer still reaches the sender's socket.
  std::vector<QByteArray> replies;
  quint16 replyPort = 0;
  sender.OnDataAvailable = [&](TWSocket* s, quint16) {
    replies.push_back(s->ReceiveStrA());
    replyPort = s->SenderPort();
  };
  TWSocket other;
  other.Proto = "udp";
  other.Addr = GetParam().loopback;
  other.Port = sender.GetXPort();
  other.LocalAddr = GetParam().wildcard;
  other.SocketFamily = GetParam().family;
  // other connects from its own ephemeral port, so its datagram comes from a port the sender never
  // targeted; receiving it shows Connect sets the destination without filtering incoming senders.
  other.Connect();
  other.SendStr("from elsewhere");
  ASSERT_TRUE(WaitUntil([&] { return replies.size() == 1; }));
  EXPECT_EQ(replies[0], "from elsewhere");
  EXPECT_EQ(replyPort, other.GetXPort().toUInt());
}

TEST_P(SocketLayerTest, UnhandledDataIsDiscardedWithoutSpinning) {
  auto server = MakeListener();
  QByteArray got;
  TWSocketClient* accepted = nullptr;
  server->OnClientConnect = [&](TWSocketServer*, TWSocketClient* c, quint16) { accepted = c; };
  auto client = MakeClient(*server);
  client->Connect();
  ASSERT_TRUE(WaitUntil([&] { return accepted && client->State() == wsConnected; }));
  // The client has no OnDataAvailable handler yet, so these bytes have nowhere to go.
  accepted->SendStr("dropped");  // nobody listens on the client yet
  // Waits on the client's descriptor before a handler is installed; got must then hold only
  // "kept", never "dropped".
  ASSERT_TRUE(WaitTakenOff(client->HSocket()));
  client->OnDataAvailable = [&](TWSocket* s, quint16) { got += s->ReceiveStrA(); };
  accepted->SendStr("kept");
  ASSERT_TRUE(WaitUntil([&] { return got.endsWith("kept"); }));
  EXPECT_EQ(got, "kept");
}

// Hosts as a sender filter compares them: the port never matters, an IPv4-mapped IPv6 address
// is its IPv4 address, and an unknown family is no host at all.
struct HostCase {
  const char* name;
  const char* a;
  const char* b;
  bool same;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

sockaddr_storage NumericAddress(const char* text, quint16 port) {
  sockaddr_storage ss{};
  // Tries IPv4 first, then IPv6; text that is neither leaves ss_family 0, which the test asserts
  // against.
  if (::inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
    ss.ss_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(port);
  } else if (::inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
    ss.ss_family = AF_INET6;
    reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(port);
  }
  return ss;
}

class HostAddresses : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostAddresses, CompareAsTheHostTheyName) {
  // Different ports on the two sides, so a match can only come from the host part.
  const sockaddr_storage a = NumericAddress(GetParam().a, 27101);
  const sockaddr_storage b = NumericAddress(GetParam().b, 40000);
  ASSERT_NE(a.ss_family, 0) << GetParam().a;
  ASSERT_NE(b.ss_family, 0) << GetParam().b;
  EXPECT_EQ(sockops::HostOf(a) == sockops::HostOf(b), GetParam().same);
  EXPECT_TRUE(sockops::HostOf(a).IsSet());
  EXPECT_EQ(sockops::PortOf(a), 27101);
  EXPECT_EQ(sockops::PortOf(b), 40000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostAddresses,
    ::testing::Values(HostCase{"SameIPv4", "127.0.0.1", "127.0.0.1", true},
                      HostCase{"OtherIPv4", "127.0.0.1", "127.0.0.2", false},
                      HostCase{"MappedIsIPv4", "::ffff:127.0.0.1", "127.0.0.1", true},
                      HostCase{"MappedOtherIPv4", "::ffff:127.0.0.2", "127.0.0.1", false},
                      HostCase{"SameIPv6", "fe80::1", "fe80::1", true},
                      HostCase{"OtherIPv6", "::1", "::2", false},
                      HostCase{"CompatibleIsNotMapped", "::127.0.0.1", "127.0.0.1", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HostAddresses, NoFamilyIsNoHost) {
  // A zeroed sockaddr_storage has no family: no host and port 0; an invalid descriptor likewise
  // gives no peer host.
  EXPECT_FALSE(sockops::HostOf(sockaddr_storage{}).IsSet());
  EXPECT_EQ(sockops::PortOf(sockaddr_storage{}), 0);
  EXPECT_FALSE(sockops::PeerHostOf(-1).IsSet());
}

INSTANTIATE_TEST_SUITE_P(Families, SocketLayerTest,
                         ::testing::Values(FamilyCase{"IPv4", sfIPv4, "0.0.0.0", "127.0.0.1"},
                                           FamilyCase{"IPv6", sfIPv6, "::", "::1"}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST(SocketLayer, ImmediateConnectFailureThrowsWithTheErrorNumber) {
  TWSocket c;
  c.Addr = "not an address";
  c.Port = "27100";
  c.SocketFamily = sfIPv4;
  try {
    // Text that is no address fails inside Connect and throws there, unlike a refusal, which is
    // reported later through OnSessionConnected.
    c.Connect();
    FAIL() << "Connect accepted a bad address";
  } catch (const ESocketException& e) {
    EXPECT_NE(e.ErrorCode(), 0);
    // What the user reads in the status line: what is wrong with the text typed, not errno's text.
    EXPECT_EQ(e.Message(), QStringLiteral("\"not an address\" is not an IPv4 or IPv6 address"));
  }
  EXPECT_EQ(c.State(), wsClosed);
  // After the failed Connect the socket is closed, and sending on it throws too.
  EXPECT_THROW(c.SendStr("x"), ESocketException);
}

TEST(SocketLayer, ListenOnAPortInUseThrows) {
  TWSocketServer first;
  first.Addr = "127.0.0.1";
  first.Port = "0";
  first.Listen();
  TWSocketServer second;
  second.Addr = "127.0.0.1";
  second.Port = first.GetXPort();
  // The port is still held by first, so Listen throws and second stays closed.
  EXPECT_THROW(second.Listen(), ESocketException);
  EXPECT_EQ(second.State(), wsClosed);
}

// A TCP Connect leaves from a given local address; from the wildcard, routing picks one, and
// either is known as soon as Connect returns, before the connection is made.
TEST(SocketLayer, TcpConnectLeavesFromAGivenLocalAddressOrWhereRoutingSays) {
  TWSocketServer server;
  server.Addr = "127.0.0.1";
  server.Port = "0";
  // Two clients in turn; each loop iteration's client is destroyed when the iteration ends.
  server.MaxClients = 2;
  std::vector<QString> peers;
  server.OnClientConnect = [&](TWSocketServer*, TWSocketClient* c, quint16) { peers.push_back(c->GetPeerAddr()); };
  server.Listen();
  for (const char* local : {"127.0.0.2", "0.0.0.0"}) {
    TWSocket client;
    client.Addr = "127.0.0.1";
    client.Port = server.GetXPort();
    client.LocalAddr = local;
    EXPECT_EQ(client.GetXAddr(), QString()) << "a closed socket has no address";
    client.Connect();
    const QString expected = std::strcmp(local, "0.0.0.0") == 0 ? QStringLiteral("127.0.0.1") : QString::fromLatin1(local);
    EXPECT_EQ(client.GetXAddr(), expected) << local;
    ASSERT_TRUE(WaitUntil([&] { return client.State() == wsConnected && !peers.empty(); })) << local;
    EXPECT_EQ(peers.back(), expected) << local;
    // Cleared so the next iteration checks only the peer address of its own connection.
    peers.clear();
  }
}

}  // namespace
