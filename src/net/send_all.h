// Writing a whole TCP block straight to a socket's descriptor, bypassing its send queue.
#pragma once

#include "net/wsocket.h"

// errno of the last failed call, with EPIPE reported as ECONNRESET.
int GetSocketErrorCode();

// Writes length bytes with one send() after another until all are accepted. A full
// send buffer is waited out with poll() (no events are processed meanwhile); any other
// error, a send of 0 bytes, or stallLimitMs without any byte accepted ends the loop.
// Nothing is reported: the peer counts bytes and never completes its measurement.
// Returns the number of bytes accepted.
qint64 SendAllBlocking(TWSocket& socket, const char* data, int length, int stallLimitMs = 11000);
