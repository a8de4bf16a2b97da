#pragma once

// Which kind of interface the route to a host leaves through. The route comes from the route
// tool ("ip route get <host>": the interface after "dev"), the interface kind from sysfs. Nothing
// is cached: every call asks again, so a changed route is seen at the next call. Blocks until
// the route tool has finished (bounded by the process runner's time limit).

#include <QString>

#include <cstdint>
#include <functional>

// Interface kinds.
constexpr uint8_t kInterfaceKindOther = 0; // other type, or not found
constexpr uint8_t kInterfaceKindWiFi = 1;
constexpr uint8_t kInterfaceKindEthernet = 2;

// Runs the route tool with a parameter string (see ParamsToNSArray) and returns its standard
// output, empty on failure.
using TRouteToolRunner = std::function<QString(const QString& AParams)>;

// Kind of the interface named name under sysfsRoot (normally "/sys"): "wireless" or "phy80211"
// in class/net/<name> gives Wi-Fi, else type 1 (ARPHRD_ETHER) Ethernet, else other. A name that
// is not a valid interface name (empty, "/", "." or "..", blanks) is other.
uint8_t GetInterfaceKindByBSDName(const QString& name);
uint8_t GetInterfaceKindByBSDName(const QString& name, const QString& sysfsRoot);

// The interface the route tool reports: the word after the first "dev" word; empty when none.
QString RouteInterfaceFromOutput(const QString& output);

// True when Host is a numeric IPv4 or IPv6 address (an IPv6 one may carry a "%scope") and the
// route to it leaves through a Wi-Fi interface. Any other text, a failed route tool, no
// interface in its output or an interface of another kind gives false.
bool IsRouteToHostOverWiFi(const QString& Host);
bool IsRouteToHostOverWiFi(const QString& Host, const QString& sysfsRoot,
                           const TRouteToolRunner& runRouteTool);
