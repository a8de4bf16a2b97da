#pragma once

#include <QByteArray>

// What both ends of the test protocol agree on byte for byte: record padding, the filler of
// test blocks and datagrams, and the byte that opens a data connection.

// Appends zero bytes until s is 32 bytes long; a longer string is left as it is (never cut).
void PadTo32(QByteArray& s);

// n filler bytes: every whole group of four is a little-endian value below 2^31 (its last byte
// at most 0x7F), a short tail holds the low bytes of one more value. Negative n gives an empty
// string. Content is never checked by the receiver; only the length matters.
QByteArray MakeRandomBuffer(int n);

// The same layout written into dst[0..n). Lets a sender refill one reused buffer instead of
// allocating per transfer. n <= 0 writes nothing. Safe to call from any thread.
void FillRandom(char* dst, qsizetype n);

// The one-byte string 0xFF that the client sends first on its data connection.
const QByteArray& DataConnectionMarker();
