// Loopback helpers for tests that open plain sockets or start a server: addresses, whether a
// port is free and IPv6 works here, and whether a process listens on a TCP port.
#pragma once

#include "support/wait_until.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Fills ss with the loopback (or wildcard) address of the family and port; returns its length.
inline socklen_t SocketAddress(bool ipv6, quint16 port, bool loopback, sockaddr_storage& ss) {
  ss = {};
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
    return sizeof(sockaddr_in6);
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&ss);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
  return sizeof(sockaddr_in);
}

// The numeric host of an address, without port or zone; empty for another family.
inline std::string HostText(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* host = nullptr;
  if (ss.ss_family == AF_INET6) host = &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr;
  if (ss.ss_family == AF_INET) host = &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr;
  if (!host || !::inet_ntop(ss.ss_family, host, text, sizeof text)) return {};
  return text;
}

// The host a descriptor is bound to; empty when it cannot be read.
inline std::string LocalHostOf(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return HostText(ss);
}

// The local port a descriptor is bound to; 0 when it cannot be read.
inline quint16 LocalPortOf(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

// Binds a socket of the type (SOCK_STREAM, SOCK_DGRAM) to the wildcard address and port, then
// closes it: true when the port was free a moment ago. Port 0 binds a port the system picks.
inline bool Bindable(bool ipv6, int type, quint16 port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(ipv6, port, /*loopback=*/false, ss);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  ::close(fd);
  return ok;
}

// True when a socket can be bound to ::1 (IPv6 may be off in a container).
inline bool HaveIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage ss;
  const socklen_t len = SocketAddress(/*ipv6=*/true, 0, /*loopback=*/true, ss);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  ::close(fd);
  return ok;
}

// The inodes of the sockets that listen on the TCP port (IPv4 or IPv6), read from the kernel's
// tables: connecting to find out would take one of a server's connection places.
inline QList<QByteArray> ListeningSocketInodes(quint16 port) {
  QList<QByteArray> inodes;
  const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile f(QString::fromLatin1(table));
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> cols = line.simplified().split(' ');
      if (cols.size() > 9 && cols.at(1).endsWith(local) && cols.at(3) == "0A") inodes.append(cols.at(9));
    }
  }
  return inodes;
}

// True when the process pid itself holds a socket that listens on the TCP port: whatever else
// may listen there, a wait for a program ends on the program's own socket.
inline bool ProcessListensOnTcpPort(qint64 pid, quint16 port) {
  QList<QByteArray> sockets;  // as the process's descriptors name them
  for (const QByteArray& inode : ListeningSocketInodes(port)) sockets.append("socket:[" + inode + "]");
  if (pid <= 0 || sockets.isEmpty()) return false;
  const QByteArray dir = "/proc/" + QByteArray::number(pid) + "/fd";
  DIR* fds = ::opendir(dir.constData());
  if (!fds) return false;
  bool found = false;
  while (const dirent* e = ::readdir(fds)) {
    char target[64] = {};
    if (::readlink((dir + '/' + e->d_name).constData(), target, sizeof target - 1) <= 0) continue;
    found = sockets.contains(QByteArray(target));
    if (found) break;
  }
  ::closedir(fds);
  return found;
}

// What the system holds for reading on fd (FIONREAD: a datagram socket's next datagram); -1 on
// error.
inline int QueuedOn(int fd) {
  int n = -1;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Spins, without running the event loop, until cond() holds, for at most timeoutMs.
template <class Cond>
bool SpinUntil(Cond cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits, without running the event loop, until the system holds exactly `bytes` for reading on
// fd, for at most timeoutMs. Lets a test put data in place before the code under test sees any
// event.
inline bool WaitQueued(int fd, int bytes, int timeoutMs = 5000) {
  return SpinUntil([&] { return QueuedOn(fd) == bytes; }, timeoutMs);
}

// Lets code on this thread take what was just sent to its socket fd (at least one byte): waits,
// without running the event loop, until the system holds it for reading, so that an empty queue
// cannot mean "not there yet", then runs the loop until fd holds nothing more.
inline bool WaitTakenOff(int fd, int timeoutMs = 5000) {
  return SpinUntil([fd] { return QueuedOn(fd) > 0; }, timeoutMs) &&
         WaitUntil([fd] { return QueuedOn(fd) == 0; }, timeoutMs);
}
