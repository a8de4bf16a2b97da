#include "client/engine/client_results.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

quint64 U64At(const TClientResultsBytes& b, int offset) {
  quint64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[offset + i];
  return v;
}

quint32 U32At(const TClientResultsBytes& b, int offset) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[offset + i];
  return v;
}

TClientResults DistinctValues() {
  TClientResults r;
  r.TCPUpMbps = 1.5;
  r.TCPUpAvg = 2.5;
  r.TCPUpCount = 3;
  r.TCPUpSum = 4.5;
  r.TCPDownMbps = 5.5;
  r.TCPDownAvg = 6.5;
  r.TCPDownCount = 7;
  r.TCPDownSum = 8.5;
  r.UDPUpMbps = 9.5;
  r.UDPUpAvg = 10.5;
  r.UDPUpCount = 11;
  r.UDPUpSum = 12.5;
  r.UDPUpLoss = 0.125;
  r.UDPDownMbps = 13.5;
  r.UDPDownAvg = 14.5;
  r.UDPDownCount = -15;
  r.UDPDownSum = 16.5;
  r.UDPDownLoss = 0.25;
  r.RTT = 2.1;
  r.LastUpdate = 45000.75;
  r.Status = 4;
  return r;
}

TEST(ClientResults, ClearedRecordIs148ZeroBytes) {
  const TClientResultsBytes b = SerializeResults(TClientResults{});
  EXPECT_EQ(b.size(), 148u);
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
}

TEST(ClientResults, EveryFieldAtItsOffsetLittleEndian) {
  const TClientResults r = DistinctValues();
  const TClientResultsBytes b = SerializeResults(r);
  namespace o = results_offset;
  const struct {
    int offset;
    double value;
  } doubles[] = {{o::TCPUpMbps, 1.5},    {o::TCPUpAvg, 2.5},     {o::TCPUpSum, 4.5},      {o::TCPDownMbps, 5.5},
                 {o::TCPDownAvg, 6.5},   {o::TCPDownSum, 8.5},   {o::UDPUpMbps, 9.5},     {o::UDPUpAvg, 10.5},
                 {o::UDPUpSum, 12.5},    {o::UDPUpLoss, 0.125},  {o::UDPDownMbps, 13.5},  {o::UDPDownAvg, 14.5},
                 {o::UDPDownSum, 16.5},  {o::UDPDownLoss, 0.25}, {o::RTT, 2.1},           {o::LastUpdate, 45000.75}};
  for (const auto& d : doubles) EXPECT_EQ(U64At(b, d.offset), std::bit_cast<quint64>(d.value)) << "offset " << d.offset;
  EXPECT_EQ(U32At(b, o::TCPUpCount), 3u);
  EXPECT_EQ(U32At(b, o::TCPDownCount), 7u);
  EXPECT_EQ(U32At(b, o::UDPUpCount), 11u);
  EXPECT_EQ(U32At(b, o::UDPDownCount), quint32(-15));
  EXPECT_EQ(U32At(b, o::Status), 4u);
  // The offsets cover the record without gaps: 16 doubles and 5 integers.
  EXPECT_EQ(16 * 8 + 5 * 4, kClientResultsSize);
}

TEST(ClientResults, DeserializeReadsWhatSerializeWrote) {
  const TClientResults r = DistinctValues();
  const TClientResultsBytes b = SerializeResults(r);
  const TClientResults back = DeserializeResults(b.data());
  EXPECT_EQ(std::memcmp(SerializeResults(back).data(), b.data(), b.size()), 0);
  EXPECT_EQ(back.UDPDownCount, -15);
  EXPECT_EQ(back.LastUpdate, 45000.75);
  EXPECT_EQ(back.Status, 4);
}

}  // namespace
