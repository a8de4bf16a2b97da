/*
 * Maps a QoS index to a TOS or traffic-class byte, applies that byte to a socket with one
 * setsockopt call, and probes whether the system can open IPv6 TCP sockets.
 */
#include "common/qos.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

quint8 QoSClassByte(int index)
{
    static constexpr quint8 kClasses[] = {0x00, 0x20, 0x40, 0x80, 0xA0, 0xE0};
    if (index < 0 || index >= static_cast<int>(sizeof kClasses))
        return 0x00;
    return kClasses[index];
}

bool SetSocketQoS(int handle, int index, quint32& flowId, bool isIPv6)
{
    // flowId carries nothing here; it is zeroed before the call, so also on failure.
    flowId = 0;
    const int value = QoSClassByte(index);
    const int level = isIPv6 ? IPPROTO_IPV6 : IPPROTO_IP;
    const int option = isIPv6 ? IPV6_TCLASS : IP_TOS;
    return setsockopt(handle, level, option, &value, sizeof value) == 0;
}

bool RemoveSocketQoS(int handle, quint32 flowId)
{
    Q_UNUSED(handle);
    Q_UNUSED(flowId);
    return false;
}

bool IsIPv6Available()
{
    // The probe socket is closed at once; only whether creation succeeded matters.
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd == -1)
        return false;
    close(fd);
    return true;
}
