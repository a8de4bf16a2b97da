/*
 * Walks the system's interface list once, keeps the IPv4 and IPv6 addresses of non-loopback
 * interfaces, and turns each into numeric text.
 */
#include "net/local_addresses.h"

#include "net/socket_ops.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

QList<TLocalAddress> SystemLocalAddresses() {
  QList<TLocalAddress> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    sockaddr_storage addr{};
    // Copies only the family's structure size into zeroed storage, so AddressToText gets a
    // complete sockaddr.
    std::memcpy(&addr, a->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    const QString text = sockops::AddressToText(addr);
    // An address that getnameinfo cannot render is dropped.
    if (!text.isEmpty()) result.append({text, family == AF_INET6});
  }
  ::freeifaddrs(list);
  return result;
}
