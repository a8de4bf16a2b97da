#pragma once

// Test datagram, both directions:
//   byte 0      batch number (8-bit, wraps 255 -> 0)
//   bytes 1..4  sequence number, 32-bit signed little-endian, 1 for the first of a batch
//   bytes 5..   filler
// Receivers ignore datagrams shorter than the header.

#include <QtGlobal>

constexpr int kDatagramHeaderSize = 5;

constexpr int kUdpUploadSizeIPv4 = 1300;
constexpr int kUdpUploadSizeIPv6 = 1260;

// p must hold at least kDatagramHeaderSize bytes.
void WriteDatagramHeader(char* p, quint8 batch, qint32 seq);

// false (outputs untouched) when len < kDatagramHeaderSize.
bool ReadDatagramHeader(const char* p, qsizetype len, quint8& batch, qint32& seq);

// A datagram opens a new batch when its number is above the last one seen, or is 0 after 255.
// Anything else (the current batch or an older one) belongs to the current batch.
bool IsNewBatch(quint8 batch, quint8 lastBatch);

// The server's download datagram size from the last UDP upload rate it measured (0 before any):
// above 15.0 Mbps the full upload size of the family, above 8.0 Mbps 292 bytes, else 100.
int ServerDownloadDatagramSize(double lastUploadMbps, bool ipv6);
