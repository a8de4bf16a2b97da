/*
 * Encodes and decodes the five-byte header of test datagrams, decides whether a batch number opens
 * a new batch, and picks the server's download datagram size from the upload rate it last
 * measured.
 */
#include "common/datagram.h"

#include <QtEndian>

void WriteDatagramHeader(char* p, quint8 batch, qint32 seq)
{
    p[0] = static_cast<char>(batch);
    qToLittleEndian<qint32>(seq, p + 1);
}

bool ReadDatagramHeader(const char* p, qsizetype len, quint8& batch, qint32& seq)
{
    if (len < kDatagramHeaderSize)
        return false;
    batch = static_cast<quint8>(p[0]);
    seq = qFromLittleEndian<qint32>(p + 1);
    return true;
}

bool IsNewBatch(quint8 batch, quint8 lastBatch)
{
    // Example: lastBatch 255 and batch 0 is new; lastBatch 3 and batch 2 is not.
    return batch > lastBatch || (batch == 0 && lastBatch == 255);
}

int ServerDownloadDatagramSize(double lastUploadMbps, bool ipv6)
{
    if (lastUploadMbps > 15.0)
        return ipv6 ? kUdpUploadSizeIPv6 : kUdpUploadSizeIPv4;
    if (lastUploadMbps > 8.0)
        return 292;
    return 100;
}
