// TCP transfers: the upstream block (timed by the server), the downstream block (timed here)
// and the size of the next block of each direction.
#include "client/engine/client_events.h"

#include "client/engine/client_rules.h"
#include "common/linkprobe_const.h"
#include "common/numfmt.h"
#include "common/rates.h"
#include "net/send_all.h"
#include "platform/termination_signal.h"

#include <algorithm>

void TClientEventHandler::SendTCPBlock() {
  if (ServerFlag && UpChunkSize < kMinChunkSize) UpChunkSize = kMinChunkSize;
  // A block shorter than its own size field cannot carry it; the server would never complete it.
  const int length = std::max(UpChunkSize, 4);
  UpBlock.resize(length);
  FillRandom(UpBlock.data(), length);
  WriteInt32LE(UpBlock.data(), length);
  AddToLog(QStringLiteral("Sending TCP"));
  try {
    // A termination request ends the send at once (no fd before the handler is installed).
    SendAllBlocking(Data, UpBlock.constData(), length, 11000, TerminationWakeFd());
  } catch (const ESocketException&) {
    AddToLog(QStringLiteral("Send failed #2"));
  }
  AddToLog(QStringLiteral("Sent TCP"));
}

void TClientEventHandler::RecordTCPReport(const QByteArray& record) {
  AddToLog(QStringLiteral("Received TCP report from the server"));
  const double rate = ReadDoubleLE(record.constData() + 1);
  TestState = 3;  // whatever the report holds, the cycle goes on
  if (!IsUsableRate(rate)) {
    AddToLog(QStringLiteral("TCP report ignored: rate ") + QString::number(rate));
    return;
  }
  RecordRate(Results, TRateGroup::TCPUp, rate);
  Results.LastUpdate = Now();
  PublishResults();
  UpChunkSize = NextBlockSize(rate, OverWiFi);
  if (ServerFlag && UpChunkSize < kMinChunkSize) UpChunkSize = kMinChunkSize;
  AddToLog(QStringLiteral("New chunk size for upstream: ") + QString::number(UpChunkSize));
}

void TClientEventHandler::RequestTCPDownstream() {
  DownBytesReceived = 0;
  SetDataHandler(true);
  SendControlRecord(BuildRequestRecord(cmdRequestTCP, DownChunkSize), 3);
}

void TClientEventHandler::SDataDataAvailable(TWSocket*, quint16 errCode) {
  if (errCode != 0) return;
  LastActivity = Now();
  // The clock starts when the bytes of the first event were there, before they are read.
  if (DownBytesReceived == 0 && !FirstSegmentDiscounted) StartTicks = TickSource() - Data.ArrivalAgeTicks();
  const qint64 n = Data.ReceiveView().size();
  if (LeaveOutFirstSegment(DownBytesReceived, FirstSegmentDiscounted, n, DownChunkSize)) {
    DownChunkSize -= qint32(n);
    FirstSegmentDiscounted = true;
    // The counted bytes follow the left-out ones: their clock starts when the last of those
    // arrived. (The system stamps bytes that it joined in its queue with the time of the latest
    // of them, so the next event's first stamp can be later than its first bytes.)
    StartTicks = TickSource() - Data.LastArrivalAgeTicks();
    return;
  }
  DownBytesReceived += n;
  if (DownBytesReceived == DownChunkSize) FinishTCPDownstream();
}

void TClientEventHandler::FinishTCPDownstream() {
  FirstSegmentDiscounted = false;
  SetDataHandler(false);
  // Stopped when the block was there whole: a late event loop adds nothing to the transfer.
  EndTicks = TickSource() - Data.NewestArrivalAgeTicks();
  const double ms = MillisecondsBetweenTicks(StartTicks, EndTicks, TicksPerSecond);
  const double rate = MbpsFrom(DownChunkSize, ms);
  AddToLog(QStringLiteral("TCP Downstream took us ") + F2(ms) + QStringLiteral("msec,  Speed: ") + F2(rate) +
           QStringLiteral(" Mbps"));
  RecordRate(Results, TRateGroup::TCPDown, rate);
  Results.LastUpdate = Now();
  PublishResults();
  DownChunkSize = NextBlockSize(rate, OverWiFi);
  AddToLog(QStringLiteral("New chunk size for downstream: ") + QString::number(DownChunkSize));
  if (NoUDP) {
    PingIndex = 0;
    TestState = 9;
  } else {
    TestState = 5;
  }
}
