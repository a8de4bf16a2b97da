// How a connection is set up: from which local address each socket leaves, and when the data
// connection is made after the QoS command.
#include "scripted_session.h"
#include "support/net_helpers.h"
#include "support/wait_until.h"

#include "common/control_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A client whose control connection leaves from `controlFrom` (nullptr: where routing says),
// while its UDP, left to routing, would leave from the loopback's first address.
struct SourceCase {
  const char* name;
  bool serverIPv6;          // the scripted server's family (it listens on its loopback address)
  const char* address;      // the server address the client is given
  const char* controlFrom;  // bound before the control connection connects
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

bool CanOpenIPv6Sockets() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Binds a socket that is about to connect to host, port left to the system.
bool BindHost(int fd, const char* host) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (std::strchr(host, ':')) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    len = sizeof *a;
    if (::inet_pton(AF_INET6, host, &a->sin6_addr) != 1) return false;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    len = sizeof *a;
    if (::inet_pton(AF_INET, host, &a->sin_addr) != 1) return false;
  }
  return ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
}

class ClientSourceAddress : public ::testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override {
    const SourceCase& c = GetParam();
    if (c.serverIPv6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    if (std::strchr(c.address, ':') && !CanOpenIPv6Sockets()) GTEST_SKIP() << "no IPv6 sockets here";
    session = std::make_unique<ScriptedSession<>>(c.serverIPv6);
    const std::string error = session->Start(QString::fromLatin1(c.address));
    ASSERT_TRUE(error.empty()) << error;
  }
  std::unique_ptr<ScriptedSession<>> session;
};

TEST_P(ClientSourceAddress, EverySocketLeavesFromTheControlConnectionsAddress) {
  const SourceCase& c = GetParam();
  ScriptedSession<>& s = *session;
  TTestClient& e = *s.engine;
  bool bound = c.controlFrom == nullptr;
  int bindError = 0;
  e.Control.OnChangeState = [&](TWSocket* socket, TSocketState, TSocketState state) {
    if (state != wsOpened || c.controlFrom == nullptr) return;
    bound = BindHost(socket->HSocket(), c.controlFrom);
    bindError = errno;
  };
  s.server.SetTcpReportRate(24.0);
  s.server.SetServeDownloads(true);
  e.ConnectClick();
  e.Timer1Timer();
  ASSERT_TRUE(bound) << "cannot bind the control connection to " << c.controlFrom << ": " << std::strerror(bindError);

  // Both sockets are bound before anything is sent: the UDP socket to the control connection's
  // address, with a port the system chose.
  const std::string controlLocal = LocalHostOf(e.Control.HSocket());
  if (c.controlFrom) {
    ASSERT_EQ(controlLocal, c.controlFrom);
  }
  EXPECT_EQ(LocalHostOf(e.UDPData.HSocket()), controlLocal);
  EXPECT_NE(LocalPortOf(e.UDPData.HSocket()), 0);
  EXPECT_EQ(e.UDPLocalPort, QString::number(LocalPortOf(e.UDPData.HSocket())));

  // The server sees the data connection and every upload datagram come from its client's address.
  ASSERT_TRUE(WaitUntil([&] { return e.TestState == 6 && s.server.UdpDatagrams() > 0; }, 20000)) << s.Log();
  const std::string client = s.server.ControlPeerHost();
  ASSERT_FALSE(client.empty());
  EXPECT_EQ(s.server.DataPeerHost(), client);
  EXPECT_EQ(s.server.UdpSenderHosts(), std::vector<std::string>{client});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientSourceAddress,
    ::testing::Values(
        // 127.0.0.0/8 is all local, but routing picks 127.0.0.1 as the source for any of it.
        SourceCase{"IPv4ControlFromASecondAddress", false, "127.0.0.1", "127.0.0.2"},
        SourceCase{"IPv6SocketsControlFromASecondMappedAddress", false, "::ffff:127.0.0.1", "::ffff:127.0.0.2"},
        SourceCase{"IPv6Loopback", true, "::1", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ClientConnectionSetUp, TheDataConnectionComesNoSoonerThan200msAfterTheQoSCommand) {
  // The server sets the traffic class on its listener when the QoS command arrives: only a data
  // connection made after that carries it. Both times are the system's arrival stamps at the
  // server, so a slow machine only moves them further apart.
  ScriptedSession<> s;
  const std::string error = s.Start();
  ASSERT_TRUE(error.empty()) << error;
  s.engine->ConnectClick();
  ASSERT_TRUE(WaitUntil([&] { return s.server.ControlToDataNs().has_value(); }, 20000)) << s.Log();
  ASSERT_EQ(s.server.CountRecords(cmdSetQoS), 1);
  EXPECT_GE(*s.server.ControlToDataNs(), 180 * 1000000LL) << "ns from the QoS command to the data connection";
}

}  // namespace
