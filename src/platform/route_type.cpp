#include "platform/route_type.h"

#include "platform/process_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <arpa/inet.h>
#include <net/if.h>

namespace {

// A function, not a global: callers may run during static initialisation.
QString SysfsRoot()
{
    return QStringLiteral("/sys");
}

// The kernel's rule for interface names, and no leading '-' so a name is never an option.
bool IsInterfaceName(const QString& name)
{
    if (name.isEmpty() || name.size() >= IF_NAMESIZE || name == u"." || name == u".."
        || name.startsWith(u'-'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u':' || c.isSpace() || c.isNull())
            return false;
    }
    return true;
}

bool IsNumericAddress(int family, const QString& text)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(family, text.toLatin1().constData(), buf) == 1;
}

// An interface name for an IPv6 scope: a name as it is, an index looked up; empty when invalid.
QString ScopeInterface(const QString& scope)
{
    bool numeric = false;
    const uint index = scope.toUInt(&numeric);
    if (!numeric)
        return IsInterfaceName(scope) ? scope : QString();
    char name[IF_NAMESIZE];
    return index != 0 && if_indextoname(index, name) ? QString::fromLatin1(name) : QString();
}

// The route tool's parameter string for Host; empty when Host is not a numeric address, so no
// text of the caller can become an option or a second argument.
QString RouteParams(const QString& Host)
{
    if (Host.contains(QChar(u'\0')))
        return {};
    const qsizetype percent = Host.indexOf(u'%');
    if (percent < 0) {
        if (IsNumericAddress(AF_INET, Host) || IsNumericAddress(AF_INET6, Host))
            return QStringLiteral("route get ") + Host;
        return {};
    }
    const QString address = Host.left(percent);
    const QString scopeIf = ScopeInterface(Host.mid(percent + 1));
    if (!IsNumericAddress(AF_INET6, address) || scopeIf.isEmpty())
        return {};
    return QStringLiteral("route get %1 oif %2").arg(address, scopeIf);
}

QString RouteToolPath()
{
    static const char* const kCandidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip",
                                              "/bin/ip"};
    for (const char* path : kCandidates) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString::fromLatin1(kCandidates[0]);
}

} // namespace

uint8_t GetInterfaceKindByBSDName(const QString& name)
{
    return GetInterfaceKindByBSDName(name, SysfsRoot());
}

uint8_t GetInterfaceKindByBSDName(const QString& name, const QString& sysfsRoot)
{
    if (!IsInterfaceName(name))
        return kInterfaceKindOther;
    const QString dir = sysfsRoot + QStringLiteral("/class/net/") + name;
    if (QFileInfo::exists(dir + QStringLiteral("/wireless"))
        || QFileInfo::exists(dir + QStringLiteral("/phy80211")))
        return kInterfaceKindWiFi;
    QFile type(dir + QStringLiteral("/type"));
    if (type.open(QIODevice::ReadOnly) && type.read(64).trimmed() == "1")
        return kInterfaceKindEthernet;
    return kInterfaceKindOther;
}

QString RouteInterfaceFromOutput(const QString& output)
{
    const QStringList words = output.simplified().split(u' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words.at(i) == u"dev")
            return words.at(i + 1);
    }
    return {};
}

bool IsRouteToHostOverWiFi(const QString& Host)
{
    return IsRouteToHostOverWiFi(Host, SysfsRoot(), [](const QString& params) {
        return TVelkProcessHelper::RunConsoleProcessAndGetOutput(RouteToolPath(), params);
    });
}

bool IsRouteToHostOverWiFi(const QString& Host, const QString& sysfsRoot,
                           const TRouteToolRunner& runRouteTool)
{
    const QString params = RouteParams(Host);
    if (params.isEmpty() || !runRouteTool)
        return false;
    const QString name = RouteInterfaceFromOutput(runRouteTool(params));
    return !name.isEmpty() && GetInterfaceKindByBSDName(name, sysfsRoot) == kInterfaceKindWiFi;
}
