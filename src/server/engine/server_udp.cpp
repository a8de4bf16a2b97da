// UDP uploads (a 200 ms window per batch, reported on the control connection) and UDP
// downloads (300 ms of bursts from port P + 1), and the two UDP sockets themselves.
#include "server/engine/server_events.h"

#include "common/clocks.h"
#include "common/datagram.h"
#include "common/linkprobe_const.h"
#include "common/numfmt.h"
#include "common/rates.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <limits>

namespace {
constexpr quint32 kUploadWindowMs = 200;
constexpr quint32 kReportWaitMs = 201;
constexpr quint32 kStreamMs = 299;  // a burst after this ends the stream
constexpr int kBurstDatagrams = 50;
}  // namespace

void TServerEventHandler::SUDPServerDataAvailable(TWSocket* sender, quint16 error) {
  // A datagram from anyone but the session's client is no part of it: it touches no counter
  // and no clock, so a stranger can neither falsify the window nor keep the session alive.
  if (error != 0 || !UDPClientHost.IsSet() || sender->SenderHost() != UDPClientHost) return;
  LastActivity = Now();
  const QByteArrayView d = sender->ReceiveView();
  quint8 batch = 0;
  qint32 seq = 0;
  if (!ReadDatagramHeader(d.data(), d.size(), batch, seq)) return;

  if (IsNewBatch(batch, UDPLastBatch)) {
    UDPLastBatch = batch;
    MeasureStartTicks = GetTicks();
    UDPBatchStartMs = GetMilliseconds();
    AddToLog(QStringLiteral("Enabled UDP timer, batch=%1").arg(batch));
    UDPTimer->start();
    UDPBytesReceived = d.size();
    UDPPacketsReceived = 1;
    UDPMaxSeq = seq;
    return;
  }
  if (seq > UDPMaxSeq) UDPMaxSeq = seq;
  UDPBytesReceived += d.size();
  ++UDPPacketsReceived;
}

void TServerEventHandler::UDPTimerTimer() {
  if (ElapsedMs(GetMilliseconds(), UDPBatchStartMs) < kUploadWindowMs) return;
  UDPTimer->stop();
  MeasureEndTicks = GetTicks();
  const double ms = MillisecondsBetweenTicks(MeasureStartTicks, MeasureEndTicks, TicksPerSecond);
  UDPUpSpeedMbps = MbpsFrom(UDPBytesReceived, ms);
  AddToLog(QStringLiteral("UDP Upstream took us ") + F2(ms) + QStringLiteral(" msec, Speed: ") + F2(UDPUpSpeedMbps) +
           QStringLiteral(" Mbps"));
  // More datagrams than the highest sequence number gives no loss, however many there were.
  const qint32 counted = qint32(qMin<qint64>(UDPPacketsReceived, std::numeric_limits<qint32>::max()));
  const double loss = UploadLoss(UDPMaxSeq, counted);

  const int position = FirstControlConnection();
  if (position < 0) return;
  const QByteArray report = BuildUDPReportRecord(loss, UDPUpSpeedMbps);
  QPointer<TServerEventHandler> alive(this);  // the window may close while events run
  WaitProcessingEvents(kReportWaitMs);
  if (!alive) return;
  // The list may have changed meanwhile: only a control connection at that place gets it.
  TWSocketClient* client = Server->Client(position);
  if (client && client->Tag == 0) SendRecord(*client, report, 1);
}

void TServerEventHandler::WaitProcessingEvents(quint32 atLeastMs) {
  const quint32 t0 = GetMilliseconds();
  for (;;) {
    QCoreApplication::processEvents();
    if (ElapsedMs(GetMilliseconds(), t0) >= atLeastMs) break;
    QThread::msleep(20);
  }
}

void TServerEventHandler::StartUDPDownload(qint32 port) {
  AddToLog(QStringLiteral("Request to send UDP"));
  if (port < 1 || port > 65535) {
    AddToLog(QStringLiteral("UDP download dropped: port %1 out of range").arg(port));
    return;
  }
  if (DataPeerAddr.isEmpty()) {
    AddToLog(QStringLiteral("UDP download dropped: no destination yet"));
    return;
  }
  UDPSender->Close();
  UDPSender->OnDataSent = nullptr;
  UDPSender->Proto = QStringLiteral("udp");
  SetSocketAddrFamily(*UDPSender);
  UDPSender->Addr = DataPeerAddr;
  UDPSender->Port = QString::number(port);
  bool ok = false;
  const int localPort = UDPServer->Port.toInt(&ok) + 1;
  if (ok && localPort <= 65535) UDPSender->LocalPort = QString::number(localPort);
  try {
    UDPSender->Connect();
  } catch (const ESocketException& e) {
    AddToLog(QStringLiteral("UDP download not started: ") + e.Message());
    return;
  }
  ApplySocketQoS(*UDPSender, QoSIndex);
  ++UDPSendBatch;  // 8 bits: 255 wraps to 0
  UDPSendStartMs = GetMilliseconds();
  UDPSendSeq = 1;
  UDPSender->OnDataSent = [this](TWSocket* s, quint16 e) { SUDPSenderDataSent(s, e); };
  SUDPSenderDataSent(UDPSender, 0);
}

void TServerEventHandler::SUDPSenderDataSent(TWSocket*, quint16) {
  if (ElapsedMs(GetMilliseconds(), UDPSendStartMs) > kStreamMs) {
    UDPSender->Abort();
    UDPSender->OnDataSent = nullptr;
    AddToLog(QStringLiteral("Done streaming"));
    return;
  }
  const int size = ServerDownloadDatagramSize(UDPUpSpeedMbps, UseIPv6);
  if (UDPSender->BufSize() != size) {
    UDPSender->SetBufSize(size);
    UDPSender->DeleteBufferedData();
  }
  m_datagram.resize(size);
  FillRandom(m_datagram.data(), size);
  for (int i = 0; i < kBurstDatagrams; ++i) {
    WriteDatagramHeader(m_datagram.data(), UDPSendBatch, UDPSendSeq);
    try {
      UDPSender->Send(m_datagram.constData(), size);
      ++UDPSendSeq;
    } catch (const ESocketException&) {
      QThread::msleep(10);
      AddToLog(QStringLiteral("Send failed #6"));
    }
  }
}

void TServerEventHandler::SetupUDPServer() {
  UDPServer->Proto = QStringLiteral("udp");
  UDPServer->Port = QString::number(ListeningPort());
  SetSocketAddrFamily(*UDPServer);
}

bool TServerEventHandler::StartUDPServer() {
  try {
    UDPServer->Listen();
    return true;
  } catch (const ESocketException&) {
    ListeningText = QStringLiteral("Failed to listen on port ") + UDPServer->Port +
                    QStringLiteral("\r\n This port might be used by another process");
    return false;
  }
}

void TServerEventHandler::RecreateUDPSockets() {
  // deleteLater: one of them may be the sender of an event still on the stack.
  for (TWSocket* old : {UDPServer, UDPSender}) {
    old->OnDataAvailable = nullptr;
    old->OnDataSent = nullptr;
    old->Close();
    old->deleteLater();
  }
  UDPServer = new TWSocket(this);
  UDPServer->Proto = QStringLiteral("udp");
  UDPSender = new TWSocket(this);
  UDPSender->Proto = QStringLiteral("udp");
  SetupUDPServer();
  StartUDPServer();  // a failure leaves its text in ListeningText
}
