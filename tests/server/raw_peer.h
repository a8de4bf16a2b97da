// A test client made of plain POSIX sockets on loopback. Functions named ...Pumping run the
// Qt event loop while they wait, so an engine on the same thread keeps working; the others
// block and belong on a worker thread (the engine blocks its thread while it writes a TCP block).
#pragma once

#include "support/net_helpers.h"
#include "support/resident_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

class RawFd {
 public:
  RawFd() = default;
  explicit RawFd(int fd) : m_fd(fd) {}
  ~RawFd();
  RawFd(RawFd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  RawFd& operator=(RawFd&& o) noexcept;
  RawFd(const RawFd&) = delete;
  RawFd& operator=(const RawFd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  void reset();

 private:
  int m_fd = -1;
};

const char* LoopbackText(bool ipv6);

// Blocking connect to the loopback address; the descriptor is then non-blocking.
// Invalid on failure (errno kept).
RawFd ConnectTcp(bool ipv6, quint16 port);
// A UDP socket bound to the loopback address and a free port, non-blocking.
RawFd BoundUdp(bool ipv6);
// Binds a descriptor to the wildcard port (TCP listens). Invalid on failure; for port-taken tests.
RawFd OccupyPort(bool ipv6, quint16 port, bool udp);

bool SendAllPumping(int fd, QByteArrayView data, int timeoutMs = 10000);
// Up to n bytes; fewer when the timeout passed or the peer closed first.
QByteArray RecvExactPumping(int fd, qsizetype n, int timeoutMs = 5000);
// Reads until the peer closes; what arrived before goes to received. False on timeout.
bool WaitForEofPumping(int fd, QByteArray* received, int timeoutMs = 5000);
// Bytes waiting on fd right now, without blocking (reads them).
qsizetype TakeAvailable(int fd);

// Blocking: reads and discards until n bytes arrived, the peer closed, or nothing came for
// idleTimeoutMs. onProgress (if set) is called with the running count after each read.
qint64 DrainBlocking(int fd, qint64 n, int idleTimeoutMs, const std::function<void(qint64)>& onProgress = {});

// Blocking: up to n bytes; fewer when nothing came for idleTimeoutMs or the peer closed.
QByteArray RecvExactBlocking(int fd, qsizetype n, int idleTimeoutMs);

struct ReceivedDatagram {
  QByteArray bytes;
  quint16 sourcePort = 0;
};
bool SendDatagram(int fd, bool ipv6, quint16 port, QByteArrayView data);
// Collects every datagram waiting on fd right now.
void TakeDatagrams(int fd, std::vector<ReceivedDatagram>& out);

// Runs f on a worker thread while the event loop runs here; true when it finished in time.
bool RunWhilePumping(const std::function<void()>& f, int timeoutMs);
