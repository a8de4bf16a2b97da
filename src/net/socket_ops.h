// Thin wrappers over the POSIX socket calls used by the socket layer. Every socket is
// created non-blocking and close-on-exec here, in one place.
#pragma once

#include <QString>
#include <ctime>
#include <sys/socket.h>

namespace sockops {

enum class Family { IPv4, IPv6 };

// Outcome of a call that may have to wait: done, would block, or failed with errno.
enum class IoResult { Done, WouldBlock, Failed };

// Resolves text and port for the given family into addr. Numeric addresses first; a
// host name is looked up (blocking). Returns 0 or an errno-style code (EINVAL when the
// text names no address of that family).
int ResolveAddress(const QString& host, quint16 port, Family family, sockaddr_storage& addr,
                   socklen_t& len);

int CreateSocket(Family family, int type);  // -1 with errno on failure
int AddressFamily(Family family);

// A host's address without its port, to tell senders apart. An IPv4-mapped IPv6 address
// (::ffff:a.b.c.d, what a dual-stack socket shows for an IPv4 peer) is the IPv4 address it
// carries. The zone of a link-local address is not part of it.
struct HostAddress {
  int family = 0;                // AF_INET, AF_INET6, or 0 for none
  unsigned char bytes[16] = {};  // the first 4 for AF_INET
  bool IsSet() const { return family != 0; }
  bool operator==(const HostAddress&) const = default;
};
HostAddress HostOf(const sockaddr_storage& addr);
quint16 PortOf(const sockaddr_storage& addr);  // 0 for a family without ports
HostAddress PeerHostOf(int fd);                // none when fd is not connected

QString AddressToText(const sockaddr_storage& addr);  // numeric, scope id kept ("fe80::1%eth0")
QString PeerAddressText(int fd);
// The address a socket is bound to, as text (a connecting TCP socket has it once connect() was
// called); empty when there is none.
QString LocalAddressText(int fd);
// The wildcard address of either family (0.0.0.0, ::).
bool IsWildcard(const sockaddr_storage& addr);
quint16 LocalPortOf(int fd);
int PendingSocketError(int fd);  // SO_ERROR
// Bytes written to a TCP socket that the peer has not acknowledged yet (sent or not); -1 when
// the system cannot tell.
qint64 UnacknowledgedBytes(int fd);
// Asks the system to stamp the arrival time of received data (SO_TIMESTAMPNS).
void EnableArrivalTimes(int fd);
// One recvmsg without waiting (flags may add MSG_PEEK): its result (0 at the end of the stream,
// -1 with errno). arrived: when the last data it returned had arrived (on a TCP stream; with
// MSG_PEEK of one byte, the first data waiting), on the wall clock; zero when the system gave none.
ssize_t ReceiveWithArrivalTime(int fd, void* buf, size_t len, int flags, timespec& arrived);
// The wall clock now, the clock that arrival times are stamped on.
timespec WallClockNow();
// How long before now an arrival time from ReceiveWithArrivalTime was, in nanoseconds; -1 for none.
qint64 NanosecondsSince(const timespec& arrived, const timespec& now);
// Asks the system to stamp when the last byte of each send on a connected TCP socket leaves for
// the network, numbered by the bytes written from now on (SO_TIMESTAMPING). False when it cannot.
bool EnableDepartureTimes(int fd);
// Takes one departure time waiting on the socket's error queue, without waiting: false when there
// is none. id: the number of bytes written after EnableDepartureTimes up to that send's last
// byte, minus one; left: when it left, on the wall clock.
bool TakeDepartureTime(int fd, quint32& id, timespec& left);
// Asks for a receive buffer of `bytes`, forced past the system's cap where allowed.
void EnlargeReceiveBuffer(int fd, int bytes);

// errno after a failed send/recv that only means "try again later".
inline bool IsTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }
// errno values that mean the peer went away.
inline bool IsPeerGone(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN; }

}  // namespace sockops
