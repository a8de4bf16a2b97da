// TWSocket: an asynchronous TCP or UDP socket whose events reach the main thread through
// QSocketNotifier. All calls and all events happen on the thread that owns the object.
//
// Events are plain callbacks so that an engine can arm and disarm a handler by assigning
// or clearing it. A handler may close the socket; the socket must not be deleted from
// inside one of its own handlers (use deleteLater).
//
// Receiving: a readable TCP socket raises OnDataAvailable before anything is read; the
// handler's ReceiveStrA() or ReceiveView() then makes one read of what the system holds at that
// moment (bounded, into one reused buffer; no waiting for more). So a handler that takes the
// time first measures the copy of these bytes too. Data left unread by the handler (or with no
// handler) is read and discarded, as is a UDP datagram nobody reads. UDP sockets get a receive
// buffer of several MiB and are drained in batches (recvmmsg into fixed slots); each event
// carries one datagram of the batch, and SenderHost()/SenderPort() tell who sent it.
//
// Sending: Send() queues what the system does not take at once; OnDataSent is raised
// from the event loop once the queue has drained (after a Send that went out whole, only when
// a handler was bound at that moment). On UDP one Send() is one datagram and
// queued data goes out in units of BufSize. RealSend() bypasses the queue. A Send that would
// queue more than kMaxQueuedBytes throws (ENOBUFS) and sends nothing of its data, so a peer that
// stops reading cannot grow memory.
#pragma once

#include "net/socket_ops.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <ctime>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

class QSocketNotifier;

enum TSocketState { wsClosed, wsOpened, wsBound, wsConnecting, wsConnected, wsListening, wsClosing };
enum TSocketFamily { sfIPv4, sfIPv6 };

const char* SocketStateText(TSocketState state);

// Raised by Connect, Listen and Send. The message carries the system error number as
// "#" + number; ErrorCode() gives the number itself.
class ESocketException : public std::runtime_error {
 public:
  ESocketException(const QString& what, int errorCode);
  int ErrorCode() const { return m_errorCode; }
  QString Message() const { return QString::fromUtf8(what()); }

 private:
  int m_errorCode;
};

class TWSocket : public QObject {
 public:
  using DataEvent = std::function<void(TWSocket*, quint16 error)>;
  using StateEvent = std::function<void(TWSocket*, TSocketState oldState, TSocketState newState)>;

  explicit TWSocket(QObject* parent = nullptr);
  ~TWSocket() override;
  TWSocket(const TWSocket&) = delete;
  TWSocket& operator=(const TWSocket&) = delete;

  // Settings; address, port and family are changed only on a closed socket.
  QString Proto = QStringLiteral("tcp");
  QString Addr;
  QString Port = QStringLiteral("0");
  QString LocalAddr = QStringLiteral("0.0.0.0");
  QString LocalPort = QStringLiteral("0");
  TSocketFamily SocketFamily = sfIPv4;
  QByteArray LineEnd = QByteArrayLiteral("\r\n");
  int Tag = 0;
  int ListenBacklog = 5;

  int BufSize() const { return m_bufSize; }
  void SetBufSize(int size);

  DataEvent OnDataAvailable;
  DataEvent OnDataSent;
  DataEvent OnSessionConnected;
  DataEvent OnSessionClosed;
  StateEvent OnChangeState;

  // TCP: starts connecting; success or a later failure comes through OnSessionConnected.
  // UDP: binds the local address and fixes the destination for Send (no kernel filter,
  // so datagrams from any sender arrive). TCP binds first only when LocalAddr is not the
  // wildcard or LocalPort not 0. Throws ESocketException on an immediate failure.
  void Connect();
  // Binds to LocalAddr/Addr and Port; TCP also listens. Throws ESocketException.
  virtual void Listen();
  void Close();  // flushes nothing; the socket is closed when it returns
  void Abort();  // same as Close, kept for callers that mean "discard the queue"
  void CloseDelayed();  // closes once the send queue has drained

  static constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;

  // Queues len bytes. Returns len. Throws ESocketException when the socket cannot send, or
  // (ENOBUFS) when data is already queued and len more would pass kMaxQueuedBytes.
  int Send(const void* data, int len);
  int SendStr(const QByteArray& s) { return Send(s.constData(), int(s.size())); }
  // One send() call straight on the descriptor: bytes accepted, or -1 with errno set.
  int RealSend(const void* data, int len);
  void DeleteBufferedData();
  qsizetype BufferedByteCount() const { return qsizetype(m_tx.size() - m_txOffset); }

