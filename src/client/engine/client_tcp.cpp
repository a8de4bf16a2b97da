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
  DownLeadBytes = 0;
  SetDataHandler(true);
  SendControlRecord(BuildRequestRecord(cmdRequestTCP, DownChunkSize), 3);
}

void TClientEventHandler::SDataDataAvailable(TWSocket*, quint16 errCode) {
  if (errCode != 0) return;
  LastActivity = Now();
  const qint64 n = Data.ReceiveView().size();
  if (LeaveOutFirstSegment(DownBytesReceived, FirstSegmentDiscounted, n, DownChunkSize)) {
    DownChunkSize -= qint32(n);
    FirstSegmentDiscounted = true;
    return;  // the next event starts the clock
  }
  const bool first = DownBytesReceived == 0;
  DownBytesReceived += n;
  const bool whole = DownBytesReceived == DownChunkSize;
  if (!first && !whole) return;
  // The system's arrival times, taken together so that they keep their order: a block that came
  // in one read never ends before it started.
  const TWSocket::ArrivalTimes at = Data.ArrivalTicks(TickSource());
  if (first) {
    // The clock starts when the bytes of the first event were there, before they were read.
    StartTicks = at.First;
    DownLeadBytes = 0;
    if (FirstSegmentDiscounted && !whole) {
      // After a left-out segment the wait for the next one is not part of the transfer. That
      // read's arrival time is its newest bytes' (the system stamps bytes it joined in its
      // queue with the latest of them), so the clock runs from its last bytes over what came
      // after them.
      StartTicks = at.Last;
      DownLeadBytes = n;
    }
  }
  if (whole) FinishTCPDownstream(at.Whole);
}

void TClientEventHandler::FinishTCPDownstream(qint64 wholeTicks) {
  FirstSegmentDiscounted = false;
  SetDataHandler(false);
  // Stopped when the block was there whole: a late event loop adds nothing to the transfer.
  EndTicks = wholeTicks;
  const double ms = MillisecondsBetweenTicks(StartTicks, EndTicks, TicksPerSecond);
  const double rate = MbpsFrom(DownChunkSize - DownLeadBytes, ms);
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
