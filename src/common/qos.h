#pragma once

// QoS traffic class on a socket. The class byte is the whole IPv4 TOS or IPv6 traffic-class
// octet: DiffServ class selectors in the upper six bits, ECN bits 0.

#include <QtGlobal>

// Class byte of a QoS index (the order of the client's QoS box):
// 0 Best Effort 0x00, 1 Background 0x20, 2 Excellent Effort 0x40, 3 AudioVideo 0x80,
// 4 Voice 0xA0, 5 Control 0xE0; any other index 0x00.
quint8 QoSClassByte(int index);

// Sets flowId to 0, then makes one setsockopt call: IPV6_TCLASS when isIPv6, else IP_TOS.
// The level follows the caller's flag, never the socket's family. True when the call succeeded.
bool SetSocketQoS(int handle, int index, quint32& flowId, bool isIPv6);

// No effect here (a class stays until the socket closes); always false.
bool RemoveSocketQoS(int handle, quint32 flowId);

// Whether an IPv6 TCP socket can be opened; asks the system on every call.
bool IsIPv6Available();
