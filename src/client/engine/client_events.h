// TClientEventHandler: the client's test engine. It owns the three test sockets and the two
// timers, runs the measurement cycle (TCP upstream, TCP downstream, UDP upstream, UDP downstream,
// three pings) against one server and keeps the results record, which it publishes to the shared
// results block after every change. It reaches its window only through IClientView.
//
// Everything runs on the thread that owns the object (the main thread); no handler may be
// called from elsewhere. Three steps block that thread: the TCP upstream block (until the system
// has taken it), the 200 ms pause before the data connection (no events processed) and the
// pause after a UDP download window (events processed meanwhile).
#pragma once

#include "client/engine/client_results.h"
#include "client/engine/client_view.h"
#include "common/control_record.h"
#include "common/datetime.h"
#include "net/wsocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

inline constexpr const char* kSharedResultsName = "VLKR_LP_PROB";

class TClientEventHandler : public QObject {
 public:
  // view must outlive the engine. clock: local wall-clock time for the inactivity rules and the
  // results' LastUpdate; nullptr uses the system clock.
  explicit TClientEventHandler(IClientView& view, const IWallClock* clock = nullptr, QObject* parent = nullptr);
  ~TClientEventHandler() override;
  TClientEventHandler(const TClientEventHandler&) = delete;
  TClientEventHandler& operator=(const TClientEventHandler&) = delete;

  // Program set-up, from the command line.
  void SetDebugMode(bool on) { DebugMode = on; }
  // Console mode keeps noUDP for every connection; in window mode "TCP only" is read at each attempt.
  void SetConsoleMode(bool console, bool noUDP);

  // Creates the shared results block (removing a leftover of an earlier run), zero-filled.
  // Without it the engine runs as usual and publishes nothing.
  void OpenSharedResults();
  // Unmaps and removes the block.
  void CloseSharedResults();

  const TClientResults& GetResults() const { return Results; }

  // Window commands.
  void ConnectClick();
  void DisconnectClick();

  // Timer and socket handlers (bound in the constructor; tests may call them directly).
  void Timer1Timer();
  void UDPTimerTimer();
  void SControlSessionConnected(TWSocket* sender, quint16 errCode);
  void SControlDataAvailable(TWSocket* sender, quint16 errCode);
  void SDataSessionConnected(TWSocket* sender, quint16 errCode);
  void SDataChangeState(TWSocket* sender, TSocketState oldState, TSocketState newState);
  void SDataDataAvailable(TWSocket* sender, quint16 errCode);
  void SUDPDataDataSent(TWSocket* sender, quint16 errCode);
  void SUDPDataDataAvailable(TWSocket* sender, quint16 errCode);

  // Acts on one 32-byte record from the server.
  void HandleServerMessage(const QByteArray& record);

  // Status line (codes 1..7), stored in the results and published; a log line when the window is visible.
  void ShowStatus(int code, const QString& arg = QString());
  // Debug line: only in debug mode and while the window is visible.
  void AddToLog(const QString& text);
  // Rebuilds the results box from the record.
  void UpdateResultsText();
  void ClearResults();
  void PublishResults();

  // Platform calls that tests replace.
  std::function<bool(const QString& host)> RouteCheck;                 // route to host over Wi-Fi?
  std::function<bool(int handle, int qosIndex, bool isIPv6)> QoSSetter;  // traffic class on a socket
  std::function<qint64()> TickSource;                                  // tick clock, 100 ns

 protected:
  // One connection attempt; made by the driver only.
  void StartConnection();
  void CloseSockets(bool keepTimer);
  void ApplySocketQoS(TWSocket& socket);
  void SetSocketAddrFamily(TWSocket& socket);
  // Gives socket (before it connects, which binds it) the control connection's local address,
  // port left to the system: the server sends its UDP to the data connection's address and counts
  // only datagrams from its client's, so all three sockets leave from one address.
  void LeaveFromControlAddress(TWSocket& socket);
  TDateTime Now() const { return Clock.Now(); }
  void SetDataHandler(bool armed);
  void SetUDPDataHandler(bool armed);
  bool SendControlRecord(const QByteArray& record, int failSite);

  // Steps of the measurement cycle.
  void SendTCPBlock();
  void RecordTCPReport(const QByteArray& record);
  void RequestTCPDownstream();
  void FinishTCPDownstream(qint64 wholeTicks);
  void StartUDPUpstream();
  void RecordUDPReport(const QByteArray& record);
  void RequestUDPDownstream();
  void CheckUDPDownstreamGiveUp();
  void PauseAfterUDPWindow();
  void SendPing();
  void HandlePong();
  void HandleVersionInfo(const QByteArray& record);

  IClientView& View;
  SystemWallClock OwnClock;
  const IWallClock& Clock;

  TWSocket Control{this};
  TWSocket Data{this};
  TWSocket UDPData{this};
  QTimer Timer1{this};   // measurement driver, 100 ms
  QTimer UDPTimer{this}; // UDP download window check, 20 ms

  // Connection set-up.
  qint32 TestState = 0;
  qint32 QoSIndex = 0;
  bool UseIPv6 = false;
  bool NoUDP = false;
  bool DebugMode = false;
  bool ConsoleMode = false;
  bool OverWiFi = false;
  QString UDPLocalPort;
  TDateTime LastConnectAttempt = 0;
  TDateTime LastActivity = 0;
  bool ServerFlag = false;
  RecordAssembler ControlBuffer;  // the control receive buffer
  QByteArray RecordBuf;           // one record taken from it

  // TCP transfers.
  qint32 UpChunkSize = 0;
  qint32 DownChunkSize = 0;
  qint64 DownBytesReceived = 0;
  qint64 DownLeadBytes = 0;  // counted bytes of the block that came before its clock started
  bool FirstSegmentDiscounted = false;
  qint64 StartTicks = 0;
  qint64 EndTicks = 0;
  qint64 TicksPerSecond = 0;
  QByteArray UpBlock;  // reused for every upstream block

  // UDP transfers and round trip.
  bool StopUDPStreaming = false;
  quint8 UDPUpBurstId = 0;
  qint32 UDPUpSeq = 0;
  quint32 UDPUpStartMs = 0;
  QByteArray UDPFiller;  // reused: one filler per send event
  quint16 UDPServerSendPort = 0;  // the server's datagrams come from its port P + 1, set when armed
  quint8 LastUDPDownBurstId = 0;
  quint32 UDPDownStartMs = 0;
  qint64 UDPDownBytes = 0;
  qint64 UDPDownCount = 0;
  qint32 UDPDownMaxSeq = 0;
  qint32 UDPDownPacketSize = 0;
  qint32 PingIndex = 0;
  double PingMs[3] = {0, 0, 0};
  quint32 UDPPauseMs = 1201;  // pause after a UDP download window

  TClientResults Results;
  void* SharedResults = nullptr;
};
