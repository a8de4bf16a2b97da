/*
 * Implements the loopback test client on POSIX sockets. RawFd owns one descriptor and closes it on
 * reset, reassignment or destruction; the opening functions return an empty RawFd on failure, so a
 * half-made socket gets closed. The ...Pumping functions make non-blocking calls inside a
 * WaitUntil predicate and return false on EAGAIN, so the waiting goes on while an engine on the
 * same thread answers. The ...Blocking readers wait in poll with an idle timeout instead, and
 * RunWhilePumping puts such blocking work on a BoundedThread.
 */
#include "raw_peer.h"

#include "support/bounded_thread.h"
#include "support/wait_until.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Adds O_NONBLOCK to the flags already set instead of replacing them.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RawFd::~RawFd() { reset(); }

// The self check keeps x = std::move(x) from closing the descriptor it is about to keep.
RawFd& RawFd::operator=(RawFd&& o) noexcept {
  if (this != &o) {
    reset();
    m_fd = o.m_fd;
    o.m_fd = -1;
  }
  return *this;
}

void RawFd::reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

const char* LoopbackText(bool ipv6) { return ipv6 ? "::1" : "127.0.0.1"; }

RawFd ConnectTcp(bool ipv6, quint16 port) {
  RawFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(ipv6, port, true, ss);
  // Returning a new, empty RawFd lets fd's destructor close the failed socket.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) return RawFd();
  // The socket turns non-blocking only after connect, so the connect itself waits for the
  // handshake.
  SetNonBlocking(fd.get());
  return fd;
}

RawFd BoundUdp(bool ipv6) {
  RawFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_storage ss;
  // Port 0 lets the system pick a free port.
  const socklen_t len = SocketAddress(ipv6, 0, true, ss);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) return RawFd();
  const int big = 4 * 1024 * 1024;  // a download stream arrives faster than the test reads
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  SetNonBlocking(fd.get());
  return fd;
}

RawFd OccupyPort(bool ipv6, quint16 port, bool udp) {
  RawFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(ipv6, port, false, ss);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) return RawFd();
  // A TCP socket only holds its port once it listens; a backlog of 1 is enough for that.
  if (!udp && ::listen(fd.get(), 1) != 0) return RawFd();
  return fd;
}

bool SendAllPumping(int fd, QByteArrayView data, int timeoutMs) {
  qsizetype sent = 0;
  bool failed = false;
  WaitUntil(
      [&] {
        while (sent < data.size() && !failed) {
          // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. Any error
          // other than EAGAIN or EINTR, or a zero-byte send, marks failure and ends the wait
          // early.
          const ssize_t n = ::send(fd, data.data() + sent, size_t(data.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            sent += n;
          } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // False makes WaitUntil call again later; sent carries the progress across calls.
            return false;
          } else {
            failed = true;
          }
        }
        return true;
      },
      timeoutMs);
  return !failed && sent == data.size();
}

QByteArray RecvExactPumping(int fd, qsizetype n, int timeoutMs) {
  QByteArray got;
  bool closed = false;
  WaitUntil(
      [&] {
        char buf[65536];
        while (got.size() < n && !closed) {
          // Each read is capped at the bytes still wanted, so nothing past n leaves the socket and
          // the next record stays for the next call.
          const ssize_t r = ::recv(fd, buf, size_t(qMin<qsizetype>(sizeof buf, n - got.size())), MSG_DONTWAIT);
          if (r > 0)
            got.append(buf, r);
          else if (r < 0 && (errno == EAGAIN || errno == EINTR))
            return false;
          else
            closed = true;
        }
        return true;
      },
      timeoutMs);
  return got;
}

bool WaitForEofPumping(int fd, QByteArray* received, int timeoutMs) {
  bool eof = false;
  WaitUntil(
      [&] {
        char buf[4096];
        for (;;) {
          const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (r > 0) {
            if (received) received->append(buf, r);
            continue;
          }
          if (r < 0 && (errno == EAGAIN || errno == EINTR)) return false;
          // A reset counts as the end too; only EAGAIN and EINTR mean keep waiting.
          eof = true;  // closed (or reset)
          return true;
        }
      },
      timeoutMs);
  return eof;
}

qsizetype TakeAvailable(int fd) {
  qsizetype total = 0;
  char buf[65536];
  for (;;) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Zero, EAGAIN and every error alike end the loop with the count read so far.
    if (r <= 0) return total;
    total += r;
  }
}

qint64 DrainBlocking(int fd, qint64 n, int idleTimeoutMs, const std::function<void(qint64)>& onProgress) {
  std::vector<char> buf(256 * 1024);
  qint64 got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    // The timeout bounds each idle wait, not the total, so a stream that keeps coming can run past
    // idleTimeoutMs. EINTR restarts the wait; a timeout or another poll error ends it.
    const int ready = ::poll(&p, 1, idleTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Reads at most 256 KiB and never past n: for n = 600,000 the reads can be 262,144, then
    // 262,144, then 75,712.
    const ssize_t r = ::recv(fd, buf.data(), size_t(qMin<qint64>(qint64(buf.size()), n - got)), MSG_DONTWAIT);
    if (r > 0) {
      got += r;
      if (onProgress) onProgress(got);
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

QByteArray RecvExactBlocking(int fd, qsizetype n, int idleTimeoutMs) {
  QByteArray got;
  char buf[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, idleTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t r = ::recv(fd, buf, size_t(qMin<qsizetype>(sizeof buf, n - got.size())), MSG_DONTWAIT);
    if (r > 0)
      got.append(buf, r);
    else if (r == 0 || (errno != EAGAIN && errno != EINTR))
      break;
  }
  return got;
}

bool SendDatagram(int fd, bool ipv6, quint16 port, QByteArrayView data) {
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(ipv6, port, true, ss);
  // True only when the whole datagram left in one sendto.
  return ::sendto(fd, data.data(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&ss), len) == data.size();
}

void TakeDatagrams(int fd, std::vector<ReceivedDatagram>& out) {
  char buf[65536];
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t r = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Ends once the queue is empty (EAGAIN) or on any other error.
    if (r < 0) return;
    // The sender's port is read from whichever address family recvfrom filled in.
    const quint16 port = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port)
                                                    : ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
    out.push_back({QByteArray(buf, r), port});
  }
}

bool RunWhilePumping(const std::function<void()>& f, int timeoutMs) {
  // done is atomic because the worker sets it while this thread polls it.
  std::atomic<bool> done{false};
  BoundedThread worker([&] {
    f();
    done = true;
  });
  // inTime records whether f finished within timeoutMs; the event loop keeps running during this
  // wait and the next one.
  const bool inTime = WaitUntil([&] { return done.load(); }, timeoutMs);
  // The worker is bounded by its own time limits; keep the engine running until it ends.
  WaitUntil([&] { return done.load(); }, 60000);
  worker.Join(1000);
  return inTime;
}
