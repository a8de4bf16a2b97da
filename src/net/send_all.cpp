#include "net/send_all.h"

#include "common/clocks.h"

#include <cerrno>
#include <poll.h>

int GetSocketErrorCode() {
  const int err = errno;
  return err == EPIPE ? ECONNRESET : err;
}

qint64 SendAllBlocking(TWSocket& socket, const char* data, int length, int stallLimitMs) {
  if (length < 0) length = 0;
  qint64 remaining = length;
  quint32 lastProgress = GetMilliseconds();
  do {
    const int n = socket.RealSend(data + (length - remaining), int(remaining));
    if (n < 0) {
      const int err = GetSocketErrorCode();
      if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) break;
      const quint32 waited = ElapsedMs(GetMilliseconds(), lastProgress);
      if (waited >= quint32(stallLimitMs)) break;
      pollfd p{socket.HSocket(), POLLOUT, 0};
      ::poll(&p, 1, int(quint32(stallLimitMs) - waited));
      continue;
    }
    if (n == 0) break;
    remaining -= n;
    lastProgress = GetMilliseconds();
  } while (remaining > 0);
  return length - remaining;
}
