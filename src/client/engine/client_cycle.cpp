// The measurement driver and the server's messages: the two sides of the cycle's state machine.
//
// TestState: 0 (re)started by Connect, 1 TCP upstream due, 2 waiting for the TCP report,
// 3 TCP downstream due, 4 receiving the TCP block, 5 UDP upstream due, 6 waiting for the UDP
// report, 7 UDP downstream due, 8 receiving the UDP burst, 9 ping due, 10 waiting for the pong,
// 11 connections (re)started, 12 waiting for the version reply.
#include "client/engine/client_events.h"

#include "client/engine/client_texts.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kReconnectPacingSeconds = 3;
constexpr qint64 kWatchdogSeconds = 11;

}  // namespace

void TClientEventHandler::Timer1Timer() {
  if (Data.State() != wsClosed || Control.State() != wsClosed) View.EnableControls(false);

  if (Control.State() == wsClosed || TestState == 0) {
    TestState = 11;
    ClearResults();
    LastActivity = Now();
    PublishResults();
    if (WholeSecondsBetween(Now(), LastConnectAttempt) >= kReconnectPacingSeconds) {
      LastConnectAttempt = Now();
      StartConnection();
    }
    return;
  }
  if (Control.State() != wsConnected || Data.State() != wsConnected) return;

  UpdateResultsText();
  if (LastActivity != 0 && WholeSecondsBetween(Now(), LastActivity) >= kWatchdogSeconds) {
    CloseSockets(true);
    ShowStatus(stTimeout);
    // The step below still runs; its sends fail on the closed sockets and the next tick resets.
  }
  switch (TestState) {
    case 1:
      View.UpdateCharts(Results);
      TestState = 2;
      StopUDPStreaming = false;
      SendTCPBlock();
      break;
    case 3:
      TestState = 4;
      RequestTCPDownstream();
      break;
    case 5:
      TestState = 6;
      StartUDPUpstream();
      break;
    case 7:
      TestState = 8;
      RequestUDPDownstream();
      break;
    case 8:
      CheckUDPDownstreamGiveUp();
      break;
    case 9:
      TestState = 10;
      SendPing();
      break;
    case 11:
      AddToLog(QStringLiteral("Good to go"));
      TestState = 12;
      break;
    default:
      break;
  }
}

void TClientEventHandler::SControlDataAvailable(TWSocket*, quint16 errCode) {
  if (errCode != 0) return;
  LastActivity = Now();
  const QByteArrayView chunk = Control.ReceiveView();
  ControlBuffer.Append(chunk.data(), chunk.size());
  while (ControlBuffer.TakeRecord(RecordBuf)) HandleServerMessage(RecordBuf);
}

void TClientEventHandler::HandleServerMessage(const QByteArray& record) {
  if (record.size() < kControlRecordSize) return;
  switch (quint8(record.at(0))) {
    case msgUDPReport:
      if (TestState == 6)
        RecordUDPReport(record);
      else
        AddToLog(QStringLiteral("Received UDP report out of sync"));
      break;
    case msgVersionInfo:
      HandleVersionInfo(record);
      break;
    case msgPong:
      HandlePong();
      break;
    case msgServerBusy:
      CloseSockets(true);
      ShowStatus(stServerBusy);
      break;
    case msgTCPReport:
      RecordTCPReport(record);
      break;
    default:
      break;
  }
}

void TClientEventHandler::HandleVersionInfo(const QByteArray& record) {
  ServerFlag = record.at(2) == 1;
  // A version byte that is not a digit is no version this client speaks.
  const std::optional<int> version = ParseVersionDigit(record.at(1));
  if (version == 1) {
    ShowStatus(stPerformingTests);
    TestState = 1;
    return;
  }
  CloseSockets(false);
  ShowStatus(stVersionMismatch);
  QCoreApplication::processEvents();
  View.EnableControls(true);
}
