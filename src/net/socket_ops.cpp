/*
 * Wraps POSIX and Linux socket calls: numeric or looked-up address resolution, non-blocking socket
 * creation, and conversion of socket addresses to host bytes, ports and numeric text. Failures
 * come back as errno-style codes, empty text, a default HostAddress, port 0 or -1. Arrival times
 * need EnableArrivalTimes first; ReceiveWithArrivalTime then returns each datagram's kernel stamp,
 * which WallClockNow and NanosecondsSince turn into an age. Departure times need
 * EnableDepartureTimes before sending; TakeDepartureTime then drains the socket's error queue for
 * send stamps.
 */
#include "net/socket_ops.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace sockops {

// Any family other than IPv6 maps to AF_INET.
int AddressFamily(Family family) { return family == Family::IPv6 ? AF_INET6 : AF_INET; }

// Returns 0 with addr and len filled, otherwise an errno-style code; addr is zeroed first, so a
// failure leaves no stale address.
int ResolveAddress(const QString& host, quint16 port, Family family, sockaddr_storage& addr,
                   socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  const QByteArray h = host.trimmed().toUtf8();
  if (h.isEmpty()) return EDESTADDRREQ;
  addrinfo hints{};
  hints.ai_family = AddressFamily(family);
  // The first pass accepts only an address literal, so no name lookup happens for one; only
  // EAI_NONAME falls through to a real lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const QByteArray service = QByteArray::number(port);
  int rc = getaddrinfo(h.constData(), service.constData(), &hints, &res);
  if (rc == EAI_NONAME) {
    // AI_ADDRCONFIG limits the lookup to families the machine has configured addresses for.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    rc = getaddrinfo(h.constData(), service.constData(), &hints, &res);
  }
  // With EAI_SYSTEM the cause is in errno, which is passed on unchanged.
  if (rc == EAI_SYSTEM) return errno;
  // A name server that does not answer now is not a bad address.
  if (rc == EAI_AGAIN) return EAGAIN;
  // Only the first result is used; any other failure reads as an unusable address.
  if (rc != 0 || res == nullptr) return EADDRNOTAVAIL;
  std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
  len = res->ai_addrlen;
  freeaddrinfo(res);
  return 0;
}

// Protocol 0 picks the family's default protocol for the type.
int CreateSocket(Family family, int type) {
  return ::socket(AddressFamily(family), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// A v4-mapped IPv6 address is reported as IPv4 from its last four bytes, so a host gives the same
// HostAddress over IPv4 and on a dual-stack IPv6 socket. Other families leave the default
// HostAddress.
HostAddress HostOf(const sockaddr_storage& addr) {
  HostAddress host;
  if (addr.ss_family == AF_INET) {
    host.family = AF_INET;
    std::memcpy(host.bytes, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, 4);
  } else if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      host.family = AF_INET;
      std::memcpy(host.bytes, a.s6_addr + 12, 4);
    } else {
      host.family = AF_INET6;
      std::memcpy(host.bytes, a.s6_addr, 16);
    }
  }
  return host;
}

// Converts from network byte order; 0 for any family other than IPv4 or IPv6.
quint16 PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

HostAddress PeerHostOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  return HostOf(addr);
}

QString AddressToText(const sockaddr_storage& addr) {
  char host[NI_MAXHOST];
  // getnameinfo needs the exact structure size of the family; NI_NUMERICHOST prevents any reverse
  // lookup.
  const socklen_t len = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return QString();
  return QString::fromLatin1(host);
}

QString PeerAddressText(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return QString();
  return AddressToText(addr);
}

QString LocalAddressText(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return QString();
  return AddressToText(addr);
}

bool IsWildcard(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr.s_addr == htonl(INADDR_ANY);
  if (addr.ss_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr);
  return false;
}

quint16 LocalPortOf(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return PortOf(addr);
}

// Reads and clears the socket's pending error, such as the outcome of a non-blocking connect; if
// getsockopt itself fails, its errno is returned.
int PendingSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// SIOCOUTQ gives the bytes still held in the send queue; -1 tells SendAllBlocking that the queue
// size is unknown.
qint64 UnacknowledgedBytes(int fd) {
  int queued = 0;
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

// The result is ignored: without stamps, ReceiveWithArrivalTime leaves arrived zeroed and
// NanosecondsSince returns -1.
void EnableArrivalTimes(int fd) {
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
}

ssize_t ReceiveWithArrivalTime(int fd, void* buf, size_t len, int flags, timespec& arrived) {
  arrived = {};
  iovec iov{buf, len};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  // Never blocks, whatever flags the caller passes; an interrupted call is retried, and 0 or an
  // error returns before any stamp is looked for.
  do n = ::recvmsg(fd, &msg, flags | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return n;
  // The first SCM_TIMESTAMPNS message is taken; without one, arrived stays all zero.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
    break;
  }
  return n;
}

timespec WallClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Example: arrived 10 s 900000000 ns and now 11 s 100000000 ns gives 1000000000 - 800000000 =
// 200000000 ns; a negative nanosecond part borrows from the seconds term.
qint64 NanosecondsSince(const timespec& arrived, const timespec& now) {
  if (arrived.tv_sec == 0 && arrived.tv_nsec == 0) return -1;
  // The system stamps arrivals on the wall clock; only the difference to now is used.
  return (qint64(now.tv_sec) - qint64(arrived.tv_sec)) * 1000000000 + (now.tv_nsec - arrived.tv_nsec);
}

bool EnableDepartureTimes(int fd) {
  const int flags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_ID |
                    SOF_TIMESTAMPING_OPT_TSONLY;
  // Numbered from the next byte written, whatever the peer has acknowledged so far. Older
  // kernels number from the first unacknowledged byte: the same on a connection that has sent
  // nothing yet.
  constexpr int kNumberFromNextByte = 1 << 16;  // SOF_TIMESTAMPING_OPT_ID_TCP, Linux 6.2
  // The newer numbering flag is tried first; a kernel that rejects it gets the plain flags in a
  // second call.
  const int withNext = flags | kNumberFromNextByte;
  if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &withNext, sizeof withNext) == 0) return true;
  return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0;
}

// Loops until it finds a send stamp, or returns false once the error queue is empty; id is the
// ee_data counter that OPT_ID attaches, and left is the software stamp.
bool TakeDepartureTime(int fd, quint32& id, timespec& left) {
  for (;;) {
    // Sized for one timestamping message plus an extended-error record followed by an IPv6-sized
    // address.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping)) + CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in6))];
    msghdr msg{};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // With MSG_DONTWAIT an empty queue fails at once, which ends the search.
    if (n < 0) return false;
    const scm_timestamping* stamps = nullptr;
    const sock_extended_err* info = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING)
        stamps = reinterpret_cast<const scm_timestamping*>(CMSG_DATA(c));
      else if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
               (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
        info = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
    // Anything else on the queue is not a departure: taken off and passed over.
    if (!stamps || !info || info->ee_origin != SO_EE_ORIGIN_TIMESTAMPING || info->ee_info != SCM_TSTAMP_SND)
      continue;
    // ts[0] is the software stamp; with OPT_TSONLY no copy of the sent data comes back, so the
    // message has no data buffer.
    std::memcpy(&left, &stamps->ts[0], sizeof left);
    id = info->ee_data;
    return true;
  }
}

// Neither result is checked; on failure the buffer keeps whatever size the system gives it.
void EnlargeReceiveBuffer(int fd, int bytes) {
  // Forcing passes the system's cap and needs the right to administer the network; without
  // it the plain request is capped at that limit.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace sockops
