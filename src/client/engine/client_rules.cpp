/*
 * Stateless rules of the measurement cycle: block size from the last rate, rate and loss checks,
 * running statistics per rate group, the best round trip, downstream loss, packet-size weighting
 * and the first-segment rule. Each one works only on its arguments.
 */
#include "client/engine/client_rules.h"

#include <algorithm>
#include <cmath>

// Converts the rate to bytes as rate × 10⁶ / 16, which is half a second's worth. For example, 8
// Mbps gives 500 000 before the clamp to kMinChunkSize and the ceiling. A NaN rate gives the
// minimum.
int NextBlockSize(double rateMbps, bool overWiFi) {
  const int ceiling = overWiFi ? kMaxChunkSizeWiFi : kMaxChunkSize;
  const double size = rateMbps * 1000000.0 / 16.0;
  if (std::isnan(size) || size < kMinChunkSize) return kMinChunkSize;
  // Clamping before rounding gives the same result as rounding first: the limits are whole.
  if (size > ceiling) return ceiling;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(size));
}

bool IsUsableRate(double rateMbps) { return std::isfinite(rateMbps) && rateMbps >= 0.0; }

std::optional<double> HeldLoss(double loss) {
  if (std::isnan(loss)) return std::nullopt;
  return std::clamp(loss, 0.0, 1.0);
}

// Rates 10 and then 20 leave last 20, sum 30, count 2 and average 15.
void RecordRate(TClientResults& r, TRateGroup group, double v) {
  double* last = nullptr;
  double* avg = nullptr;
  qint32* count = nullptr;
  double* sum = nullptr;
  switch (group) {
    case TRateGroup::TCPUp:
      last = &r.TCPUpMbps, avg = &r.TCPUpAvg, count = &r.TCPUpCount, sum = &r.TCPUpSum;
      break;
    case TRateGroup::TCPDown:
      last = &r.TCPDownMbps, avg = &r.TCPDownAvg, count = &r.TCPDownCount, sum = &r.TCPDownSum;
      break;
    case TRateGroup::UDPUp:
      last = &r.UDPUpMbps, avg = &r.UDPUpAvg, count = &r.UDPUpCount, sum = &r.UDPUpSum;
      break;
    case TRateGroup::UDPDown:
      last = &r.UDPDownMbps, avg = &r.UDPDownAvg, count = &r.UDPDownCount, sum = &r.UDPDownSum;
      break;
  }
  *last = v;
  *sum += v;
  *count += 1;
  *avg = *sum / *count;
}

// Takes the smallest of the three and subtracts 5.9 only above that. For example, 10, 12.4 and 8
// give 2.1, while a best of 4 stays 4.
double BestRoundTrip(const double pingMs[3]) {
  double best = std::min(pingMs[0], std::min(pingMs[1], pingMs[2]));
  if (best > 5.9) best -= 5.9;
  return best;
}

// A maxSeq of 100 with 90 received gives 0.1. A count above maxSeq gives 0, and no sequence seen
// gives 1.
double DownstreamLoss(qint32 maxSeq, qint64 count) {
  if (maxSeq <= 0) return 1.0;
  const double loss = static_cast<double>(qint64(maxSeq) - count) / static_cast<double>(maxSeq);
  return loss < 0.0 ? 0.0 : loss;
}

TPacketSizeFactor PacketSizeFactor(qint32 packetSize) {
  switch (packetSize) {
    case 100:
      return {5.0, QStringLiteral("Smallest packets used")};
    case 292:
      return {2.0, QStringLiteral("Small packets used")};
    case 1260:
    case 1300:
      return {1.0, QStringLiteral("Big packets used")};
    default:
      return {1.0, QStringLiteral("Non-st packet size = ") + QString::number(packetSize)};
  }
}

// True only for the first read of a block that has not yet been discounted and is under a fifth of
// the chunk. For example, with a chunk of 500 000, a first read of 64 000 bytes is left out.
bool LeaveOutFirstSegment(qint64 bytesReceived, bool firstSegmentDiscounted, qint64 n, qint64 chunkSize) {
  return bytesReceived == 0 && !firstSegmentDiscounted && 0.2 * static_cast<double>(chunkSize) > static_cast<double>(n);
}
