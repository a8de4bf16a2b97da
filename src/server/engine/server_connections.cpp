// The two TCP connections of a session: accepting them, telling control from data by the
// marker byte, timing TCP uploads and reporting them.
#include "server/engine/server_events.h"

#include "common/clocks.h"
#include "common/numfmt.h"
#include "common/rates.h"

namespace {
constexpr int kRoleControl = 0;
constexpr int kRoleData = 1;
constexpr int kSizeFieldBytes = 4;
}  // namespace

void TServerEventHandler::ServerClientCreate(TWSocketServer*, TWSocketClient* client, quint16) {
  client->SetBufSize(20000);
}

void TServerEventHandler::ServerClientConnect(TWSocketServer* sender, TWSocketClient* client, quint16) {
  // A connection about to be refused is no activity of the session: a client retrying against
  // two dead connections would otherwise keep them alive for ever.
  if (sender->ClientCount() <= 2) LastActivity = Now();
  UDPLastBatch = 0;
  // The control buffer lives here, so the line end goes: the busy record is then exactly 32 bytes.
  client->LineEnd.clear();
  m_controlBuffers[client].Clear();
  client->Tag = kRoleControl;
  client->OnDataAvailable = [this](TWSocket* s, quint16 e) { ServerDataAvailable(static_cast<TWSocketClient*>(s), e); };
  AddToLog(QStringLiteral("A client connected. Client count=%1").arg(sender->ClientCount()));
  // A third connection is about to be refused: it leaves the receiver as it is.
  if (sender->ClientCount() <= 2) DisarmUDPServer();
}

void TServerEventHandler::ServerClientDisconnect(TWSocketServer* sender, TWSocketClient* client, quint16) {
  m_controlBuffers.remove(client);
  if (sender->ClientCount() != 1) return;
  StatusText = QStringLiteral("Client disconnected");
  // UDP downloads go only to the data peer of the session that asks for them.
  DataPeerAddr.clear();
  RecreateUDPSockets();
}

void TServerEventHandler::ServerDataAvailable(TWSocketClient* client, quint16 error) {
  if (error != 0) return;
  LastActivity = Now();
  const QByteArrayView chunk = client->ReceiveView();  // valid until the next read of this socket
  if (chunk.isEmpty()) return;
  if (DebugMode) AddToLog(QStringLiteral("RCV Event, tag=%1").arg(client->Tag));

  if (client->Tag == kRoleData) {
    TakeChunkTimes(*client);
    CountUploadBytes(chunk);
  } else if (quint8(chunk[0]) == 0xFF) {
    TakeChunkTimes(*client);
    StartDataConnection(client, chunk);
  } else {
    // Only uploads need the chunk's times: a control record (a ping) is answered without them.
    QueueControlBytes(client, chunk);
  }
}

void TServerEventHandler::TakeChunkTimes(const TWSocketClient& client) {
  // The system's arrival times, so an upload's clock starts when its first chunk was there,
  // before that chunk was read. Converted together, they keep their order.
  const TWSocket::ArrivalTimes at = client.ArrivalTicks(GetTicks());
  ChunkTicks = at.First;
  ChunkEndTicks = at.Last;
  ChunkWholeTicks = at.Whole;
}

void TServerEventHandler::CountUploadBytes(QByteArrayView chunk) {
  // A block ends after the bytes its size field gives; what follows it in the same read begins
  // the next one, as it would in a read of its own.
  while (!chunk.isEmpty()) {
    const bool clockStopped = ExpectedTCPBytes == 0;
    if (clockStopped) {
      AppendHeaderBytes(chunk);
      TryReadExpectedTCPBytes();
      if (DebugMode) AddToLog(QStringLiteral("ExpectedTCPBytes=%1").arg(ExpectedTCPBytes));
    }
    const qsizetype own = BlockBytesIn(chunk);
    ReceivedTCPBytes += own;
    if (clockStopped) StartClockAfterChunk();
    if (DebugMode) AddToLog(QStringLiteral("ReceivedTCPBytes=%1").arg(ReceivedTCPBytes));
    if (ReceivedTCPBytes == ExpectedTCPBytes) ReportTCPUpstream();
    chunk = chunk.sliced(own);
  }
}

qsizetype TServerEventHandler::BlockBytesIn(QByteArrayView chunk) const {
  // A size field below its own four bytes ends no block: they are counted before it is read.
  if (ExpectedTCPBytes < kSizeFieldBytes || ReceivedTCPBytes >= ExpectedTCPBytes) return chunk.size();
  return qMin(chunk.size(), qsizetype(ExpectedTCPBytes - ReceivedTCPBytes));
}

