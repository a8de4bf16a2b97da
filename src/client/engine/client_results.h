// TClientResults: the client's latest results, also the content of the shared results
// block. The layout is an external format: 148 bytes, little-endian, packed, written and
// read field by field (never by casting a buffer to the struct).
#pragma once

#include <QtGlobal>
#include <array>

struct TClientResults {
  double TCPUpMbps = 0, TCPUpAvg = 0;
  qint32 TCPUpCount = 0;
  double TCPUpSum = 0;
  double TCPDownMbps = 0, TCPDownAvg = 0;
  qint32 TCPDownCount = 0;
  double TCPDownSum = 0;
  double UDPUpMbps = 0, UDPUpAvg = 0;
  qint32 UDPUpCount = 0;
  double UDPUpSum = 0;
  double UDPUpLoss = 0;
  double UDPDownMbps = 0, UDPDownAvg = 0;
  qint32 UDPDownCount = 0;
  double UDPDownSum = 0;
  double UDPDownLoss = 0;
  double RTT = 0;
  double LastUpdate = 0;  // days since 1899-12-30, local time
  qint32 Status = 0;
};

constexpr int kClientResultsSize = 148;
using TClientResultsBytes = std::array<unsigned char, kClientResultsSize>;

// Field offsets of the external layout.
namespace results_offset {
constexpr int TCPUpMbps = 0, TCPUpAvg = 8, TCPUpCount = 16, TCPUpSum = 20;
constexpr int TCPDownMbps = 28, TCPDownAvg = 36, TCPDownCount = 44, TCPDownSum = 48;
constexpr int UDPUpMbps = 56, UDPUpAvg = 64, UDPUpCount = 72, UDPUpSum = 76, UDPUpLoss = 84;
constexpr int UDPDownMbps = 92, UDPDownAvg = 100, UDPDownCount = 108, UDPDownSum = 112, UDPDownLoss = 120;
constexpr int RTT = 128, LastUpdate = 136, Status = 144;
}  // namespace results_offset

TClientResultsBytes SerializeResults(const TClientResults& r);
TClientResults DeserializeResults(const unsigned char* bytes148);
