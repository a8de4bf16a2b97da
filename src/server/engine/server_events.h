// The server engine: listener, request dispatcher, UDP measurement and streaming, inactivity
// time-out and the status display. One instance per program, created by the window (or a
// test) and driven by its sockets and timers on the main thread.
//
// The engine reaches its window only through IServerView. Its members are the sockets, the
// timers and the engine variables of the protocol; tests read them directly.
#pragma once

#include "common/control_record.h"
#include "common/datetime.h"
#include "net/wsocket.h"
#include "net/wsocket_server.h"
#include "net/local_addresses.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class IServerView;
class QTimer;

class TServerEventHandler : public QObject {
 public:
  // view must outlive the engine; clock too when given (nullptr: the system wall clock).
  explicit TServerEventHandler(IServerView& view, const IWallClock* clock = nullptr, QObject* parent = nullptr);
  ~TServerEventHandler() override;
  TServerEventHandler(const TServerEventHandler&) = delete;
  TServerEventHandler& operator=(const TServerEventHandler&) = delete;

  // Start-up settings, given before StartIdleTimer.
  void SetDebugMode(bool on) { DebugMode = on; }
  void SetCmdLinePort(quint16 port) { CmdLinePort = port; }
  // Enables IdleTimer; listening begins at its third tick.
  void StartIdleTimer();
  // Closes the listener and both UDP sockets (before a restart).
  void CloseSockets();
  // Replaces the source of the machine's interface addresses (tests).
  void SetAddressSource(TAddressSource source) { m_addressSource = std::move(source); }

  // Components. Owned by the engine; the listener and the UDP sockets are replaced at run time,
  // so never keep these pointers across events.
  TWSocketServer* Server = nullptr;  // TCP listener, MaxClients 2, ListenBacklog 15
  TWSocket* UDPServer = nullptr;     // receiver of upload datagrams, port P
  TWSocket* UDPSender = nullptr;     // sender of download datagrams, local port P + 1
  QTimer* UDPTimer = nullptr;        // 20 ms, closes the upload window
  QTimer* IdleTimer = nullptr;       // 500 ms housekeeping

  // Engine variables. Byte counts that a peer drives are 64-bit.
  TDateTime LastActivity = 0;
  qint64 ReceivedTCPBytes = 0;
  qint32 ExpectedTCPBytes = 0;
  QByteArray TCPHeaderBuf;  // at most the 4 bytes of the size field
  qint64 MeasureStartTicks = 0;
  qint64 LeadTCPBytes = 0;   // bytes of the upload that came before its clock started
  qint64 ChunkTicks = 0;     // when the chunk being handled was there, before it was read
  qint64 ChunkEndTicks = 0;    // when its last bytes were there, after it was read
  qint64 ChunkWholeTicks = 0;  // when it was there whole (a resent piece may have come last)
  qint64 MeasureEndTicks = 0;
  qint64 TicksPerSecond = 0;
  QString DataPeerAddr;
  qint32 QoSIndex = 0;
  QString StatusText;
  // Only datagrams from this host count: the peer of the connection that armed the receiver.
  sockops::HostAddress UDPClientHost;
  quint8 UDPLastBatch = 0;
  quint32 UDPBatchStartMs = 0;
  qint64 UDPBytesReceived = 0;
  qint64 UDPPacketsReceived = 0;
  qint32 UDPMaxSeq = 0;
  double UDPUpSpeedMbps = 0.0;
  quint8 UDPSendBatch = 0;
  quint32 UDPSendStartMs = 0;
  qint32 UDPSendSeq = 0;
  bool UseIPv6 = false;
  quint16 CmdLinePort = 0;
  int IdleTicks = 0;
  bool ListenFailed = false;
  QString ListeningText;
  bool DebugMode = false;

  // A blocking TCP send gives up after this long without any byte accepted.
  int SendStallLimitMs = 11000;
  // Readable when the program is asked to end: a blocking TCP send stops at once (-1: none).
  int SendAbortFd = -1;
  // Largest TCP download a client asks for; larger requests are dropped.
  static constexpr int kMaxFillerBytes = 5'000'000;

  // Listener and connections.
  void ServerClientCreate(TWSocketServer* sender, TWSocketClient* client, quint16 error);
  void ServerClientConnect(TWSocketServer* sender, TWSocketClient* client, quint16 error);
  void ServerClientDisconnect(TWSocketServer* sender, TWSocketClient* client, quint16 error);
  void ServerDataAvailable(TWSocketClient* client, quint16 error);
  void ProcessControlCommand(const QByteArray& record, TWSocketClient* client);
  void TryReadExpectedTCPBytes();
  void StartClockAfterChunk();
  void TakeChunkTimes(const TWSocketClient& client);
  void ReportTCPUpstream();

  // UDP measurement and streaming.
  void SUDPServerDataAvailable(TWSocket* sender, quint16 error);
  void UDPTimerTimer();
  void SUDPSenderDataSent(TWSocket* sender, quint16 error);
  void SetupUDPServer();
  bool StartUDPServer();
  void RecreateUDPSockets();

  // Housekeeping and status display.
  void IdleTimerTimer();
  void SetupTCPServer();
  void GetLocalAddresses(bool ipv6, QStringList& list) const;
  static QString StripZoneId(const QString& address);
  void AddToLog(const QString& line);
  void ApplySocketQoS(TWSocket& socket, int index);
  void SetSocketAddrFamily(TWSocket& socket) const;

 private:
  TDateTime Now() const { return m_clock->Now(); }
  void BindListenerEvents();
  // Counts datagrams from the peer of client from now on; none without a client.
  void ArmUDPServer(const TWSocket* client);
  void DisarmUDPServer();
  int ListeningPort() const;

  // Connections.
  void CountUploadBytes(QByteArrayView chunk);
  qsizetype BlockBytesIn(QByteArrayView chunk) const;  // how much of chunk the current block takes
  void StartDataConnection(TWSocketClient* client, QByteArrayView chunk);
  void QueueControlBytes(TWSocketClient* client, QByteArrayView chunk);
  void AppendHeaderBytes(QByteArrayView bytes);
  int FirstControlConnection() const;
  TWSocketClient* DataConnectionOf(const TWSocketClient* control) const;
  void ServeTCPDownload(TWSocketClient* client, qint32 size);
  void SendFiller(TWSocket& socket, qint64 size);
  void SendRecord(TWSocket& socket, const QByteArray& record, int failureSite);

  // UDP.
  void StartUDPDownload(qint32 port);
  void WaitProcessingEvents(quint32 atLeastMs);

  // Housekeeping.
  void CheckInactivity();
  bool StartListening();
  void ReplaceListener();
  void UpdateStatusDisplay();

  IServerView& m_view;
  int m_listenPort = 0;  // fixed by the first listener set-up; 0 before it
  std::unique_ptr<SystemWallClock> m_ownClock;
  const IWallClock* m_clock;
  TAddressSource m_addressSource;
  QHash<const TWSocketClient*, RecordAssembler> m_controlBuffers;  // one per control connection
  QByteArray m_record;                 // the record being executed
  std::vector<char> m_tcpFiller;       // reused by every TCP download
  QByteArray m_datagram;               // reused by every UDP burst
};