  QByteArray ReceiveStrA();        // takes what the current event carries (TCP: reads it now)
  QByteArrayView ReceiveView();    // the same without a copy; valid until the next read
  // TCP, during an event: when its bytes had arrived, in ticks of the clock that gave nowTicks
  // (read right before the call), however late the event loop got to them. First: the event's
  // first bytes (known before the read). Last: the last bytes its read returned. Whole: the newer
  // of the two; bytes that waited behind a lost one keep the time they came, so when the resent
  // one completes them it is the first of the read and the last bytes are older. All three are set
  // back from one reading of the system's clock, so they keep the order of the arrivals. A time
  // the system did not give on a socket that asked for them (bytes that came before the system's
  // stamping was on) is the clock's reading right before that read, never one after it; on a
  // socket that did not ask, and for Last and Whole before the read, it is nowTicks.
  struct ArrivalTimes {
    qint64 First;
    qint64 Last;
    qint64 Whole;
  };
  ArrivalTimes ArrivalTicks(qint64 nowTicks) const;
  // TCP: ask the system for arrival times (taken at Connect or when a connection is accepted).
  bool TimeArrivals = true;
  // TCP, outgoing: ask the system when sent bytes leave (taken when the connection is made).
  bool TimeDepartures = false;
  // TCP: call right after a Send whose departure is wanted; without a whole send, none is.
  void MarkDeparture();
  // TCP, during an event: from when the marked send's last byte left to when the event's first
  // bytes arrived, both as the system stamped them, in ticks; -1 when either is unknown. The
  // departure is taken at the start of every read event: the system has it before any reply.
  qint64 RoundTripTicks() const;

  // UDP, during an event: where the event's datagram came from (none outside an event).
  sockops::HostAddress SenderHost() const;
  quint16 SenderPort() const;
  // TCP: the connected peer's host, read now (none when not connected).
  sockops::HostAddress PeerHost() const { return sockops::PeerHostOf(m_fd); }

  TSocketState State() const { return m_state; }
  int HSocket() const { return m_fd; }
  QString GetPeerAddr() const;
  QString GetXPort() const;  // local port as text, after Connect/Listen
  // Local address as text, after Connect/Listen (a TCP Connect has it at once, before the
  // connection is made); empty when closed.
  QString GetXAddr() const;

 protected:
  // Takes over an accepted descriptor (listener side).
  void AdoptConnected(int fd);
  void ChangeState(TSocketState newState);
  virtual void AfterClose(quint16 error);
  // Listener side: accept what is pending. Called when a listening TCP socket is readable.
  virtual void AcceptPending() {}
  bool IsUdp() const { return m_isUdp; }

 private:
  void EnableArrivalTimes();
  void OpenNotifiers();
  void CloseDescriptor();
  void OnReadable();
  void OnWritable();
  void UpdateWriteNotifier();
  void TakeDepartures();
  void CountSent(ssize_t n);
  void ReadTcp();
  void ReadOnce();
  void ReadUdp();
  void FlushQueue();
  bool SendOneUnit(const char* data, qsizetype len, int& err);
  void ConnectFinished();
  int BindLocal();  // before a connect: 0, or the errno of a bind that failed
  void ThrowError(const QString& what, int err);

  int m_fd = -1;
  TSocketState m_state = wsClosed;
  int m_bufSize = 1460;
  bool m_isUdp = false;
  bool m_closeWhenDrained = false;
  bool m_peerClosed = false;
  bool m_dataSentPending = false;
  sockaddr_storage m_dest{};
  socklen_t m_destLen = 0;
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
  bool m_rxPending = false;  // a TCP event whose bytes are not read yet
  bool m_arrivalsOn = false;  // the system was asked to stamp arrivals
  timespec m_arrived{};      // arrival of the current event's first bytes (zero: none)
  timespec m_lastArrived{};  // arrival of the last bytes its read returned
  timespec m_peekedAt{};     // the wall clock right before the event's peek (zero: not taken)
  timespec m_readAt{};       // and right before its read
  bool m_departuresOn = false;
  bool m_departureMarked = false;
  quint32 m_sentBytes = 0;    // written since departure times were switched on, modulo 2^32
  quint32 m_departureId = 0;  // the number the system gives the marked send's departure
  timespec m_departed{};      // when the marked send left (zero: not known yet)
  int m_closeError = 0;
  std::vector<char> m_rx;
  const char* m_rxData = nullptr;  // the current event's bytes: in m_rx, or a UDP slot
  size_t m_rxLen = 0;
  size_t m_rxOffset = 0;
  std::vector<char> m_udpSlots;  // kUdpBatch slots, allocated at the first UDP read
  std::vector<iovec> m_udpIov;
  std::vector<mmsghdr> m_udpMsgs;
  std::vector<sockaddr_storage> m_udpFrom;    // the sender of each slot
  const sockaddr_storage* m_rxFrom = nullptr;  // the current UDP event's sender
  std::vector<char> m_tx;
  size_t m_txOffset = 0;
  qsizetype m_txPartial = 0;  // bytes a partial TCP send took
  QString m_peerAddr;  // cached when the connection is made; a closed socket keeps it
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
