// Fixed ports for tests: a port P with P + 1 (the server's UDP sending port) that no other
// socket of the run can be given while the test holds them.
//
// The ports come from outside the system's own range (ip_local_port_range), so no bind to port 0
// and no connect is handed them, and each is claimed machine-wide for as long as its claim lives:
// a Unix socket bound to a name in the abstract namespace, which the system frees when the
// process ends, however it ends. A test that chooses a port, lets it go and has the code under
// test bind it seconds later keeps its claim over those seconds.
#pragma once

#include "server/engine/server_settings.h"
#include "support/net_helpers.h"

#include <QtGlobal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The range the system picks ports from (bind to port 0, connect), both ends included.
struct PortRange {
  int low = 0;
  int high = -1;
  bool Holds(int port) const { return port >= low && port <= high; }
};

// Read from /proc; Linux's default when it cannot be read. Plain stdio, so that it serves in a
// forked child as well.
inline PortRange SystemPickedPorts() {
  PortRange r{32768, 60999};
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
    int low = 0, high = 0;
    if (std::fscanf(f, "%d %d", &low, &high) == 2 && low <= high) r = {low, high};
    std::fclose(f);
  }
  return r;
}

// Holds one port's claim; -1 when the port is held by another claim (in any process).
inline int ClaimPortName(quint16 port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Abstract namespace: sun_path starts with a zero byte; the name is the bytes after it.
  const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "linkprobe-test-port-%u", unsigned(port));
  const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// P and P + 1 of a test's own, released when the object goes (or the process ends).
class TestPorts {
 public:
  TestPorts() = default;
  TestPorts(quint16 port, int claimP, int claimNext) : port_(port), claims_{claimP, claimNext} {}
  explicit TestPorts(std::string error) : error_(std::move(error)) {}
  TestPorts(TestPorts&& other) noexcept { *this = std::move(other); }
  TestPorts& operator=(TestPorts&& other) noexcept {
    if (this != &other) {
      Release();
      port_ = std::exchange(other.port_, 0);
      claims_[0] = std::exchange(other.claims_[0], -1);
      claims_[1] = std::exchange(other.claims_[1], -1);
      error_ = std::move(other.error_);
    }
    return *this;
  }
  TestPorts(const TestPorts&) = delete;
  TestPorts& operator=(const TestPorts&) = delete;
  ~TestPorts() { Release(); }

  quint16 Port() const { return port_; }  // P; 0 when nothing was claimed
  bool Valid() const { return port_ != 0; }
  const std::string& Error() const { return error_; }

 private:
  void Release() {
    for (int& fd : claims_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    port_ = 0;
  }

  quint16 port_ = 0;
  int claims_[2] = {-1, -1};
  std::string error_;
};

// The ports P that tests may take: P and P + 1 outside the system's range, within the port box's
// range, and neither of them the programs' default port, which a program started without one
// listens on.
inline std::vector<quint16> TestPortCandidates(const PortRange& picked) {
  std::vector<quint16> out;
  const auto usable = [&](int p) {
    return !picked.Holds(p) && p != kServerDefaultPort && p != kServerDefaultPort + 1;
  };
  for (int p = 1024; p + 1 <= kServerPortMax; ++p) {
    if (usable(p) && usable(p + 1)) out.push_back(quint16(p));
  }
  return out;
}

// TCP P, UDP P and UDP P + 1 free now in IPv4 and, where it works here, IPv6: a server of
// either family can use them.
inline bool ServerPortsFree(quint16 p) {
  const bool ipv6 = HaveIPv6Loopback();
  for (bool v6 : {false, true}) {
    if (v6 && !ipv6) continue;
    if (!Bindable(v6, SOCK_STREAM, p) || !Bindable(v6, SOCK_DGRAM, p) || !Bindable(v6, SOCK_DGRAM, quint16(p + 1)))
      return false;
  }
  return true;
}

// Claims a port P with P + 1 for a server: both claimed, and free now. The search starts at a
// random place so that parallel tests seldom meet, and a port recently let go (its connections
// may linger) is seldom taken again at once.
inline TestPorts ClaimServerPorts() {
  const PortRange picked = SystemPickedPorts();
  const std::vector<quint16> candidates = TestPortCandidates(picked);
  if (candidates.empty()) {
    return TestPorts("no test ports: the system's own range " + std::to_string(picked.low) + "-" +
                     std::to_string(picked.high) + " leaves none outside it");
  }
  std::mt19937_64 rng(std::random_device{}() ^
                      quint64(std::chrono::steady_clock::now().time_since_epoch().count()) ^ quint64(::getpid()));
  const size_t start = size_t(rng() % candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const quint16 p = candidates[(start + i) % candidates.size()];
    const int claimP = ClaimPortName(p);
    if (claimP < 0) continue;
    const int claimNext = ClaimPortName(quint16(p + 1));
    if (claimNext < 0) {
      ::close(claimP);
      continue;
    }
    // Claimed; something outside the tests may still hold the port.
    if (ServerPortsFree(p)) return TestPorts(p, claimP, claimNext);
    ::close(claimP);
    ::close(claimNext);
  }
  return TestPorts("no free test port pair among " + std::to_string(candidates.size()) + " candidates");
}
