#include "net/send_all.h"

#include "common/clocks.h"
#include "net/socket_ops.h"

#include <cerrno>
#include <poll.h>

namespace {

// Waits until the socket can take more, abortFd is readable or timeoutMs passed. False when
// abortFd is readable.
bool WaitWritable(int fd, int abortFd, int timeoutMs) {
  pollfd p[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
  const nfds_t count = abortFd >= 0 ? 2 : 1;
  if (::poll(p, count, timeoutMs) <= 0) return true;
  return count == 1 || (p[1].revents & (POLLIN | POLLHUP)) == 0;
}

}  // namespace

int GetSocketErrorCode() {
  const int err = errno;
  return err == EPIPE ? ECONNRESET : err;
}

qint64 SendAllBlocking(TWSocket& socket, const char* data, int length, int stallLimitMs, int abortFd) {
  if (length < 0) length = 0;
  qint64 remaining = length;
  quint32 lastProgress = GetMilliseconds();
  // The send queue shrinking is the peer reading. Where the system cannot tell its size, every
  // accepted byte counts instead.
  qint64 queued = sockops::UnacknowledgedBytes(socket.HSocket());
  const bool queueKnown = queued >= 0;
  do {
    const int n = socket.RealSend(data + (length - remaining), int(remaining));
    if (n < 0) {
      const int err = GetSocketErrorCode();
      if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) break;
      // Only a full queue can stall, so the peer's progress is looked at here; the abort
      // request is seen by the wait below.
      if (queueKnown) {
        const qint64 now = sockops::UnacknowledgedBytes(socket.HSocket());
        if (now >= 0 && now < queued) lastProgress = GetMilliseconds();
        if (now >= 0) queued = now;
      }
      const quint32 waited = ElapsedMs(GetMilliseconds(), lastProgress);
      if (waited >= quint32(stallLimitMs)) break;
      if (!WaitWritable(socket.HSocket(), abortFd, int(quint32(stallLimitMs) - waited))) break;
      continue;
    }
    if (n == 0) break;
    remaining -= n;
    if (queueKnown)
      queued += n;
    else
      lastProgress = GetMilliseconds();
  } while (remaining > 0);
  return length - remaining;
}
