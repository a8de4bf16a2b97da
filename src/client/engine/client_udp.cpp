// UDP transfers and the round trip: the 300 ms upstream stream, the 200 ms downstream window
// with its loss count, the 4 s give-up, and three pings of which the best counts.
#include "client/engine/client_events.h"

#include "client/engine/client_rules.h"
#include "common/clocks.h"
#include "common/datagram.h"
#include "common/linkprobe_const.h"
#include "common/numfmt.h"
#include "common/rates.h"

#include <QCoreApplication>
#include <QThread>

namespace {

constexpr quint32 kUDPStreamMs = 299;       // the stream ends once more than this has passed
constexpr quint32 kUDPWindowMs = 200;
constexpr int kDatagramsPerSendEvent = 50;
constexpr qint64 kUDPGiveUpSeconds = 4;

}  // namespace

void TClientEventHandler::StartUDPUpstream() {
  ++UDPUpBurstId;  // 8-bit: 255 wraps to 0
  UDPUpStartMs = GetMilliseconds();
  UDPUpSeq = 1;
  UDPData.OnDataSent = [this](TWSocket* s, quint16 e) { SUDPDataDataSent(s, e); };
  SUDPDataDataSent(&UDPData, 0);
}

void TClientEventHandler::SUDPDataDataSent(TWSocket*, quint16) {
  if (StopUDPStreaming) return;
  if (ElapsedMs(GetMilliseconds(), UDPUpStartMs) > kUDPStreamMs) {
    AddToLog(QStringLiteral("Done streaming"));
    UDPData.DeleteBufferedData();
    UDPData.OnDataSent = nullptr;
    return;
  }
  const int size = UseIPv6 ? kUdpUploadSizeIPv6 : kUdpUploadSizeIPv4;
  if (UDPData.BufSize() != size) {
    UDPData.SetBufSize(size);
    UDPData.DeleteBufferedData();
  }
  UDPFiller.resize(size);
  FillRandom(UDPFiller.data(), size);
  for (int i = 0; i < kDatagramsPerSendEvent; ++i) {
    WriteDatagramHeader(UDPFiller.data(), UDPUpBurstId, UDPUpSeq);
    try {
      UDPData.Send(UDPFiller.constData(), size);
      ++UDPUpSeq;
    } catch (const ESocketException& e) {
      // The number is reused by the next datagram: the server sees no gap for a datagram
      // that never left.
      AddToLog(QStringLiteral("Send failed #1, ") + QString::number(i) + QLatin1Char(' ') + e.Message());
      QThread::msleep(10);
    }
  }
}

void TClientEventHandler::RecordUDPReport(const QByteArray& record) {
  AddToLog(QStringLiteral("Received UDP report from the server"));
  TestState = 7;  // whatever the report holds, the cycle goes on
  const std::optional<double> loss = HeldLoss(ReadDoubleLE(record.constData() + 1));
  const double rate = ReadDoubleLE(record.constData() + 9);
  if (!loss || !IsUsableRate(rate)) {
    AddToLog(QStringLiteral("UDP report ignored: rate ") + QString::number(rate));
    return;
  }
  Results.UDPUpLoss = *loss;
  RecordRate(Results, TRateGroup::UDPUp, rate);
  Results.LastUpdate = Now();
  PublishResults();
}

void TClientEventHandler::RequestUDPDownstream() {
  UDPDownBytes = 0;
  SetUDPDataHandler(true);
  QByteArray request(1, char(cmdRequestUDP));
  request += UDPLocalPort.toLatin1();
  PadTo32(request);
  SendControlRecord(request, 4);
  LastActivity = Now();  // starts the give-up period
}

