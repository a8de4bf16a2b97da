/*
 * Tests the buffer helpers: PadTo32 fills short strings with zero bytes up to 32 and leaves longer
 * ones alone, MakeRandomBuffer and FillRandom produce random bytes, and DataConnectionMarker is
 * one fixed byte. For the random helpers, the fourth byte of every whole group of 4 bytes must be
 * at most 0x7F, which keeps each group's value below 2^31. Bytes after the last whole group have
 * no such limit.
 */
#include "common/linkprobe_const.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Casts to unsigned char because plain char may be signed, and then a byte of 0x80 or more would
// be negative and pass a check of at most 0x7F.
unsigned char At(const QByteArray& b, qsizetype i)
{
    return static_cast<unsigned char>(b[i]);
}

TEST(PadTo32, FillsShortStringsAndNeverCuts)
{
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray expected;
    };
    // The cases cover the empty string and lengths below, at and above 32, so the test shows that
    // padding stops at 32 and never cuts bytes off.
    const Case cases[] = {
        {"empty", QByteArray(), QByteArray(32, '\0')},
        {"one byte", QByteArray(1, '\x07'), QByteArray(1, '\x07') + QByteArray(31, '\0')},
        {"31 bytes", QByteArray(31, 'a'), QByteArray(31, 'a') + QByteArray(1, '\0')},
        {"exactly 32", QByteArray(32, 'b'), QByteArray(32, 'b')},
        {"40 bytes", QByteArray(40, 'c'), QByteArray(40, 'c')},
    };
    for (const Case& c : cases) {
        QByteArray s = c.input;
        PadTo32(s);
        EXPECT_EQ(s, c.expected) << c.name;
    }
}

TEST(MakeRandomBuffer, LengthFollowsArgument)
{
    EXPECT_TRUE(MakeRandomBuffer(0).isEmpty());
    // A negative length, even a large one, gives an empty buffer, the same as zero.
    EXPECT_TRUE(MakeRandomBuffer(-1).isEmpty());
    EXPECT_TRUE(MakeRandomBuffer(-5000000).isEmpty());
    for (int n : {1, 3, 4, 5, 7, 8, 9, 1300, 5000000})
        EXPECT_EQ(MakeRandomBuffer(n).size(), n) << "n=" << n;
}

TEST(MakeRandomBuffer, FiveBytesHoldOneWholeValue)
{
    // Repeat so a generator that sometimes sets bit 31 cannot slip through by luck.
    for (int round = 0; round < 1000; ++round) {
        const QByteArray b = MakeRandomBuffer(5);
        ASSERT_EQ(b.size(), 5);
        // Five bytes hold one whole group, bytes 0 to 3, so byte 3 is bounded; byte 4 begins a
        // group that is never completed and is not checked.
        ASSERT_LE(At(b, 3), 0x7F) << "round " << round;
    }
}

TEST(MakeRandomBuffer, EveryWholeGroupIsBelow2Pow31AndBytesAreSpread)
{
    const int n = 1 << 20;
    const QByteArray b = MakeRandomBuffer(n);
    ASSERT_EQ(b.size(), n);
    std::set<unsigned char> lowBytes;
    std::set<unsigned char> topBytes;
    // The condition i + 4 <= size stops at the last whole group, so a shorter tail is skipped.
    for (qsizetype i = 0; i + 4 <= b.size(); i += 4) {
        ASSERT_LE(At(b, i + 3), 0x7F) << "group at offset " << i;
        lowBytes.insert(At(b, i));
        topBytes.insert(At(b, i + 3));
    }
    // 262,144 uniform draws cover every possible byte value.
    EXPECT_EQ(lowBytes.size(), 256u);
    // The fourth byte ranges only over 0x00 to 0x7F, so exactly 128 distinct values are expected.
    EXPECT_EQ(topBytes.size(), 128u);
}

TEST(MakeRandomBuffer, TwoCallsDiffer)
{
    EXPECT_NE(MakeRandomBuffer(64), MakeRandomBuffer(64));
}

TEST(FillRandom, WritesExactlyTheGivenRange)
{
    for (qsizetype n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1001}) {
        // Eight 0x5A sentinel bytes on each side show that nothing outside [8, 8+n) was written;
        // with n = 0 the whole buffer must stay untouched.
        QByteArray buffer(n + 16, '\x5A');
        FillRandom(buffer.data() + 8, n);
        for (qsizetype i = 0; i < 8; ++i) {
            ASSERT_EQ(buffer[i], '\x5A') << "n=" << n << " byte before, offset " << i;
            ASSERT_EQ(buffer[8 + n + i], '\x5A') << "n=" << n << " byte after, offset " << i;
        }
        // Starts at offset 8+3, the fourth byte of the first group, and steps by 4; for n = 3 the
        // loop never runs because 11 < 11 is false.
        for (qsizetype i = 8 + 3; i < 8 + n; i += 4)
            ASSERT_LE(At(buffer, i), 0x7F) << "n=" << n << " offset " << i;
    }
}

TEST(FillRandom, NegativeLengthWritesNothing)
{
    QByteArray buffer(8, '\x5A');
    FillRandom(buffer.data(), -3);
    EXPECT_EQ(buffer, QByteArray(8, '\x5A'));
}

TEST(DataConnectionMarker, IsTheSingleByteFF)
{
    EXPECT_EQ(DataConnectionMarker(), QByteArray(1, '\xFF'));
}

} // namespace
