// A fake window and an engine whose state tests can reach.
#pragma once

#include "client/engine/client_events.h"

#include <QStringList>
#include <functional>
#include <vector>

// Records what the engine pushes to the window and answers its queries from public fields that a
// test sets beforehand, so no widget is involved.
class FakeClientView : public IClientView {
 public:
  // Inputs the engine reads through the getters below; by default they are a loopback address,
  // port 27100, the first QoS entry and TCP-only unchecked.
  QString Address = QStringLiteral("127.0.0.1");
  int Port = 27100;
  int QoS = 0;
  bool TCPOnly = false;
  bool Visible = true;

  // Outputs: each override below appends or counts here, so a test can check which calls came, in
  // what order and how many.
  QStringList LogLines;
  QString ResultsText;
  int ResultsTextUpdates = 0;
  // One entry per EnableControls call in call order, so a test sees a disable and the later
  // re-enable separately.
  std::vector<bool> EnableCalls;
  int ChartUpdates = 0;
  int ChartClears = 0;
  QStringList RecentIPs;

  QString AddressText() const override { return Address; }
  int PortValue() const override { return Port; }
  int QoSIndex() const override { return QoS; }
  bool TCPOnlyChecked() const override { return TCPOnly; }
  bool IsMainWindowVisible() const override { return Visible; }
  // A test sets this to react in the middle of a call, for example to act on the engine when a
  // given line appears; it runs after the line is stored, so LogLines already holds it.
  std::function<void(const QString&)> OnLogLine;  // runs when a line is appended

  void AppendLogLine(const QString& line) override {
    LogLines << line;
    if (OnLogLine) OnLogLine(line);
  }
  void SetResultsText(const QString& text) override {
    ResultsText = text;
    ++ResultsTextUpdates;
  }
  void EnableControls(bool enabled) override { EnableCalls.push_back(enabled); }
  void UpdateCharts(const TClientResults&) override { ++ChartUpdates; }
  void ClearChartData() override { ++ChartClears; }
  void AddRecentIP(const QString& address) override { RecentIPs << address; }

  // Log lines without their time stamp.
  QStringList Texts() const {
    // Each line loses everything up to and including its first "] " and its last two characters;
    // "[t] done.." becomes "done".
    QStringList out;
    for (const QString& l : LogLines) {
      const qsizetype close = l.indexOf(QStringLiteral("] "));
      out << l.mid(close + 2).chopped(2);
    }
    return out;
  }
  // An exact match against a whole stripped line, not a substring search.
  bool Logged(const QString& text) const { return Texts().contains(text); }
};

// The engine with its state opened up for tests.
class TTestClient : public TClientEventHandler {
 public:
  using TClientEventHandler::TClientEventHandler;
  using TClientEventHandler::Control;
  using TClientEventHandler::Data;
  using TClientEventHandler::UDPData;
  using TClientEventHandler::Timer1;
  using TClientEventHandler::UDPTimer;
  using TClientEventHandler::Results;
  using TClientEventHandler::TestState;
  using TClientEventHandler::QoSIndex;
  using TClientEventHandler::UseIPv6;
  using TClientEventHandler::NoUDP;
  using TClientEventHandler::OverWiFi;
  using TClientEventHandler::ServerFlag;
  using TClientEventHandler::UDPLocalPort;
  using TClientEventHandler::LastConnectAttempt;
  using TClientEventHandler::LastActivity;
  using TClientEventHandler::ControlBuffer;
  using TClientEventHandler::UpChunkSize;
  using TClientEventHandler::DownChunkSize;
  using TClientEventHandler::DownBytesReceived;
  using TClientEventHandler::DownLeadBytes;
  using TClientEventHandler::FirstSegmentDiscounted;
  using TClientEventHandler::StartTicks;
  using TClientEventHandler::EndTicks;
  using TClientEventHandler::StopUDPStreaming;
  using TClientEventHandler::UDPUpBurstId;
  using TClientEventHandler::LastUDPDownBurstId;
  using TClientEventHandler::UDPDownBytes;
  using TClientEventHandler::UDPDownCount;
  using TClientEventHandler::UDPDownMaxSeq;
  using TClientEventHandler::PingIndex;
  using TClientEventHandler::PingMs;
  using TClientEventHandler::UDPPauseMs;
  using TClientEventHandler::SharedResults;
  using TClientEventHandler::SetUDPDataHandler;
  using TClientEventHandler::RequestTCPDownstream;
  using TClientEventHandler::CheckUDPDownstreamGiveUp;
};
