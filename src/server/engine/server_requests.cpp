// The four requests of the control connection, and the TCP download.
#include "server/engine/server_events.h"

#include "common/linkprobe_const.h"
#include "net/send_all.h"

#include <algorithm>

namespace {

// The payload of a request as readable text for a log line.
QString PayloadText(const QByteArray& record) {
  const char* begin = record.constData() + 1;
  const char* end = record.constData() + record.size();
  while (begin < end && quint8(*begin) <= 0x20) ++begin;
  while (end > begin && quint8(end[-1]) <= 0x20) --end;
  QString text;
  for (const char* p = begin; p < end; ++p)
    text += quint8(*p) < 0x20 || quint8(*p) > 0x7E ? QLatin1Char('.') : QLatin1Char(*p);
  return text;
}

}  // namespace

void TServerEventHandler::ProcessControlCommand(const QByteArray& record, TWSocketClient* client) {
  const quint8 code = quint8(record[0]);
  if (code < cmdRequestTCP || code > cmdPing) return;

  qint32 n = 0;
  if (code != cmdPing) {
    // The number comes from the peer: anything that is not a 32-bit value is dropped here,
    // before any step of the request runs; the connection stays. A download size below 1 is
    // still a download request: it arms the receiver and takes the data peer, and sends nothing.
    // A UDP port out of range is logged and dropped by the download itself. A QoS index outside
    // the table sets class 0x00.
    const std::optional<qint32> number = ParseRecordNumber(record.constData());
    if (!number) {
      AddToLog(QStringLiteral("Request %1 dropped: bad number \"%2\"").arg(code).arg(PayloadText(record)));
      return;
    }
    n = *number;
  }
  // No client asks for a bigger block; a larger one would only hold the server.
  if (code == cmdRequestTCP && n > kMaxFillerBytes) {
    AddToLog(QStringLiteral("Request %1 dropped: size %2 above %3").arg(code).arg(n).arg(kMaxFillerBytes));
    return;
  }

  switch (code) {
    case cmdRequestTCP:
      ArmUDPServer(client);
      AddToLog(QStringLiteral("Request to send TCP. Chunk size: %1").arg(n));
      ServeTCPDownload(client, n);
      break;
    case cmdRequestUDP:
      StartUDPDownload(n);
      break;
    case cmdSetQoS:
      AddToLog(QStringLiteral("Request to set QoS. Sending ver info"));
      QoSIndex = n;
      ApplySocketQoS(*Server, n);
      StatusText = QStringLiteral("Client connection from ") + StripZoneId(client->GetPeerAddr()) +
                   QStringLiteral(". Performing tests.");
      SendRecord(*client, BuildVersionInfoRecord(), 4);
      break;
    case cmdPing:
      AddToLog(QStringLiteral("Request for pong"));
      SendRecord(*client, BuildPongRecord(), 5);
      break;
    default:
      break;
  }
}

void TServerEventHandler::ServeTCPDownload(TWSocketClient* client, qint32 size) {
  TWSocketClient* data = DataConnectionOf(client);
  if (!data) return;
  if (size > 0) SendFiller(*data, size);
  DataPeerAddr = data->GetPeerAddr();
}

void TServerEventHandler::SendFiller(TWSocket& socket, qint64 size) {
  // Larger requests are dropped before they get here: one reused filler, grown on demand, is
  // sent once. The receiver only counts bytes. A peer gone or stalled ends the send early; the
  // client's own time limit then ends the session.
  const size_t needed = size_t(std::min<qint64>(size, kMaxFillerBytes));
  if (m_tcpFiller.size() < needed) {
    const size_t had = m_tcpFiller.size();
    m_tcpFiller.resize(needed);
    FillRandom(m_tcpFiller.data() + had, qsizetype(needed - had));
  }
  SendAllBlocking(socket, m_tcpFiller.data(), int(needed), SendStallLimitMs, SendAbortFd);
}
