// Holds the system's receive stamping on while it lives. The kernel turns stamping on for the
// whole machine a moment after the first socket asks for it (the switch is deferred to a work
// item) and off again after the last such socket closes. TCP bytes that arrive in between carry
// no stamp at all; datagrams get the time of their read instead. A test that reads stamps makes
// one of these first: it asks, waits until a read over loopback carries a stamp, and keeps asking
// until it is destroyed. Needs no event loop.
#pragma once

#include "net/socket_ops.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

class ReceiveStampsOn {
 public:
  explicit ReceiveStampsOn(int timeoutMs = 10000) { m_on = SwitchOn(timeoutMs); }
  ~ReceiveStampsOn() {
    for (int fd : {m_sender, m_receiver})
      if (fd >= 0) ::close(fd);
  }
  ReceiveStampsOn(const ReceiveStampsOn&) = delete;
  ReceiveStampsOn& operator=(const ReceiveStampsOn&) = delete;

  // True once a read carried a stamp; otherwise Error() says what failed.
  bool On() const { return m_on; }
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const char* what) {
    m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
  }

  bool Connect() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return Fail("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (ok) m_sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = ok && m_sender >= 0 && ::connect(m_sender, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    if (ok) m_receiver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = ok && m_receiver >= 0;
    if (!ok) Fail("loopback connection");
    ::close(listener);
    return ok;
  }

  enum class Round { kStamped, kUnstamped, kFailed };

  // One byte over the connection, read with its stamp if the system gave one.
  Round SendAndReadOneByte() {
    if (::send(m_sender, "s", 1, MSG_NOSIGNAL) != 1) {
      Fail("send");
      return Round::kFailed;
    }
    pollfd p{m_receiver, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      Fail("the byte did not arrive");
      return Round::kFailed;
    }
    char byte = 0;
    timespec stamp{};
    if (sockops::ReceiveWithArrivalTime(m_receiver, &byte, 1, 0, stamp) != 1) {
      Fail("recv");
      return Round::kFailed;
    }
    if (stamp.tv_sec != 0 || stamp.tv_nsec != 0) return Round::kStamped;
    return Round::kUnstamped;
  }

  bool SwitchOn(int timeoutMs) {
    if (!Connect()) return false;
    sockops::EnableArrivalTimes(m_receiver);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const Round r = SendAndReadOneByte();
      if (r == Round::kStamped) return true;
      if (r == Round::kFailed) return false;
      if (std::chrono::steady_clock::now() > deadline) {
        m_error = "no read carried a receive stamp";
        return false;
      }
      ::poll(nullptr, 0, 1);  // the switch is a work item of the system's: give it a moment
    }
  }

  int m_sender = -1;
  int m_receiver = -1;  // asks for stamps, which holds the system's switch on
  bool m_on = false;
  std::string m_error;
};
