#include "common/clocks.h"
#include "common/rates.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kTps = 10000000;

TEST(Rates, ZeroOrNegativeTicksCountAsATenthOfAMillisecond)
{
    // An end at or before its start (a tick lost between two conversions, or many): never a
    // negative or infinite rate.
    for (const qint64 endMinusStart : {qint64(0), qint64(-1), qint64(-2345678)}) {
        const double ms = MillisecondsBetweenTicks(123456789, 123456789 + endMinusStart, kTps);
        EXPECT_EQ(ms, 0.1) << endMinusStart;
        EXPECT_DOUBLE_EQ(MbpsFrom(1500000, ms), 120000.0) << endMinusStart;
    }
}

TEST(Rates, TicksToMillisecondsAndMbps)
{
    EXPECT_EQ(MillisecondsBetweenTicks(5, 5 + kTps, kTps), 1000.0);
    EXPECT_EQ(MillisecondsBetweenTicks(0, 1, kTps), 0.0001); // one tick is not rounded to 0
    EXPECT_EQ(MillisecondsBetweenTicks(0, 2345678, kTps), 234.5678);
    EXPECT_DOUBLE_EQ(MbpsFrom(1500000, 1000.0), 12.0);
    EXPECT_DOUBLE_EQ(MbpsFrom(5000000, 200.0), 200.0);
    // Counts beyond 32 bits stay exact.
    EXPECT_DOUBLE_EQ(MbpsFrom(qint64(1) << 33, 1000.0), 68719.476736);
}

TEST(Rates, MillisecondsForLongUptime)
{
    // A start near 100 days of uptime: the product by 1000 is still exact in 64 bits.
    const qint64 start = qint64(100) * 86400 * kTps;
    EXPECT_EQ(MillisecondsBetweenTicks(start, start + 3 * kTps / 2, kTps), 1500.0);
}

TEST(UploadLoss, Table)
{
    const struct {
        qint32 maxSeq;
        qint32 counted;
        double expected;
    } cases[] = {
        {80, 70, 0.125},
        {80, 80, 0.0},
        {100, 0, 1.0},
        {0, 0, 0.0},
        {0, 5, 0.0},
        {10, 12, 0.0},  // duplicates: negative loss counts as 0
        {-5, 1, 0.0},   // a peer's negative sequence numbers give no loss figure
        {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(), 4294967295.0 / 2147483647.0}, // no 32-bit wrap
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(UploadLoss(c.maxSeq, c.counted), c.expected) << c.maxSeq << " / " << c.counted;
}

TEST(Clocks, ElapsedAcrossTheWrap)
{
    EXPECT_EQ(ElapsedMs(10, 4294967290u), 16u);
    EXPECT_EQ(ElapsedMs(500, 300), 200u);
    EXPECT_EQ(ElapsedMs(0, 4294967295u), 1u);
}

TEST(Clocks, TicksAndMillisecondsShareOneMonotonicOrigin)
{
    EXPECT_EQ(GetTicksPerSecond(), 10000000);
    const qint64 t1 = GetTicks();
    const quint32 m1 = GetMilliseconds();
    const qint64 t2 = GetTicks();
    EXPECT_LE(t1, t2);
    // Both derive from the same clock: the stamp is the tick count in milliseconds, low 32 bits.
    const quint32 fromTicksLow = static_cast<quint32>(static_cast<quint64>(t1) / 10000);
    const quint32 fromTicksHigh = static_cast<quint32>(static_cast<quint64>(t2) / 10000);
    EXPECT_LE(ElapsedMs(m1, fromTicksLow), ElapsedMs(fromTicksHigh, fromTicksLow));

    // The tick clock moves: wait (bounded) until it has advanced by at least 1 ms.
    const qint64 start = GetTicks();
    qint64 now = start;
    for (int i = 0; i < 100000000 && now - start < 10000; ++i)
        now = GetTicks();
    EXPECT_GE(now - start, 10000);
}

} // namespace
