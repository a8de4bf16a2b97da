#pragma once

// Control records: every message on the control connection, in both directions, is 32 bytes.
//
//   byte 0      code (ControlCode)
//   bytes 1..31 payload, then zero fill
//
//   1 cmdRequestTCP   ASCII decimal download size in bytes
//   2 cmdRequestUDP   ASCII decimal UDP port of the client
//   3 cmdSetQoS       ASCII decimal QoS index 0..5
//   4 cmdPing         -
//   5 msgUDPReport    bytes 1..8 loss fraction, bytes 9..16 rate in Mbps (doubles, little-endian)
//   6 msgVersionInfo  byte 1 version digit '1', byte 2 flag 0x01
//   7 msgPong         -
//   8 msgServerBusy   -  (the server closes the connection after it)
//   9 msgTCPReport    bytes 1..8 rate in Mbps (double, little-endian)
//
// Records follow one another without separators; RecordAssembler cuts them out of a stream.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

constexpr int kControlRecordSize = 32;

enum ControlCode : quint8 {
    cmdRequestTCP = 1,
    cmdRequestUDP = 2,
    cmdSetQoS = 3,
    cmdPing = 4,
    msgUDPReport = 5,
    msgVersionInfo = 6,
    msgPong = 7,
    msgServerBusy = 8,
    msgTCPReport = 9,
};

constexpr char kProtocolVersionDigit = '1';

// Builders: each returns exactly kControlRecordSize bytes.
// Request with one number (codes 1..3); n >= 0, written as ASCII decimal without sign.
QByteArray BuildRequestRecord(ControlCode code, qint64 n);
QByteArray BuildPingRecord();
QByteArray BuildPongRecord();
QByteArray BuildBusyRecord();
QByteArray BuildVersionInfoRecord();
QByteArray BuildTCPReportRecord(double mbps);
QByteArray BuildUDPReportRecord(double loss, double mbps);

// Readers. record32 points at a whole record.
// The number of a request: bytes 1..31 as text, bytes <= 0x20 stripped at both ends, then an
// optional sign and decimal digits. nullopt when anything else is left or the value does not fit
// in 32 signed bits. A negative value is returned as such: the caller decides whether it is valid.
std::optional<qint32> ParseRecordNumber(const char* record32);

// Unaligned little-endian fields.
double ReadDoubleLE(const char* p);
void WriteDoubleLE(char* p, double v);
qint32 ReadInt32LE(const char* p);
void WriteInt32LE(char* p, qint32 v);

// The version byte of msgVersionInfo; nullopt when it is not an ASCII digit.
std::optional<int> ParseVersionDigit(char c);

// The receive buffer of one control connection: append every received chunk, then take whole
// records from the front in arrival order; a partial record stays until the rest arrives.
// Not thread-safe; owned by the connection.
class RecordAssembler {
public:
    void Append(const char* data, qsizetype n);
    // Moves the oldest whole record into out32 (resized to 32 bytes); false when none is complete.
    bool TakeRecord(QByteArray& out32);
    void Clear();
    qsizetype Pending() const;

private:
    QByteArray buffer_;
    qsizetype readOffset_ = 0; // bytes before this were already taken
};