void TServerEventHandler::StartDataConnection(TWSocketClient* client, QByteArrayView chunk) {
  client->Tag = kRoleData;
  m_controlBuffers.remove(client);
  // A new data connection restarts the upload accounting, whatever was left from before.
  ReceivedTCPBytes = 0;
  ExpectedTCPBytes = 0;
  TCPHeaderBuf.clear();
  if (chunk.size() == 1) return;
  const QByteArrayView bytes = chunk.sliced(1);
  AppendHeaderBytes(bytes);
  TryReadExpectedTCPBytes();
  const qsizetype own = BlockBytesIn(bytes);
  ReceivedTCPBytes = own;
  StartClockAfterChunk();
  AddToLog(QStringLiteral("ExpectedTCPBytes=%1").arg(ExpectedTCPBytes));
  if (ExpectedTCPBytes != 0 && ExpectedTCPBytes == ReceivedTCPBytes) {
    ReportTCPUpstream();
    AddToLog(QStringLiteral("All in one"));
  }
  if (own < bytes.size()) CountUploadBytes(bytes.sliced(own));
}

void TServerEventHandler::AppendHeaderBytes(QByteArrayView bytes) {
  // Only the size field is ever read, so only its bytes are kept: a peer cannot grow this buffer.
  const qsizetype wanted = kSizeFieldBytes - TCPHeaderBuf.size();
  if (wanted > 0) TCPHeaderBuf.append(bytes.first(qMin(wanted, bytes.size())));
}

void TServerEventHandler::QueueControlBytes(TWSocketClient* client, QByteArrayView chunk) {
  m_controlBuffers[client].Append(chunk.data(), chunk.size());
  // Looked up again for every record: a request may take a while, the buffer must still be there.
  for (;;) {
    auto it = m_controlBuffers.find(client);
    if (it == m_controlBuffers.end() || !it->TakeRecord(m_record)) break;
    ProcessControlCommand(m_record, client);
  }
}

void TServerEventHandler::TryReadExpectedTCPBytes() {
  if (TCPHeaderBuf.size() < kSizeFieldBytes) return;
  ExpectedTCPBytes = ReadInt32LE(TCPHeaderBuf.constData());
  MeasureStartTicks = ChunkTicks;
  LeadTCPBytes = 0;
}

void TServerEventHandler::StartClockAfterChunk() {
  // The bytes of the chunk that started the clock came in before it (a late wakeup, a shaper's
  // burst): counted, they would make the rate higher than the path. The clock runs from the
  // arrival of that chunk's last bytes over what comes after them. A block that came whole in
  // one chunk keeps the clock at the chunk's first bytes, with all its bytes.
  if (ExpectedTCPBytes == 0 || ReceivedTCPBytes >= ExpectedTCPBytes) return;
  MeasureStartTicks = ChunkEndTicks;
  LeadTCPBytes = ReceivedTCPBytes;
}

void TServerEventHandler::ReportTCPUpstream() {
  MeasureEndTicks = ChunkWholeTicks;
  const double ms = MillisecondsBetweenTicks(MeasureStartTicks, MeasureEndTicks, TicksPerSecond);
  const double mbps = MbpsFrom(ReceivedTCPBytes - LeadTCPBytes, ms);
  AddToLog(QStringLiteral("TCP Upstream took us ") + F2(ms) + QStringLiteral(" msec, Speed: ") + F2(mbps) +
           QStringLiteral(" Mbps, ") + QString::number(ReceivedTCPBytes));
  TCPHeaderBuf.clear();
  ReceivedTCPBytes = 0;
  ExpectedTCPBytes = 0;
  LeadTCPBytes = 0;

  const int control = FirstControlConnection();
  if (control < 0) {
    AddToLog(QStringLiteral("Socket not found #1"));
    return;
  }
  SendRecord(*Server->Client(control), BuildTCPReportRecord(mbps), 2);
}

int TServerEventHandler::FirstControlConnection() const {
  for (int i = 0; i < Server->ClientCount(); ++i)
    if (Server->Client(i)->Tag == kRoleControl) return i;
  return -1;
}

TWSocketClient* TServerEventHandler::DataConnectionOf(const TWSocketClient* control) const {
  const int index = Server->IndexOfClient(control);
  if (index < 0) return nullptr;
  TWSocketClient* before = Server->Client(index - 1);
  if (before && before->Tag == kRoleData) return before;
  TWSocketClient* after = Server->Client(index + 1);
  if (after && after->Tag == kRoleData) return after;
  return nullptr;
}

void TServerEventHandler::SendRecord(TWSocket& socket, const QByteArray& record, int failureSite) {
  try {
    socket.SendStr(record);
  } catch (const ESocketException&) {
    AddToLog(QStringLiteral("Send failed #%1").arg(failureSite));
  }
}
