/*
 * Checks the fixed-size control records: the exact bytes each builder produces, the little-endian
 * double and 32-bit integer helpers, the parsing of the decimal number that follows the type byte,
 * and RecordAssembler, which cuts a byte stream into whole records. Every record is
 * kControlRecordSize bytes long, which the expected bytes show to be 32: one type byte, the
 * payload, then zero fill. The assembler tests feed chunks that do not line up with record
 * boundaries. They expect the records back in order, with a partial record held until its last
 * byte arrives.
 */
#include "common/control_record.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <limits>

namespace {

// Turns a hex string into bytes for the expected records.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Zeros(int n)
{
    return QByteArray(n, '\0');
}

TEST(ControlRecord, FixedRecordBytes)
{
    struct Case {
        const char* name;
        QByteArray actual;
        QByteArray expected;
    };
    const Case cases[] = {
        {"msgVersionInfo", BuildVersionInfoRecord(), Hex("063101") + Zeros(29)},
        {"msgPong", BuildPongRecord(), Hex("07") + Zeros(31)},
        {"msgServerBusy", BuildBusyRecord(), Hex("08") + Zeros(31)},
        {"cmdPing", BuildPingRecord(), Hex("04") + Zeros(31)},
        {"cmdRequestTCP 1500000", BuildRequestRecord(cmdRequestTCP, 1500000),
         Hex("0131353030303030") + Zeros(24)},
        {"cmdRequestUDP 54321", BuildRequestRecord(cmdRequestUDP, 54321), Hex("023534333231") + Zeros(26)},
        {"cmdSetQoS 0", BuildRequestRecord(cmdSetQoS, 0), Hex("0330") + Zeros(30)},
    };
    // The records are compared as hex with spaces between the bytes, so a failure shows which byte
    // differs.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual.toHex(' '), c.expected.toHex(' ')) << c.name;
}

TEST(ControlRecord, LargestRequestStillFits)
{
    // The largest qint64 has 19 digits. After the type byte they fill bytes 1 to 19, and the
    // record keeps its fixed size.
    const QByteArray rec = BuildRequestRecord(cmdRequestTCP, std::numeric_limits<qint64>::max());
    ASSERT_EQ(rec.size(), kControlRecordSize);
    EXPECT_EQ(rec.mid(1, 19), QByteArray("9223372036854775807"));
}

TEST(ControlRecord, ReportsCarryLittleEndianDoubles)
{
    const QByteArray tcp = BuildTCPReportRecord(12.0);
    ASSERT_EQ(tcp.size(), kControlRecordSize);
    EXPECT_EQ(tcp[0], char(msgTCPReport));
    // 12.0 = 0x4028000000000000, lowest byte first.
    EXPECT_EQ(tcp.mid(1, 8), Hex("0000000000002840"));
    // After the 8 bytes of the double, the remaining 23 bytes are zero.
    EXPECT_EQ(tcp.mid(9), Zeros(23));

    const QByteArray udp = BuildUDPReportRecord(0.125, 94.75);
    ASSERT_EQ(udp.size(), kControlRecordSize);
    EXPECT_EQ(udp[0], char(msgUDPReport));
    // The UDP report carries two doubles back to back, at offsets 1 and 9, followed by 15 zero
    // bytes.
    EXPECT_EQ(ReadDoubleLE(udp.constData() + 1), 0.125);
    EXPECT_EQ(ReadDoubleLE(udp.constData() + 9), 94.75);
    EXPECT_EQ(udp.mid(17), Zeros(15));
}

TEST(ControlRecord, DoubleRoundTripKeepsEveryBit)
{
    // Includes -0.0, whose sign only signbit can see since -0.0 == 0.0, along with the largest
    // double and infinity.
    const double values[] = {0.0, -0.0, 1.0 / 3.0, 120000.0, 1e-300, -7.5,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()};
    char buffer[9];
    for (double v : values) {
        WriteDoubleLE(buffer + 1, v); // deliberately unaligned
        const double back = ReadDoubleLE(buffer + 1);
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << v;
        EXPECT_EQ(back, v);
    }
    // NaN never compares equal to anything, so only isnan is checked.
    WriteDoubleLE(buffer + 1, std::nan(""));
    EXPECT_TRUE(std::isnan(ReadDoubleLE(buffer + 1)));
}

TEST(ControlRecord, Int32LittleEndian)
{
    char buffer[5] = {};
    WriteInt32LE(buffer + 1, 1500000);
    // The lowest byte comes first; the -2 case shows the two's complement bytes.
    EXPECT_EQ(QByteArray(buffer + 1, 4), Hex("60e31600"));
    EXPECT_EQ(ReadInt32LE(buffer + 1), 1500000);
    WriteInt32LE(buffer + 1, -2);
    EXPECT_EQ(QByteArray(buffer + 1, 4), Hex("feffffff"));
    EXPECT_EQ(ReadInt32LE(buffer + 1), -2);
}

struct NumberCase {
    const char* name;
    QByteArray payload; // bytes 1.. of the record; the rest is zero fill
    // nullopt where the record must be refused.
    std::optional<qint32> expected;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseRecordNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseRecordNumberTest, Parses)
{
    const NumberCase& c = GetParam();
    // Builds a full record from the type byte, the payload, then zeros up to kControlRecordSize,
    // so every payload is followed by zero bytes.
    QByteArray rec(1, char(cmdRequestTCP));
    rec += c.payload;
    rec += Zeros(kControlRecordSize - rec.size());
    ASSERT_EQ(rec.size(), kControlRecordSize);
    EXPECT_EQ(ParseRecordNumber(rec.constData()), c.expected);
}

// Leading blanks and control bytes are skipped and a single sign is allowed. Any value outside
// qint32 is refused, as is a record with no digits. After the digits a trailing CR LF is accepted,
// but letters, a byte above 127, or a blank or zero byte followed by more digits make the record
// invalid. FullPayload fills all 31 payload bytes, leading zeros included.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRecordNumberTest,
    ::testing::Values(
        NumberCase{"DigitsThenZeroFill", "1500000", 1500000},
        NumberCase{"LeadingBlanks", "   27101", 27101},
        NumberCase{"TabsAndControlBytes", QByteArray("\t\x01 42\r\n", 7), 42},
        NumberCase{"LeadingZeros", "0005", 5},
        NumberCase{"Zero", "0", 0},
        NumberCase{"PlusSign", "+7", 7},
        NumberCase{"Negative", "-5", -5},
        NumberCase{"Max", "2147483647", 2147483647},
        NumberCase{"Min", "-2147483648", std::numeric_limits<qint32>::min()},
        NumberCase{"Overflow2Pow31", "2147483648", std::nullopt},
        NumberCase{"NegativeOverflow", "-2147483649", std::nullopt},
        NumberCase{"ThirtyDigits", "999999999999999999999999999999", std::nullopt},
        NumberCase{"Letters", "abc", std::nullopt},
        NumberCase{"DigitsThenLetters", "12ab", std::nullopt},
        NumberCase{"InnerBlank", "12 34", std::nullopt},
        NumberCase{"InnerZeroByte", QByteArray("12\0" "34", 5), std::nullopt},
        NumberCase{"HighByte", "12\xB2", std::nullopt},
        NumberCase{"SignOnly", "-", std::nullopt},
        NumberCase{"Empty", "", std::nullopt},
        NumberCase{"BlanksOnly", "      ", std::nullopt},
        NumberCase{"FullPayload", QByteArray(30, '0') + "9", 9}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

TEST(ParseVersionDigit, DigitsOnly)
{
    EXPECT_EQ(ParseVersionDigit('1'), 1);
    EXPECT_EQ(ParseVersionDigit('0'), 0);
    EXPECT_EQ(ParseVersionDigit('9'), 9);
    EXPECT_EQ(ParseVersionDigit(kProtocolVersionDigit), 1);
    // Only '0' to '9' give a value; '/' and ':', the characters on either side of the digits in
    // ASCII, are refused.
    for (char c : {'\0', '\x01', '/', ':', 'a', ' ', '\xFF'})
        EXPECT_EQ(ParseVersionDigit(c), std::nullopt) << int(static_cast<unsigned char>(c));
}

// A request record that carries the number i, so the assembler tests can check the order of
// records with ParseRecordNumber.
QByteArray Numbered(int i)
{
    return BuildRequestRecord(cmdRequestTCP, i);
}

TEST(RecordAssembler, OneAndAHalfRecordsGiveOneRecordThenTheRest)
{
    const QByteArray first = Numbered(1);
    const QByteArray second = Numbered(2);
    // The 32 bytes of the first record plus the first 16 bytes of the second.
    const QByteArray chunk = first + second.left(16);

    RecordAssembler assembler;
    QByteArray out;
    assembler.Append(chunk.constData(), chunk.size());
    ASSERT_TRUE(assembler.TakeRecord(out));
    EXPECT_EQ(out, first);
    EXPECT_FALSE(assembler.TakeRecord(out));
    // Pending counts the bytes held back for a record that is not yet complete.
    EXPECT_EQ(assembler.Pending(), 16);

    assembler.Append(second.constData() + 16, 16);
    ASSERT_TRUE(assembler.TakeRecord(out));
    EXPECT_EQ(out, second);
    EXPECT_EQ(assembler.Pending(), 0);
    EXPECT_FALSE(assembler.TakeRecord(out));
}

TEST(RecordAssembler, ThirtyThreeBytesLeaveOneByteWaiting)
{
    const QByteArray stream = Numbered(7) + Numbered(8);
    RecordAssembler assembler;
    QByteArray out;
    assembler.Append(stream.constData(), 33);
    ASSERT_TRUE(assembler.TakeRecord(out));
    EXPECT_EQ(out, Numbered(7));
    EXPECT_EQ(assembler.Pending(), 1);
    EXPECT_FALSE(assembler.TakeRecord(out));
    EXPECT_EQ(out, Numbered(7)) << "a failed take must leave the output alone";

    // The rest arrives one byte at a time: the record completes with the very last byte.
    for (qsizetype i = 33; i < stream.size(); ++i) {
        // This is checked before each single-byte append, so the take fails 31 times before the
        // record is whole.
        EXPECT_FALSE(assembler.TakeRecord(out));
        assembler.Append(stream.constData() + i, 1);
    }
    ASSERT_TRUE(assembler.TakeRecord(out));
    EXPECT_EQ(out, Numbered(8));
}

TEST(RecordAssembler, ManyPackedRecordsComeOutInOrderAcrossOddChunks)
{
    const int count = 5000;
    QByteArray stream;
    for (int i = 0; i < count; ++i)
        stream += Numbered(i);

    RecordAssembler assembler;
    QByteArray out;
    int next = 0;
    // Chunk sizes that never line up with record boundaries; take only some records per chunk
    // so the buffer keeps a backlog while new data arrives.
    const int chunkSizes[] = {1, 31, 33, 64, 100, 1000, 4097};
    qsizetype pos = 0;
    for (int k = 0; pos < stream.size(); ++k) {
        // k % 7 cycles through the seven sizes; the last chunk is cut down to what remains of the
        // 160000-byte stream (5000 records of 32 bytes).
        const qsizetype n = std::min<qsizetype>(chunkSizes[k % 7], stream.size() - pos);
        assembler.Append(stream.constData() + pos, n);
        pos += n;
        // At most two records are taken per chunk, so large chunks leave a backlog that the
        // following chunks add to.
        for (int taken = 0; taken < 2 && assembler.TakeRecord(out); ++taken) {
            ASSERT_EQ(ParseRecordNumber(out.constData()), next);
            ++next;
        }
    }
    // Drains the backlog left after the last chunk.
    while (assembler.TakeRecord(out)) {
        ASSERT_EQ(ParseRecordNumber(out.constData()), next);
        ++next;
    }
    EXPECT_EQ(next, count);
    EXPECT_EQ(assembler.Pending(), 0);
}

TEST(RecordAssembler, ClearDropsAPartialRecord)
{
    RecordAssembler assembler;
    const QByteArray rec = Numbered(3);
    assembler.Append(rec.constData(), 20);
    // Clear throws away the 20 pending bytes, so the next full record is read from its own first
    // byte rather than 20 bytes late.
    assembler.Clear();
    EXPECT_EQ(assembler.Pending(), 0);
    assembler.Append(rec.constData(), rec.size());
    QByteArray out;
    ASSERT_TRUE(assembler.TakeRecord(out));
    EXPECT_EQ(out, rec);
}

} // namespace
