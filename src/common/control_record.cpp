/*
 * Builds and reads the fixed-size control records. Each record starts with a code byte, followed
 * by decimal text, little-endian doubles at offsets 1 and 9, or zeros. RecordAssembler collects
 * stream bytes in a buffer with a read offset and hands out whole records once they are complete.
 * Consumed bytes are dropped lazily.
 */
#include "common/control_record.h"

#include "common/linkprobe_const.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace {

QByteArray CodeOnly(ControlCode code)
{
    // Every byte after the code is zero, so unused fields read back as zero.
    QByteArray rec(kControlRecordSize, '\0');
    rec[0] = static_cast<char>(code);
    return rec;
}

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

// The decimal text of n follows the code directly; for example, 1500000 becomes the seven
// characters "1500000" before padding.
QByteArray BuildRequestRecord(ControlCode code, qint64 n)
{
    Q_ASSERT(code >= cmdRequestTCP && code <= cmdSetQoS);
    Q_ASSERT(n >= 0);
    QByteArray rec;
    rec.reserve(kControlRecordSize);
    rec.append(static_cast<char>(code));
    rec.append(QByteArray::number(n)); // at most 20 characters, always fits in 31
    PadTo32(rec);
    return rec;
}

QByteArray BuildPingRecord()
{
    return CodeOnly(cmdPing);
}

QByteArray BuildPongRecord()
{
    return CodeOnly(msgPong);
}

QByteArray BuildBusyRecord()
{
    return CodeOnly(msgServerBusy);
}

QByteArray BuildVersionInfoRecord()
{
    QByteArray rec = CodeOnly(msgVersionInfo);
    rec[1] = kProtocolVersionDigit;
    rec[2] = '\x01';
    return rec;
}

QByteArray BuildTCPReportRecord(double mbps)
{
    // The rate sits at offset 1, where the receiver reads it back.
    QByteArray rec = CodeOnly(msgTCPReport);
    WriteDoubleLE(rec.data() + 1, mbps);
    return rec;
}

QByteArray BuildUDPReportRecord(double loss, double mbps)
{
    QByteArray rec = CodeOnly(msgUDPReport);
    WriteDoubleLE(rec.data() + 1, loss);
    WriteDoubleLE(rec.data() + 9, mbps);
    return rec;
}

// Blanks and control bytes, including zero padding, are skipped at both ends. What remains must be
// an optional sign followed by digits only. A lone "+", or "12 3" with an inner blank, gives
// nullopt.
std::optional<qint32> ParseRecordNumber(const char* record32)
{
    const char* begin = record32 + 1;
    const char* end = record32 + kControlRecordSize;
    while (begin < end && IsBlankOrControl(*begin))
        ++begin;
    while (end > begin && IsBlankOrControl(end[-1]))
        --end;

    bool negative = false;
    if (begin < end && (*begin == '-' || *begin == '+')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;

    // The magnitude may reach 2^31 for the most negative value; stop as soon as it cannot fit.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + (*p - '0');
        // Example: "-2147483648" reaches the limit 2^31 exactly and is accepted, while
        // "2147483648" exceeds 2^31-1 and is rejected.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

double ReadDoubleLE(const char* p)
{
    // The bytes are reinterpreted as they are, so NaN and infinity come through unchanged.
    return std::bit_cast<double>(qFromLittleEndian<quint64>(p));
}

void WriteDoubleLE(char* p, double v)
{
    qToLittleEndian<quint64>(std::bit_cast<quint64>(v), p);
}

qint32 ReadInt32LE(const char* p)
{
    return qFromLittleEndian<qint32>(p);
}

void WriteInt32LE(char* p, qint32 v)
{
    qToLittleEndian<qint32>(v, p);
}

std::optional<int> ParseVersionDigit(char c)
{
    if (c < '0' || c > '9')
        return std::nullopt;
    return c - '0';
}

void RecordAssembler::Append(const char* data, qsizetype n)
{
    if (n <= 0)
        return;
    // Drop what was taken before growing, so a long-lived connection does not keep every record
    // it ever received; compacting only past half keeps the copying linear overall.
    if (readOffset_ > 0 && readOffset_ >= buffer_.size() / 2) {
        buffer_.remove(0, readOffset_);
        readOffset_ = 0;
    }
    buffer_.append(data, n);
}

bool RecordAssembler::TakeRecord(QByteArray& out32)
{
    if (Pending() < kControlRecordSize)
        return false;
    out32.resize(kControlRecordSize);
    std::memcpy(out32.data(), buffer_.constData() + readOffset_, kControlRecordSize);
    readOffset_ += kControlRecordSize;
    // Once everything has been taken, the buffer is emptied so the next Append starts at offset 0
    // without moving any bytes.
    if (readOffset_ == buffer_.size()) {
        buffer_.resize(0);
        readOffset_ = 0;
    }
    return true;
}

void RecordAssembler::Clear()
{
    buffer_.clear();
    readOffset_ = 0;
}

qsizetype RecordAssembler::Pending() const
{
    return buffer_.size() - readOffset_;
}
