// Writing a whole TCP block straight to a socket's descriptor, bypassing its send queue.
#pragma once

#include "net/wsocket.h"

// errno of the last failed call, with EPIPE reported as ECONNRESET.
int GetSocketErrorCode();

// Writes length bytes with one send() after another until all are accepted. A full
// send buffer is waited out with poll() (no events are processed meanwhile); any other
// error, a send of 0 bytes, or stallLimitMs without progress ends the loop. Progress is the
// peer taking data off the socket's queue: bytes the system merely accepts into a send buffer
// that it has just grown do not count. abortFd (when not -1) ends the loop as soon as it is
// readable; nothing is read from it.
// Nothing is reported: the peer counts bytes and never completes its measurement.
// Returns the number of bytes accepted.
qint64 SendAllBlocking(TWSocket& socket, const char* data, int length, int stallLimitMs = 11000,
                       int abortFd = -1);
