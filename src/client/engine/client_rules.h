// The client's measurement rules that need no socket or clock: block sizes, the recording rule
// of the results record, the round-trip result, downstream loss, the datagram-size factor and
// the first-segment rule of a TCP download.
#pragma once

#include "client/engine/client_results.h"

#include <QString>
#include <optional>

constexpr int kStartChunkSize = 1500000;
constexpr int kMinChunkSize = 100000;
constexpr int kMaxChunkSize = 5000000;
constexpr int kMaxChunkSizeWiFi = 3000000;

// Bytes that rateMbps carries in half a second (rate * 1,000,000 / 16, halves to even), held
// between 100,000 and the ceiling (3,000,000 over Wi-Fi, else 5,000,000). A rate that is not a
// number gives the floor; an infinite one its end of the range.
int NextBlockSize(double rateMbps, bool overWiFi);

enum class TRateGroup { TCPUp, TCPDown, UDPUp, UDPDown };

// last := v; sum += v; count += 1; average := sum / count. LastUpdate and publishing are the
// caller's.
void RecordRate(TClientResults& r, TRateGroup group, double v);

// A rate reported by the server can be recorded: a finite number, not negative. One NaN would
// make the averages NaN for the rest of the session.
bool IsUsableRate(double rateMbps);
// A loss reported by the server held within 0 .. 1; nullopt when it is not a number at all.
std::optional<double> HeldLoss(double loss);

// The best of three ping times, less 5.9 ms when it is above 5.9.
double BestRoundTrip(const double pingMs[3]);

// Loss of a UDP download window: (maxSeq - count) / maxSeq, 0 when negative. A window whose
// highest sequence number is not positive says nothing about what was sent and counts as 1.0.
double DownstreamLoss(qint32 maxSeq, qint64 count);

// The server picks its datagram size from its last upload rate; small datagrams are weighted so
// that their rates compare with the large ones.
struct TPacketSizeFactor {
  double factor;
  QString logLine;
};
TPacketSizeFactor PacketSizeFactor(qint32 packetSize);

// A first data event of a TCP download that holds less than 20 % of the block is left out of
// the measurement (once per block): it is mostly what the system buffered before the clock ran.
bool LeaveOutFirstSegment(qint64 bytesReceived, bool firstSegmentDiscounted, qint64 n, qint64 chunkSize);
