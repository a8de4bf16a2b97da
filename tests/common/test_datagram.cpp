/*
 * Checks the datagram header helpers. The header holds a batch byte followed by a 32-bit sequence
 * number, lowest byte first. It is written without touching the bytes after it, and it is read
 * back only when the datagram is at least kDatagramHeaderSize bytes long. Tables also pin down
 * IsNewBatch, which decides from the last batch seen whether a batch number opens a new one, and
 * the datagram size the server picks for a given download rate.
 */
#include "common/datagram.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

TEST(DatagramHeader, WritesBatchAndLittleEndianSequence)
{
    char buffer[kDatagramHeaderSize + 1];
    buffer[kDatagramHeaderSize] = '\x5A';
    WriteDatagramHeader(buffer, 200, 0x01020304);
    EXPECT_EQ(QByteArray(buffer, kDatagramHeaderSize).toHex(), QByteArray("c804030201"));
    EXPECT_EQ(buffer[kDatagramHeaderSize], '\x5A') << "the filler after the header is not touched";
}

TEST(DatagramHeader, RoundTripsAndRejectsShortDatagrams)
{
    const struct {
        quint8 batch;
        qint32 seq;
    } cases[] = {{0, 1}, {1, 80}, {255, 2147483647}, {7, -1}, {128, std::numeric_limits<qint32>::min()}};
    for (const auto& c : cases) {
        char buffer[kDatagramHeaderSize];
        WriteDatagramHeader(buffer, c.batch, c.seq);
        quint8 batch = 0;
        qint32 seq = 0;
        ASSERT_TRUE(ReadDatagramHeader(buffer, sizeof buffer, batch, seq));
        EXPECT_EQ(batch, c.batch);
        EXPECT_EQ(seq, c.seq);
    }

    const char shortOne[4] = {1, 2, 0, 0};
    // Lengths below the header size fail and leave both outputs as they were.
    for (qsizetype len : {0, 1, 4}) {
        quint8 batch = 9;
        qint32 seq = 9;
        EXPECT_FALSE(ReadDatagramHeader(shortOne, len, batch, seq)) << "len=" << len;
        EXPECT_EQ(batch, 9);
        EXPECT_EQ(seq, 9);
    }
}

TEST(IsNewBatch, Table)
{
    const struct {
        quint8 batch;
        quint8 last;
        bool expected;
    } cases[] = {
        {1, 0, true},     // the first stream after a reset
        {4, 3, true},
        {200, 3, true},   // a jump forward still opens a batch
        {3, 3, false},    // the current batch
        {2, 3, false},    // an older batch arriving late
        {0, 255, true},   // the wrap
        {0, 0, false},    // batch 0 at a freshly reset receiver
        {255, 255, false},
        {255, 0, true},
        {0, 254, false},
        {1, 255, false},  // only 0 follows 255
    };
    // A batch is new when it is above the last one, or when it is 0 after 255; 0 after 254 and 1
    // after 255 do not count.
    for (const auto& c : cases)
        EXPECT_EQ(IsNewBatch(c.batch, c.last), c.expected)
            << "batch " << int(c.batch) << " after " << int(c.last);
}

TEST(ServerDownloadDatagramSize, Table)
{
    const struct {
        double mbps;
        int ipv4;
        int ipv6;
    } cases[] = {
        {0.0, 100, 100},
        {8.0, 100, 100},
        {8.01, 292, 292},
        {15.0, 292, 292},
        {15.01, 1300, 1260},
        {950.0, 1300, 1260},
    };
    // The size steps up just above 8 and just above 15 Mbps. Only the top step differs between
    // IPv4 and IPv6, and it matches the upload sizes checked below.
    for (const auto& c : cases) {
        EXPECT_EQ(ServerDownloadDatagramSize(c.mbps, false), c.ipv4) << c.mbps << " Mbps, IPv4";
        EXPECT_EQ(ServerDownloadDatagramSize(c.mbps, true), c.ipv6) << c.mbps << " Mbps, IPv6";
    }
    EXPECT_EQ(kUdpUploadSizeIPv4, 1300);
    EXPECT_EQ(kUdpUploadSizeIPv6, 1260);
}

} // namespace
