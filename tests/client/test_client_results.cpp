/*
 * Tests that a TClientResults record serializes to a fixed 148-byte little-endian layout and back
 * again. Helpers read the raw bytes, and a value set with a different value in every field makes
 * any misplaced field show up. The tests check an all-zero clear record, each field at its named
 * offset, a layout table without gaps or overlaps, and a deserialize round trip.
 */
#include "client/engine/client_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <bit>
#include <cstring>

namespace {

// Reads eight bytes as little-endian. The loop starts at the highest byte, so the byte at offset
// ends up least significant; bytes 01 00 00 00 00 00 00 00 give 1.
quint64 U64At(const TClientResultsBytes& b, int offset) {
  quint64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[offset + i];
  return v;
}

// Same as U64At, but over four bytes.
quint32 U32At(const TClientResultsBytes& b, int offset) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[offset + i];
  return v;
}

// Each field gets its own value, so a field written at another field's offset is caught. The
// negative UDPDownCount tests the signed count, and 2.1 has no exact binary form.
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
  // Compares bit patterns through bit_cast, so even the inexact 2.1 must match exactly.
  for (const auto& d : doubles) EXPECT_EQ(U64At(b, d.offset), std::bit_cast<quint64>(d.value)) << "offset " << d.offset;
  EXPECT_EQ(U32At(b, o::TCPUpCount), 3u);
  EXPECT_EQ(U32At(b, o::TCPDownCount), 7u);
  EXPECT_EQ(U32At(b, o::UDPUpCount), 11u);
  // A negative count is stored in two's complement, so -15 reads back as 0xFFFFFFF1.
  EXPECT_EQ(U32At(b, o::UDPDownCount), quint32(-15));
  EXPECT_EQ(U32At(b, o::Status), 4u);
}

// The field table tiles the record: every field starts where the one before it ends, and the last
// ends at the record's size, so no offset overlaps another or leaves a gap.
TEST(ClientResults, OffsetsCoverTheRecordWithoutGapsOrOverlaps) {
  namespace o = results_offset;
  std::vector<std::pair<int, int>> fields = {  // offset, width
      {o::TCPUpMbps, 8},   {o::TCPUpAvg, 8},    {o::TCPUpCount, 4},   {o::TCPUpSum, 8},
      {o::TCPDownMbps, 8}, {o::TCPDownAvg, 8},  {o::TCPDownCount, 4}, {o::TCPDownSum, 8},
      {o::UDPUpMbps, 8},   {o::UDPUpAvg, 8},    {o::UDPUpCount, 4},   {o::UDPUpSum, 8},
      {o::UDPUpLoss, 8},   {o::UDPDownMbps, 8}, {o::UDPDownAvg, 8},   {o::UDPDownCount, 4},
      {o::UDPDownSum, 8},  {o::UDPDownLoss, 8}, {o::RTT, 8},          {o::LastUpdate, 8},
      {o::Status, 4}};
  // Sorting by offset lets the walk follow the record's order, whatever order the table lists
  // fields in.
  std::sort(fields.begin(), fields.end());
  int end = 0;
  for (const auto& [offset, width] : fields) {
    EXPECT_EQ(offset, end) << "gap or overlap before offset " << offset;
    end = offset + width;
  }
  EXPECT_EQ(end, kClientResultsSize);
  EXPECT_EQ(int(SerializeResults(TClientResults{}).size()), kClientResultsSize);
}

TEST(ClientResults, DeserializeReadsWhatSerializeWrote) {
  const TClientResults r = DistinctValues();
  const TClientResultsBytes b = SerializeResults(r);
  const TClientResults back = DeserializeResults(b.data());
  // Re-serializing and comparing bytes checks every field in one step, not only the three spot
  // checks below.
  EXPECT_EQ(std::memcmp(SerializeResults(back).data(), b.data(), b.size()), 0);
  EXPECT_EQ(back.UDPDownCount, -15);
  EXPECT_EQ(back.LastUpdate, 45000.75);
  EXPECT_EQ(back.Status, 4);
}

}  // namespace
