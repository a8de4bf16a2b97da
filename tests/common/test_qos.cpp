/*
 * Tests QoSClassByte, which maps an index to a class byte, and SetSocketQoS, which writes that
 * byte as IP_TOS or IPV6_TCLASS according to its isIPv6 flag rather than the socket's family. Each
 * write is read back with getsockopt through ReadOption. Further tests cover invalid descriptors,
 * which fail while flowId is still set to 0, and RemoveSocketQoS, which returns false and leaves
 * the class as it was. A last test checks that IsIPv6Available leaves no descriptor open.
 */
#include "common/qos.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A socket closed at the end of the test.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // Closes only a non-negative descriptor, so a failed socket() call held here does not close
    // anything else.
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Copying is deleted so that each descriptor is closed exactly once.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int ReadOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t len = sizeof value;
    // On failure the test records a non-fatal failure and returns -1, which matches no expected
    // class byte, so the comparison that follows fails too.
    if (getsockopt(fd, level, option, &value, &len) != 0) {
        ADD_FAILURE() << "getsockopt: " << std::strerror(errno);
        return -1;
    }
    return value;
}

struct FamilyCase {
    const char* name;
    int domain;
    int type;
    bool isIPv6;
    int level;
    int option;
};

const FamilyCase kFamilies[] = {
    {"IPv4 TCP", AF_INET, SOCK_STREAM, false, IPPROTO_IP, IP_TOS},
    {"IPv4 UDP", AF_INET, SOCK_DGRAM, false, IPPROTO_IP, IP_TOS},
    {"IPv6 TCP", AF_INET6, SOCK_STREAM, true, IPPROTO_IPV6, IPV6_TCLASS},
    {"IPv6 UDP", AF_INET6, SOCK_DGRAM, true, IPPROTO_IPV6, IPV6_TCLASS},
};

// Indices 0 to 5 map to their own bytes; 6, -1 and 1000 lie outside and all give 0x00.
const struct {
    int index;
    int classByte;
} kIndices[] = {{0, 0x00}, {1, 0x20}, {2, 0x40}, {3, 0x80}, {4, 0xA0}, {5, 0xE0}, {6, 0x00}, {-1, 0x00}, {1000, 0x00}};

TEST(QoS, ClassByteTable)
{
    for (const auto& c : kIndices)
        EXPECT_EQ(QoSClassByte(c.index), c.classByte) << "index " << c.index;
}

TEST(QoS, SetReadsBackOnEverySocketKind)
{
    for (const FamilyCase& f : kFamilies) {
        SCOPED_TRACE(f.name);
        if (f.domain == AF_INET6 && !IsIPv6Available()) {
            std::cout << "IPv6 not available, skipping " << f.name << '\n';
            continue;
        }
        for (const auto& c : kIndices) {
            // Each index gets a new socket, so a class left by an earlier index cannot stand in
            // for this one.
            Fd fd(socket(f.domain, f.type, 0));
            ASSERT_GE(fd.get(), 0) << std::strerror(errno);
            // Start from a non-zero class so that index 6 or -1 visibly writes 0.
            quint32 flowId = 77;
            // Index 5 first sets 0xE0; the expected 0x00 for indices 0, 6, -1 and 1000 then proves
            // a real write rather than a default left in place.
            ASSERT_TRUE(SetSocketQoS(fd.get(), 5, flowId, f.isIPv6)) << std::strerror(errno);
            EXPECT_EQ(ReadOption(fd.get(), f.level, f.option), 0xE0);

            flowId = 77;
            EXPECT_TRUE(SetSocketQoS(fd.get(), c.index, flowId, f.isIPv6)) << "index " << c.index << ": "
                                                                           << std::strerror(errno);
            // flowId is reset to 0 even when the call succeeds.
            EXPECT_EQ(flowId, 0u);
            EXPECT_EQ(ReadOption(fd.get(), f.level, f.option), c.classByte) << "index " << c.index;
        }
    }
}

TEST(QoS, InvalidHandleFailsAndStillClearsFlowId)
{
    quint32 flowId = 77;
    EXPECT_FALSE(SetSocketQoS(-1, 3, flowId, false));
    EXPECT_EQ(flowId, 0u);
    flowId = 77;
    EXPECT_FALSE(SetSocketQoS(-1, 3, flowId, true));
    EXPECT_EQ(flowId, 0u);

    // A descriptor that is not a socket.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0) << std::strerror(errno);
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    // flowId is already 0 from the previous call, so only the false return is checked here.
    EXPECT_FALSE(SetSocketQoS(readEnd.get(), 3, flowId, false));
}

TEST(QoS, LevelFollowsTheFlagNotTheSocket)
{
    // IPv4 socket, IPv6 flag: the IPv6 option does not apply, and nothing falls back to IP_TOS.
    Fd v4(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(v4.get(), 0) << std::strerror(errno);
    quint32 flowId = 0;
    // The IPv6 option on an IPv4 socket fails, and IP_TOS still reading 0 shows that no IPv4 write
    // took its place.
    EXPECT_FALSE(SetSocketQoS(v4.get(), 5, flowId, true));
    EXPECT_EQ(ReadOption(v4.get(), IPPROTO_IP, IP_TOS), 0);

    if (!IsIPv6Available())
        GTEST_SKIP() << "IPv6 not available";
    // IPv6 socket, IPv4 flag: whatever the system makes of IP_TOS, the traffic class stays.
    Fd v6(socket(AF_INET6, SOCK_STREAM, 0));
    ASSERT_GE(v6.get(), 0) << std::strerror(errno);
    // The return value is ignored because the system may either accept or reject IP_TOS on an IPv6
    // socket; only the untouched traffic class is asserted.
    SetSocketQoS(v6.get(), 5, flowId, false);
    EXPECT_EQ(ReadOption(v6.get(), IPPROTO_IPV6, IPV6_TCLASS), 0);
}

TEST(QoS, RemoveReportsFalseAndKeepsTheClass)
{
    Fd fd(socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_GE(fd.get(), 0) << std::strerror(errno);
    quint32 flowId = 0;
    ASSERT_TRUE(SetSocketQoS(fd.get(), 4, flowId, false)) << std::strerror(errno);
    EXPECT_FALSE(RemoveSocketQoS(fd.get(), flowId));
    // Index 4 wrote 0xA0, and the byte survives the removal call.
    EXPECT_EQ(ReadOption(fd.get(), IPPROTO_IP, IP_TOS), 0xA0);
    EXPECT_FALSE(RemoveSocketQoS(-1, 0));
}

TEST(QoS, IPv6AvailabilityMatchesTheSystem)
{
    const int fd = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    const bool expected = fd >= 0;
    if (fd >= 0)
        close(fd);
    EXPECT_EQ(IsIPv6Available(), expected);
    // No descriptor is left open: the next socket gets the lowest free number again.
    const int before = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(before, 0);
    close(before);
    IsIPv6Available();
    const int after = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(after, 0);
    close(after);
    EXPECT_EQ(before, after);
}

} // namespace