void TClientEventHandler::SUDPDataDataAvailable(TWSocket*, quint16 errCode) {
  // Only the server's sending port counts: a stranger's datagram touches no counter and no clock,
  // so it can neither falsify the window nor hold the cycle.
  if (errCode != 0 || UDPData.SenderPort() != UDPServerSendPort) return;
  LastActivity = Now();
  const QByteArrayView datagram = UDPData.ReceiveView();
  quint8 batch = 0;
  qint32 seq = 0;
  if (!ReadDatagramHeader(datagram.data(), datagram.size(), batch, seq)) return;
  const qint64 n = datagram.size();
  UDPDownPacketSize = qint32(n);
  if (IsNewBatch(batch, LastUDPDownBurstId)) {
    LastUDPDownBurstId = batch;
    StartTicks = TickSource();
    UDPDownStartMs = GetMilliseconds();
    UDPTimer.start();
    UDPDownBytes = n;
    UDPDownCount = 1;
    UDPDownMaxSeq = seq;
    return;
  }
  // The current batch, or a late datagram of an older one.
  if (seq > UDPDownMaxSeq) UDPDownMaxSeq = seq;
  UDPDownBytes += n;
  ++UDPDownCount;
}

void TClientEventHandler::UDPTimerTimer() {
  if (ElapsedMs(GetMilliseconds(), UDPDownStartMs) < kUDPWindowMs) return;
  AddToLog(QStringLiteral("UDP timer"));
  SetUDPDataHandler(false);
  UDPTimer.stop();
  EndTicks = TickSource();
  const double ms = MillisecondsBetweenTicks(StartTicks, EndTicks, TicksPerSecond);
  double rate = MbpsFrom(UDPDownBytes, ms);
  AddToLog(QStringLiteral("UDP downstream took us ") + F2(ms) + QStringLiteral(" msec, Speed: ") + F2(rate) +
           QStringLiteral(" Mbps"));
  Results.UDPDownLoss = DownstreamLoss(UDPDownMaxSeq, UDPDownCount);
  const TPacketSizeFactor factor = PacketSizeFactor(UDPDownPacketSize);
  AddToLog(factor.logLine);
  rate *= factor.factor;
  RecordRate(Results, TRateGroup::UDPDown, rate);
  Results.LastUpdate = Now();
  PublishResults();
  PauseAfterUDPWindow();
  // Events ran during the pause: a Connect or a reconnection there has restarted the cycle, and
  // the new connection keeps the state it has reached.
  if (TestState != 8) return;
  PingIndex = 0;
  TestState = 9;
}

void TClientEventHandler::PauseAfterUDPWindow() {
  LastActivity = Now();
  const quint32 t0 = GetMilliseconds();
  do {
    QCoreApplication::processEvents();
    QThread::msleep(10);
    QCoreApplication::processEvents();
  } while (ElapsedMs(GetMilliseconds(), t0) < UDPPauseMs);
  LastActivity = Now();
}

void TClientEventHandler::CheckUDPDownstreamGiveUp() {
  if (WholeSecondsBetween(Now(), LastActivity) < kUDPGiveUpSeconds || UDPDownBytes != 0) return;
  AddToLog(QStringLiteral("No UPD downstream"));
  Results.UDPDownLoss = 1.0;
  Results.UDPDownMbps = 0;
  Results.LastUpdate = Now();
  PublishResults();
  SetUDPDataHandler(false);  // a late burst is not counted
  PingIndex = 0;
  TestState = 9;
}

void TClientEventHandler::SendPing() {
  const QByteArray ping = BuildPingRecord();
  AddToLog(QStringLiteral("Sending ping"));
  StartTicks = TickSource();
  if (SendControlRecord(ping, 5)) Control.MarkDeparture();
}

void TClientEventHandler::HandlePong() {
  // Timed from when the system sent the ping to when the pong arrived: neither the way through
  // this end's own send call nor the wait for its event loop is part of the round trip. Without
  // the system's times, the clock read before the send stands.
  EndTicks = Control.ArrivalTicks(TickSource()).First;
  if (const qint64 trip = Control.RoundTripTicks(); trip >= 0) StartTicks = EndTicks - trip;
  const double ms = static_cast<double>((EndTicks - StartTicks) * 1000) / static_cast<double>(TicksPerSecond);
  if (PingIndex >= 0 && PingIndex <= 2) PingMs[PingIndex] = ms;
  if (PingIndex == 2) {
    Results.RTT = BestRoundTrip(PingMs);
    Results.LastUpdate = Now();
    PublishResults();
  }
  AddToLog(QStringLiteral("RTT") + QString::number(PingIndex) + QLatin1Char('=') + F1(ms) + QStringLiteral(" ms"));
  ++PingIndex;
  TestState = PingIndex > 2 ? 1 : 9;
}
