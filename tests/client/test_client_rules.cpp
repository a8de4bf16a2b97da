/*
 * Checks the client engine's pure rules against worked numbers: the next block size from a
 * measured rate and the link kind, the per-group rate bookkeeping in TClientResults, the best
 * round trip, downstream loss, the packet-size weighting and the first-segment rule. Each function
 * is called directly with plain values, so no engine, socket or clock is involved. The block-size
 * table is a parameterised suite, and the lambda at its end turns each case name into a test name.
 */
#include "client/engine/client_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row of the block-size table. Name is both the printed parameter and the generated test name,
// so it must stay a unique gtest identifier made of letters, digits and underscores.
struct BlockSizeCase {
  const char* name;
  double rate;
  bool overWiFi;
  int expected;
};

// Makes gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const BlockSizeCase& c, std::ostream* os) { *os << c.name; }

class NextBlockSizeTest : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P(NextBlockSizeTest, HalfASecondAtTheRateWithinTheLimits) {
  EXPECT_EQ(NextBlockSize(GetParam().rate, GetParam().overWiFi), GetParam().expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The expected sizes fit rate × 1,000,000 / 16, held at or above 100000 and at or below 5000000
// wired or 3000000 over WiFi. For example, 24 gives 1500000 and 60 wired gives 3750000. 100 wired
// gives 6250000, which is capped to 5000000, while 0.5 gives 31250, which is raised to the floor.
// Zero, negative, NaN and infinite rates also land on a bound.
INSTANTIATE_TEST_SUITE_P(
    Table, NextBlockSizeTest,
    ::testing::Values(BlockSizeCase{"Rate24", 24.0, false, 1500000}, BlockSizeCase{"Rate1_6IsTheFloor", 1.6, false, 100000},
                      BlockSizeCase{"Rate100Wired", 100.0, false, 5000000},
                      BlockSizeCase{"Rate100WiFi", 100.0, true, 3000000},
                      BlockSizeCase{"Rate0_5", 0.5, false, 100000}, BlockSizeCase{"Rate0", 0.0, false, 100000},
                      BlockSizeCase{"Rate30", 30.0, false, 1875000}, BlockSizeCase{"Rate48WiFi", 48.0, true, 3000000},
                      BlockSizeCase{"Rate60WiFiCapped", 60.0, true, 3000000},
                      BlockSizeCase{"Rate60Wired", 60.0, false, 3750000},
                      BlockSizeCase{"HugeRate", 1e300, false, 5000000}, BlockSizeCase{"Infinite", kInf, true, 3000000},
                      BlockSizeCase{"Negative", -5.0, false, 100000},
                      BlockSizeCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false, 100000}),
    [](const auto& p) { return std::string(p.param.name); });

// A rate whose size computes to exactly whole + 0.5 in double arithmetic.
double RateGivingHalf(int whole) {
  // Starts from the algebraic inverse of the size formula. Rounding can make this miss the exact
  // half, so the loop corrects it one representable double at a time for at most 64 steps; NaN
  // tells the caller's ASSERT that no such rate was found.
  double rate = (whole + 0.5) * 16.0 / 1000000.0;
  for (int i = 0; i < 64; ++i) {
    const double size = rate * 1000000.0 / 16.0;
    if (size == whole + 0.5) return rate;
    // Steps one ulp toward the side that brings the computed size to whole + 0.5: up when the size
    // is too small, down when it is too large.
    rate = std::nextafter(rate, size < whole + 0.5 ? kInf : -kInf);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Exact halves make the rounding mode visible. Rounding half up would give 150001 for the first
// rate, so only rounding to the even neighbour meets both expectations.
TEST(NextBlockSize, RoundsHalvesToTheEvenNeighbour) {
  const double toEven = RateGivingHalf(150000);  // 150000.5 -> 150000
  const double toEvenUp = RateGivingHalf(150001);  // 150001.5 -> 150002
  ASSERT_FALSE(std::isnan(toEven));
  ASSERT_FALSE(std::isnan(toEvenUp));
  EXPECT_EQ(NextBlockSize(toEven, false), 150000);
  EXPECT_EQ(NextBlockSize(toEvenUp, false), 150002);
}

// RecordRate keeps the last value, the sum, the count and the average as sum / count. The values
// 10, 20 and 60 leave last 60, sum 90, count 3 and average 30.
TEST(RecordRate, KeepsLastSumCountAndRunningAverageOfOneGroupOnly) {
  TClientResults r;
  RecordRate(r, TRateGroup::UDPDown, 10.0);
  EXPECT_DOUBLE_EQ(r.UDPDownMbps, 10.0);
  EXPECT_DOUBLE_EQ(r.UDPDownAvg, 10.0);
  EXPECT_EQ(r.UDPDownCount, 1);
  EXPECT_DOUBLE_EQ(r.UDPDownSum, 10.0);
  RecordRate(r, TRateGroup::UDPDown, 20.0);
  RecordRate(r, TRateGroup::UDPDown, 60.0);
  EXPECT_DOUBLE_EQ(r.UDPDownMbps, 60.0);
  EXPECT_DOUBLE_EQ(r.UDPDownSum, 90.0);
  EXPECT_EQ(r.UDPDownCount, 3);
  EXPECT_DOUBLE_EQ(r.UDPDownAvg, 30.0);
  // Other groups and the single-value fields are untouched.
  EXPECT_EQ(r.TCPUpCount, 0);
  EXPECT_EQ(r.TCPDownCount, 0);
  EXPECT_EQ(r.UDPUpCount, 0);
  EXPECT_EQ(r.UDPDownLoss, 0.0);
  EXPECT_EQ(r.LastUpdate, 0.0);

  // Member pointers pair each remaining group with its last-value and count fields. One loop can
  // then check that each group writes its own fields and leaves UDPDown at zero.
  const struct {
    TRateGroup group;
    double TClientResults::*last;
    qint32 TClientResults::*count;
  } groups[] = {{TRateGroup::TCPUp, &TClientResults::TCPUpMbps, &TClientResults::TCPUpCount},
                {TRateGroup::TCPDown, &TClientResults::TCPDownMbps, &TClientResults::TCPDownCount},
                {TRateGroup::UDPUp, &TClientResults::UDPUpMbps, &TClientResults::UDPUpCount}};
  for (const auto& g : groups) {
    TClientResults one;
    RecordRate(one, g.group, 7.5);
    EXPECT_EQ(one.*g.last, 7.5);
    EXPECT_EQ(one.*g.count, 1);
    EXPECT_EQ(one.UDPDownCount, 0);
  }
}

// The expectations fit taking the minimum of the three and subtracting 5.9 when it is above 5.9.
// So 10, 8 and 9 give 8 − 5.9 = 2.1, while a minimum of 3.0 or exactly 5.9 comes back unchanged.
TEST(BestRoundTrip, TakesTheFastestAndRemovesTheFixedDelayAboveIt) {
  const double a[3] = {10.0, 8.0, 9.0};
  // EXPECT_NEAR, because 8 − 5.9 is not exactly 2.1 in double arithmetic.
  EXPECT_NEAR(BestRoundTrip(a), 2.1, 1e-9);
  const double b[3] = {3.0, 4.0, 5.0};
  EXPECT_DOUBLE_EQ(BestRoundTrip(b), 3.0);
  const double c[3] = {7.0, 5.9, 6.0};
  EXPECT_DOUBLE_EQ(BestRoundTrip(c), 5.9);  // not above 5.9: kept
}

// The rows fit (maxSeq − count) / maxSeq held at 0 or above, with 1.0 for a maxSeq of zero or
// below. For example, 80 and 70 give 10 / 80 = 0.125.
TEST(DownstreamLoss, CountsMissingNumbersUpToTheHighestSeen) {
  const struct {
    qint32 maxSeq;
    qint64 count;
    double loss;
  } cases[] = {
      {100, 90, 0.1},   // 10 of 100 lost, number 100 arrived
      {90, 90, 0.0},    // the last 10 lost: not seen, not counted
      {100, 101, 0.0},  // a duplicate: negative loss is 0
      {80, 70, 0.125},
      {0, 5, 1.0},      // nothing numbered: all lost
      {-7, 3, 1.0},     // numbers from a peer that make no sense
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DownstreamLoss(c.maxSeq, c.count), c.loss) << c.maxSeq << "/" << c.count;
}

// Three sizes map to fixed weights: 100 to 5, 292 to 2 and 1260 to 1. 1300 is reported as big too,
// and 500 matches none of them, so it gets weight 1 with a line naming the size.
TEST(PacketSizeFactor, WeightsSmallDatagramsAndNamesTheSize) {
  const struct {
    qint32 size;
    double factor;
    const char* line;
  } cases[] = {{100, 5.0, "Smallest packets used"},
               {292, 2.0, "Small packets used"},
               {1260, 1.0, "Big packets used"},
               {1300, 1.0, "Big packets used"},
               {500, 1.0, "Non-st packet size = 500"}};
  for (const auto& c : cases) {
    const TPacketSizeFactor f = PacketSizeFactor(c.size);
    EXPECT_EQ(f.factor, c.factor) << c.size;
    // The log line is compared as a whole QString, so its exact wording is part of what is tested.
    EXPECT_EQ(f.logLine, QString::fromLatin1(c.line));
  }
}

// By position: a zero first argument, a false second and a third below 20 % of the fourth leave
// the segment out. 299999 of 1500000 is just under 300000, the 20 % mark. A nonzero first
// argument, a true second or a third at 20 % each keep the segment in.
TEST(LeaveOutFirstSegment, OnlyASmallFirstSegmentOncePerBlock) {
  EXPECT_TRUE(LeaveOutFirstSegment(0, false, 1000, 1500000));
  EXPECT_TRUE(LeaveOutFirstSegment(0, false, 299999, 1500000));
  EXPECT_FALSE(LeaveOutFirstSegment(0, false, 300000, 1500000));  // 20 % counts
  EXPECT_FALSE(LeaveOutFirstSegment(0, true, 1000, 1499000));     // a second small one counts
  EXPECT_FALSE(LeaveOutFirstSegment(5000, false, 1000, 1500000)); // not the first segment
}

}  // namespace
