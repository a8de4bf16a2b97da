// The machine's interface addresses, for the server's status display.
#pragma once

#include <QList>
#include <QString>
#include <functional>

struct TLocalAddress {
  QString Text;  // numeric, an IPv6 scope suffix kept ("fe80::1%eth0")
  bool IsIPv6 = false;
};

using TAddressSource = std::function<QList<TLocalAddress>()>;

// Every IPv4 and IPv6 address of every interface that is not a loopback interface, in the
// order the system reports them. Empty when the system cannot list them.
QList<TLocalAddress> SystemLocalAddresses();
