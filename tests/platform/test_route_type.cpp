/*
 * Checks how network interfaces are classified and whether a route leaves through Wi-Fi, against a
 * fake sysfs tree in a temporary folder. The route tool is replaced by a lambda that returns
 * canned output and records the parameter text it was given. FakeSysfs builds one folder per
 * interface holding a type file and, for wireless ones, a marker folder. OverWiFi clears the
 * recorded parameters before each call, so an empty list after a call means the tool was never
 * run.
 */
#include "platform/route_type.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A fake sysfs tree: wlan0 (wireless), wlp2s0 (phy80211 only), eth0 and br0 (type 1), lo
// (type 772), wg0 (a tunnel, type 65534).
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        AddInterface("wlan0", "1", "wireless");
        AddInterface("wlp2s0", "1", "phy80211");
        AddInterface("eth0", "1");
        AddInterface("br0", "1");
        AddInterface("lo", "772");
        AddInterface("wg0", "65534");
    }

    // Each interface becomes class/net/<name>/type holding the type number and a newline, plus an
    // empty marker subfolder such as wireless or phy80211 when one is given.
    void AddInterface(const char* name, const QByteArray& type, const char* marker = nullptr)
    {
        const QString dir = root_.path() + QStringLiteral("/class/net/") + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile f(dir + QStringLiteral("/type"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(type + '\n');
        if (marker) {
            ASSERT_TRUE(QDir().mkpath(dir + u'/' + QLatin1String(marker)));
        }
    }

    // Asks for host with a route tool that answers output and records its parameters.
    bool OverWiFi(const QString& host, const QString& output)
    {
        params_.clear();
        return IsRouteToHostOverWiFi(host, root_.path(), [&](const QString& params) {
            params_ << params;
            return output;
        });
    }

    QTemporaryDir root_;
    QStringList params_;
};

TEST_F(FakeSysfs, InterfaceKindFromSysfs)
{
    // Empty names, names with path steps and names in another case must all give Other, so a name
    // is only ever looked up as an exact folder under class/net.
    const struct {
        const char* name;
        uint8_t kind;
    } cases[] = {
        {"wlan0", kInterfaceKindWiFi},     {"wlp2s0", kInterfaceKindWiFi},
        {"eth0", kInterfaceKindEthernet},  {"br0", kInterfaceKindEthernet},
        {"lo", kInterfaceKindOther},       {"wg0", kInterfaceKindOther},
        {"eth9", kInterfaceKindOther},     {"", kInterfaceKindOther},
        {"..", kInterfaceKindOther},       {"../net/wlan0", kInterfaceKindOther},
        {"WLAN0", kInterfaceKindOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetInterfaceKindByBSDName(QLatin1String(c.name), root_.path()), c.kind) << c.name;
}

TEST_F(FakeSysfs, WiFiOnlyWhenTheRouteLeavesThroughAWirelessInterface)
{
    // Only the interface after the first dev is looked up. A dev with no following word, empty
    // output, or an interface without a sysfs folder all give false.
    const struct {
        const char* label;
        const char* output;
        bool overWiFi;
    } cases[] = {
        {"via wlan", "192.0.2.7 via 10.0.0.1 dev wlan0 src 10.0.0.5 uid 1000 \n    cache \n", true},
        {"phy80211 only", "192.0.2.7 dev wlp2s0 src 10.0.0.5 uid 0 \n    cache \n", true},
        {"ethernet", "192.0.2.7 via 10.0.0.1 dev eth0 src 10.0.0.5 uid 0 \n    cache \n", false},
        {"loopback", "local 127.0.0.1 dev lo table local src 127.0.0.1 uid 0 \n", false},
        {"tunnel", "192.0.2.7 dev wg0 table 51820 src 10.6.0.2 uid 0 \n", false},
        {"first dev counts", "192.0.2.7 dev eth0 src 10.0.0.5\n192.0.2.7 dev wlan0\n", false},
        {"no dev", "unreachable 192.0.2.7 uid 0 \n    cache <error -101>\n", false},
        {"dev last word", "192.0.2.7 dev\n", false},
        {"tool failed", "", false},
        {"unknown interface", "192.0.2.7 dev wlan9 src 10.0.0.5\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OverWiFi(QStringLiteral("192.0.2.7"), QString::fromLatin1(c.output)), c.overWiFi)
            << c.label;
        // Each case also checks that the tool got exactly one request: route get followed by the
        // host.
        EXPECT_EQ(params_, QStringList{QStringLiteral("route get 192.0.2.7")}) << c.label;
    }
}

TEST_F(FakeSysfs, RouteToolIsAskedForIPv6AndScopedAddresses)
{
    EXPECT_TRUE(OverWiFi(QStringLiteral("2001:db8::5"), QStringLiteral("2001:db8::5 from :: via "
                                                                       "fe80::1 dev wlan0 proto ra")));
    EXPECT_EQ(params_, QStringList{QStringLiteral("route get 2001:db8::5")});

    EXPECT_FALSE(OverWiFi(QStringLiteral("::1"), QStringLiteral("::1 dev lo proto kernel")));
    EXPECT_EQ(params_, QStringList{QStringLiteral("route get ::1")});

    // A scoped IPv6 address is split: the address follows route get and the scope name follows
    // oif.
    EXPECT_TRUE(OverWiFi(QStringLiteral("fe80::2%wlan0"), QStringLiteral("fe80::2 dev wlan0")));
    EXPECT_EQ(params_, QStringList{QStringLiteral("route get fe80::2 oif wlan0")});
}

TEST_F(FakeSysfs, HostileHostTextNeverReachesTheRouteTool)
{
    // None of these is a bare address or a bare IPv6 address with a simple scope name: there are
    // options, extra words, whitespace, quotes, a host name, a scope on IPv4, odd scope names, an
    // empty string and an embedded NUL.
    const QString hostile[] = {
        QStringLiteral("-n"),
        QStringLiteral("-batch /etc/passwd"),
        QStringLiteral("192.0.2.7 oif wlan0"),
        QStringLiteral(" 192.0.2.7"),
        QStringLiteral("192.0.2.7\n"),
        QStringLiteral("\"192.0.2.7\""),
        QStringLiteral("example.org"),
        QStringLiteral("192.0.2.7%wlan0"),
        QStringLiteral("fe80::2%-x"),
        QStringLiteral("fe80::2%a:b"),
        QStringLiteral("fe80::2%wlan0 x"),
        QStringLiteral("fe80::2%"),
        QString(),
        QStringLiteral("192.0.2.7") + QChar(u'\0') + QStringLiteral("x"),
    };
    for (const QString& host : hostile) {
        // The canned output names a wireless interface, so only a false answer with no recorded
        // call shows the text was refused before the tool ran.
        EXPECT_FALSE(OverWiFi(host, QStringLiteral("192.0.2.7 dev wlan0")))
            << qPrintable(host.toHtmlEscaped());
        EXPECT_TRUE(params_.isEmpty()) << qPrintable(host) << " reached the route tool";
    }
}

TEST(RouteInterfaceFromOutput, WordAfterFirstDev)
{
    // dev must be a whole word, found across tabs and newlines, and device or devx do not count.
    EXPECT_EQ(RouteInterfaceFromOutput(QStringLiteral("1.1.1.1 via 10.0.0.1 dev enp3s0 src x")),
              QStringLiteral("enp3s0"));
    EXPECT_EQ(RouteInterfaceFromOutput(QStringLiteral("1.1.1.1 device x devx y")), QString());
    EXPECT_EQ(RouteInterfaceFromOutput(QStringLiteral("a\tdev\teth1\n")), QStringLiteral("eth1"));
}

TEST(RouteToHost, RealRouteToolAnswersForLoopback)
{
    // Loopback never leaves through Wi-Fi; this runs the real tool and sysfs end to end.
    EXPECT_FALSE(IsRouteToHostOverWiFi(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(GetInterfaceKindByBSDName(QStringLiteral("lo")), kInterfaceKindOther);
}

} // namespace
