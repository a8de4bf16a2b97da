#include "net/wsocket.h"

#include "net/socket_ops.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// One TCP event carries at most this much; what is left raises the next event.
constexpr size_t kReadPerEvent = 256 * 1024;
// UDP is drained in batches of kUdpBatch datagrams into fixed slots; a longer datagram keeps
// its first kUdpSlot bytes. A wakeup takes at most kUdpBatchesPerWakeup batches (a few ms of
// work), so timers still run while a flood goes on, and a loop that processes events only every
// 20 ms still empties the buffer faster than 2 Gbit/s of datagrams fill it.
constexpr int kUdpBatch = 64;
constexpr size_t kUdpSlot = 9216;
constexpr int kUdpBatchesPerWakeup = 256;
// Receive buffer asked for on every UDP socket: a 1 Gbit/s stream fills the system's default
// in about 2 ms, longer than the event loop may be busy elsewhere. The system caps the request
// at its limit unless the process may force it.
constexpr int kUdpReceiveBuffer = 8 * 1024 * 1024;
// An arrival time further back than this is taken as a step of the wall clock, not a wait.
constexpr qint64 kMaxArrivalAgeNs = 1000000000;

sockops::Family ToFamily(TSocketFamily f) {
  return f == sfIPv6 ? sockops::Family::IPv6 : sockops::Family::IPv4;
}

quint16 ParsePort(const QString& text, bool* ok) {
  const uint v = text.trimmed().toUInt(ok);
  if (*ok && v > 65535) *ok = false;
  return quint16(v);
}

QString ErrorText(const QString& what, int err) {
  return QStringLiteral("%1: %2 (#%3)").arg(what, QString::fromLocal8Bit(std::strerror(err))).arg(err);
}

// An arrival time's age in ticks at `now`; none gives 0, and one further back than
// kMaxArrivalAgeNs is cut.
qint64 AgeTicks(const timespec& arrived, const timespec& now) {
  const qint64 ageNs = sockops::NanosecondsSince(arrived, now);
  return ageNs > 0 ? std::min(ageNs, kMaxArrivalAgeNs) / 100 : 0;
}

bool IsSet(const timespec& t) { return t.tv_sec != 0 || t.tv_nsec != 0; }

bool IsLater(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

TWSocket::ArrivalTimes TWSocket::ArrivalTicks(qint64 nowTicks) const {
  const timespec now = sockops::WallClockNow();
  const timespec& first = IsSet(m_arrived) ? m_arrived : m_peekedAt;
  const timespec& last = IsSet(m_lastArrived) ? m_lastArrived : m_readAt;
  // Nothing read yet, or no time: the whole event is as new as its last bytes.
  const timespec& whole = IsSet(last) && IsLater(first, last) ? first : last;
  return {nowTicks - AgeTicks(first, now), nowTicks - AgeTicks(last, now), nowTicks - AgeTicks(whole, now)};
}

const char* SocketStateText(TSocketState state) {
  switch (state) {
    case wsClosed: return "closed";
    case wsOpened: return "opened";
    case wsBound: return "bound";
    case wsConnecting: return "connecting";
    case wsConnected: return "connected";
    case wsListening: return "listening";
    case wsClosing: return "closing";
  }
  return "unknown";
}

ESocketException::ESocketException(const QString& what, int errorCode)
    : std::runtime_error(what.toStdString()), m_errorCode(errorCode) {}

TWSocket::TWSocket(QObject* parent) : QObject(parent) {}

TWSocket::~TWSocket() {
  *m_alive = false;
  CloseDescriptor();
}

void TWSocket::SetBufSize(int size) { m_bufSize = size > 0 ? size : 1; }

void TWSocket::ThrowError(const QString& what, int err) { throw ESocketException(ErrorText(what, err), err); }

void TWSocket::ChangeState(TSocketState newState) {
  const TSocketState old = m_state;
  if (old == newState) return;
  m_state = newState;
  if (OnChangeState) OnChangeState(this, old, newState);
}

void TWSocket::Connect() {
  if (m_state != wsClosed) ThrowError(QStringLiteral("Connect: socket not closed"), EISCONN);
  m_isUdp = Proto.compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0;
  bool ok = false;
  const quint16 port = ParsePort(Port, &ok);
  if (!ok || (!m_isUdp && port == 0)) ThrowError(QStringLiteral("Connect: invalid port \"%1\"").arg(Port), EINVAL);
  const int rr = sockops::ResolveAddress(Addr, port, ToFamily(SocketFamily), m_dest, m_destLen);
  // A text that is neither a numeric address nor a name that resolves: say so, not errno's text.
  if (rr == EADDRNOTAVAIL)
    throw ESocketException(QStringLiteral("\"%1\" is not an IPv4 or IPv6 address").arg(Addr.trimmed()), rr);
  if (rr != 0) ThrowError(QStringLiteral("Connect: cannot use address \"%1\"").arg(Addr), rr);

  m_fd = sockops::CreateSocket(ToFamily(SocketFamily), m_isUdp ? SOCK_DGRAM : SOCK_STREAM);
  if (m_fd < 0) ThrowError(QStringLiteral("Connect: cannot create socket"), errno);
  if (m_isUdp)
    sockops::EnlargeReceiveBuffer(m_fd, kUdpReceiveBuffer);
  else if (TimeArrivals)
    EnableArrivalTimes();
  m_peerClosed = false;
  // The opened state comes before the connect so that a handler can set a traffic class.
  ChangeState(wsOpened);
  if (m_fd < 0) ThrowError(QStringLiteral("Connect: socket closed while opening"), ECANCELED);

  if (const int bindError = BindLocal(); bindError != 0) {
    CloseDescriptor();
    ChangeState(wsClosed);
    ThrowError(QStringLiteral("Connect: cannot bind %1 port %2").arg(LocalAddr, LocalPort), bindError);
  }
  if (m_isUdp) {
    // No connect() at the system level: replies may come from another port of the peer.
    OpenNotifiers();
    ChangeState(wsConnected);
    return;
  }
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&m_dest), m_destLen) != 0 && errno != EINPROGRESS) {
    const int err = errno;
    CloseDescriptor();
    ChangeState(wsClosed);
    ThrowError(QStringLiteral("Connect to %1 port %2").arg(Addr, Port), err);
  }
  // Success is reported from the event loop even when the system finished at once.
  OpenNotifiers();
  ChangeState(wsConnecting);
  UpdateWriteNotifier();
}

int TWSocket::BindLocal() {
  bool portOk = false;
  const quint16 localPort = ParsePort(LocalPort, &portOk);
  sockaddr_storage local{};
  socklen_t localLen = 0;
  const int err = sockops::ResolveAddress(LocalAddr, portOk ? localPort : 0, ToFamily(SocketFamily), local, localLen);
  // TCP binds only for a given port or address: otherwise connect() picks both, as routing says.
  if (!m_isUdp && !(portOk && localPort != 0) && (err != 0 || sockops::IsWildcard(local))) return 0;
  if (err != 0) return err;
  return ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), localLen) == 0 ? 0 : errno;
}

void TWSocket::Listen() {
  if (m_state != wsClosed) ThrowError(QStringLiteral("Listen: socket not closed"), EISCONN);
  m_isUdp = Proto.compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0;
  bool ok = false;
  const quint16 port = ParsePort(Port, &ok);
  if (!ok) ThrowError(QStringLiteral("Listen: invalid port \"%1\"").arg(Port), EINVAL);
  const QString& bindAddr = Addr.isEmpty() ? LocalAddr : Addr;
  sockaddr_storage local{};
  socklen_t localLen = 0;
  int err = sockops::ResolveAddress(bindAddr, port, ToFamily(SocketFamily), local, localLen);
  if (err != 0) ThrowError(QStringLiteral("Listen: cannot use address \"%1\"").arg(bindAddr), err);
  m_fd = sockops::CreateSocket(ToFamily(SocketFamily), m_isUdp ? SOCK_DGRAM : SOCK_STREAM);
  if (m_fd < 0) ThrowError(QStringLiteral("Listen: cannot create socket"), errno);
  if (m_isUdp) sockops::EnlargeReceiveBuffer(m_fd, kUdpReceiveBuffer);
  if (!m_isUdp) {
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  ChangeState(wsOpened);
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), localLen) != 0) {
    err = errno;
  } else if (!m_isUdp && ::listen(m_fd, ListenBacklog) != 0) {
    err = errno;
  }
  if (err != 0) {
    CloseDescriptor();
    ChangeState(wsClosed);
    ThrowError(QStringLiteral("Listen on port %1").arg(port), err);
  }
  OpenNotifiers();
  ChangeState(wsListening);
}

void TWSocket::AdoptConnected(int fd) {
  m_fd = fd;
  m_isUdp = false;
  m_peerClosed = false;
  if (TimeArrivals) EnableArrivalTimes();
  m_peerAddr = sockops::PeerAddressText(fd);
  OpenNotifiers();
  ChangeState(wsConnected);
}

void TWSocket::EnableArrivalTimes() {
  sockops::EnableArrivalTimes(m_fd);
  m_arrivalsOn = true;
}

void TWSocket::OpenNotifiers() {
  m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
  m_writeNotifier->setEnabled(false);
  connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
}

void TWSocket::CloseDescriptor() {
  // Notifiers may be the sender of the event being handled: disable now, delete later.
  for (QSocketNotifier** n : {&m_readNotifier, &m_writeNotifier}) {
    if (*n) {
      (*n)->setEnabled(false);
      (*n)->disconnect(this);
      (*n)->deleteLater();
      *n = nullptr;
    }
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_departuresOn = m_departureMarked = false;
  m_arrivalsOn = false;
  m_tx.clear();
  m_txOffset = 0;
  m_rxLen = m_rxOffset = 0;
  m_rxPending = false;
  m_closeWhenDrained = false;
  m_dataSentPending = false;
}

void TWSocket::Close() {
  if (m_state == wsClosed && m_fd < 0) return;
  const bool wasConnected = m_state == wsConnected;
  CloseDescriptor();
  ChangeState(wsClosed);
  if (wasConnected && !m_isUdp) AfterClose(0);
}

void TWSocket::Abort() { Close(); }

void TWSocket::CloseDelayed() {
  if (BufferedByteCount() == 0) {
    Close();
    return;
  }
  m_closeWhenDrained = true;
  UpdateWriteNotifier();
}

void TWSocket::AfterClose(quint16 error) {
  if (OnSessionClosed) OnSessionClosed(this, error);
}

QString TWSocket::GetPeerAddr() const {
  if (m_isUdp) return Addr;
  return m_peerAddr;
}

QString TWSocket::GetXPort() const { return QString::number(sockops::LocalPortOf(m_fd)); }

QString TWSocket::GetXAddr() const { return sockops::LocalAddressText(m_fd); }

void TWSocket::OnReadable() {
  if (m_fd < 0) return;
  if (m_state == wsListening && !m_isUdp) {
    AcceptPending();
    return;
  }
  if (m_state == wsConnecting) {
    ConnectFinished();  // a refused connect makes the socket readable too
    return;
  }
  if (m_isUdp)
    ReadUdp();
  else
    ReadTcp();
}

void TWSocket::ReadTcp() {
  // The event comes before its bytes are read: a handler that takes the time and then reads
  // has the copy of these bytes inside its measurement. The end of the stream (or a failure)
  // is noticed by the peek, without raising the event.
  if (m_departuresOn) TakeDepartures();  // waiting departures also make the socket wake us
  char first = 0;
  m_peekedAt = m_arrivalsOn ? sockops::WallClockNow() : timespec{};
  const ssize_t peeked = sockops::ReceiveWithArrivalTime(m_fd, &first, 1, MSG_PEEK, m_arrived);
  const int peekError = peeked < 0 ? errno : 0;  // reported once by the system: kept here
  m_lastArrived = m_readAt = {};
  m_rxLen = m_rxOffset = 0;
  std::weak_ptr<bool> alive = m_alive;
  bool unread = true;
  if (peeked > 0 && OnDataAvailable) {
    m_rxPending = true;
    OnDataAvailable(this, 0);
    if (alive.expired()) return;
    unread = m_rxPending;
  }
  m_arrived = m_lastArrived = m_peekedAt = m_readAt = {};  // belong to this event only
  if (m_fd < 0) return;
  if (peeked > 0) {
    if (unread) ReadOnce();  // what nobody took
  } else if (peeked == 0 || !sockops::IsTransient(peekError)) {
    m_peerClosed = true;
    m_closeError = peekError;
  }
  m_rxLen = m_rxOffset = 0;  // whatever the handler left is dropped
  if (m_peerClosed) {
    CloseDescriptor();
    ChangeState(wsClosed);
    AfterClose(quint16(m_closeError));
  }
}

void TWSocket::ReadOnce() {
  m_rxPending = false;
  if (m_rx.size() < kReadPerEvent) m_rx.resize(kReadPerEvent);
  m_rxData = m_rx.data();
  m_rxLen = m_rxOffset = 0;
  if (m_fd < 0) return;
  // One read of what is there now: no waiting for more to arrive.
  m_readAt = m_arrivalsOn ? sockops::WallClockNow() : timespec{};
  const ssize_t n = sockops::ReceiveWithArrivalTime(m_fd, m_rx.data(), m_rx.size(), 0, m_lastArrived);
  if (n > 0) {
    m_rxLen = size_t(n);
  } else if (n == 0) {
    m_peerClosed = true;
    m_closeError = 0;
  } else if (!sockops::IsTransient(errno)) {
    m_peerClosed = true;
    m_closeError = errno;
  }
}

void TWSocket::ReadUdp() {
  if (m_udpSlots.empty()) {
    m_udpSlots.resize(size_t(kUdpBatch) * kUdpSlot);
    m_udpIov.resize(kUdpBatch);
    m_udpMsgs.resize(kUdpBatch);
    m_udpFrom.resize(kUdpBatch);
  }
  std::weak_ptr<bool> alive = m_alive;
  const int fd = m_fd;
  for (int batch = 0; batch < kUdpBatchesPerWakeup && m_fd == fd; ++batch) {
    for (int i = 0; i < kUdpBatch; ++i) {
      m_udpIov[size_t(i)] = {m_udpSlots.data() + size_t(i) * kUdpSlot, kUdpSlot};
      mmsghdr& m = m_udpMsgs[size_t(i)];
      m = {};
      m.msg_hdr.msg_iov = &m_udpIov[size_t(i)];
      m.msg_hdr.msg_iovlen = 1;
      m.msg_hdr.msg_name = &m_udpFrom[size_t(i)];
      m.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    const int got = ::recvmmsg(m_fd, m_udpMsgs.data(), kUdpBatch, MSG_DONTWAIT, nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // would block, or an ICMP error that belongs to no datagram
    }
    if (got == 0) break;
    // With no handler the batch is dropped as it stands: nothing is counted outside a window.
    for (int i = 0; i < got && m_fd == fd && OnDataAvailable; ++i) {
      m_rxData = m_udpSlots.data() + size_t(i) * kUdpSlot;
      m_rxLen = std::min<size_t>(m_udpMsgs[size_t(i)].msg_len, kUdpSlot);
      m_rxOffset = 0;
      m_rxFrom = &m_udpFrom[size_t(i)];
      OnDataAvailable(this, 0);
      if (alive.expired()) return;
    }
    m_rxLen = m_rxOffset = 0;
    m_rxFrom = nullptr;
    if (got < kUdpBatch) break;
  }
}

void TWSocket::MarkDeparture() {
  m_departed = {};
  // A send left partly queued goes out later in other pieces: its departure is not one time.
  m_departureMarked = m_departuresOn && m_fd >= 0 && BufferedByteCount() == 0;
  if (!m_departureMarked) return;
  m_departureId = m_sentBytes - 1;
}

void TWSocket::TakeDepartures() {
  quint32 id = 0;
  timespec left{};
  while (m_fd >= 0 && sockops::TakeDepartureTime(m_fd, id, left))
    if (m_departureMarked && id == m_departureId) m_departed = left;
}

qint64 TWSocket::RoundTripTicks() const {
  if (!m_departureMarked || !IsSet(m_departed) || !IsSet(m_arrived)) return -1;
  const qint64 ns = (qint64(m_arrived.tv_sec) - qint64(m_departed.tv_sec)) * 1000000000 +
                    (m_arrived.tv_nsec - m_departed.tv_nsec);
  return ns >= 0 ? ns / 100 : -1;
}

void TWSocket::CountSent(ssize_t n) {
  if (m_departuresOn && n > 0) m_sentBytes += quint32(size_t(n));
}

sockops::HostAddress TWSocket::SenderHost() const {
  return m_rxFrom ? sockops::HostOf(*m_rxFrom) : sockops::HostAddress{};
}

quint16 TWSocket::SenderPort() const { return m_rxFrom ? sockops::PortOf(*m_rxFrom) : 0; }

QByteArray TWSocket::ReceiveStrA() {
  const QByteArrayView v = ReceiveView();
  return QByteArray(v.data(), v.size());
}

QByteArrayView TWSocket::ReceiveView() {
  if (m_rxPending) ReadOnce();
  const QByteArrayView v(m_rxData + m_rxOffset, qsizetype(m_rxLen - m_rxOffset));
  m_rxOffset = m_rxLen;
  return v;
}

bool TWSocket::SendOneUnit(const char* data, qsizetype len, int& err) {
  const ssize_t n = m_isUdp ? ::sendto(m_fd, data, size_t(len), MSG_NOSIGNAL,
                                       reinterpret_cast<sockaddr*>(&m_dest), m_destLen)
                            : ::send(m_fd, data, size_t(len), MSG_NOSIGNAL);
  if (n < 0) {
    err = errno;
    return false;
  }
  if (!m_isUdp) CountSent(n);
  err = 0;
  if (!m_isUdp && n < len) {
    // Partial TCP write: the caller queues the rest.
    err = EAGAIN;
    m_txPartial = qsizetype(n);
    return false;
  }
  return true;
}

int TWSocket::Send(const void* data, int len) {
  if (m_fd < 0 || m_state != wsConnected) ThrowError(QStringLiteral("Send: socket not connected"), ENOTCONN);
  if (len <= 0) return 0;
  // Checked before anything goes out: a TCP stream gets a whole record or none of it.
  if (BufferedByteCount() > 0 && BufferedByteCount() + len > kMaxQueuedBytes)
    ThrowError(QStringLiteral("Send: send queue full"), ENOBUFS);
  const char* p = static_cast<const char*>(data);
  if (BufferedByteCount() == 0) {
    int err = 0;
    m_txPartial = 0;
    if (SendOneUnit(p, len, err)) {
      // All of it went out: the loop is woken for "data sent" only when someone waits for it,
      // so that a reply to a small record (a pong) does not wait behind that extra turn.
      if (OnDataSent) {
        m_dataSentPending = true;
        UpdateWriteNotifier();
      }
      return len;
    }
    if (!(sockops::IsTransient(err) || err == ENOBUFS)) ThrowError(QStringLiteral("Send"), err);
    p += m_txPartial;
    len -= int(m_txPartial);
  }
  // Drop what went out before growing: a queue that never drains fully (a peer that reads
  // slowly) would otherwise keep every byte ever sent. Only past half, so copying stays linear.
  if (m_txOffset > 0 && m_txOffset >= m_tx.size() / 2) {
    m_tx.erase(m_tx.begin(), m_tx.begin() + std::ptrdiff_t(m_txOffset));
    m_txOffset = 0;
  }
  m_tx.insert(m_tx.end(), p, p + len);
  m_dataSentPending = true;
  UpdateWriteNotifier();
  return len;
}

int TWSocket::RealSend(const void* data, int len) {
  if (m_fd < 0) {
    errno = ENOTCONN;
    return -1;
  }
  const ssize_t n = ::send(m_fd, data, size_t(len < 0 ? 0 : len), MSG_NOSIGNAL);
  CountSent(n);
  return int(n);
}

void TWSocket::DeleteBufferedData() {
  m_tx.clear();
  m_txOffset = 0;
}

void TWSocket::FlushQueue() {
  while (BufferedByteCount() > 0) {
    const qsizetype left = BufferedByteCount();
    const qsizetype unit = m_isUdp ? std::min<qsizetype>(left, m_bufSize) : left;
    int err = 0;
    m_txPartial = 0;
    if (SendOneUnit(m_tx.data() + m_txOffset, unit, err)) {
      m_txOffset += size_t(unit);
      continue;
    }
    m_txOffset += size_t(m_txPartial);
    if (sockops::IsTransient(err) || err == ENOBUFS) return;
    // A hard error on queued data: drop the queue; a TCP peer that went away is noticed by the reader.
    DeleteBufferedData();
    return;
  }
  DeleteBufferedData();
}

void TWSocket::UpdateWriteNotifier() {
  if (!m_writeNotifier) return;
  const bool want = m_state == wsConnecting || BufferedByteCount() > 0 || m_dataSentPending || m_closeWhenDrained;
  m_writeNotifier->setEnabled(want);
}

void TWSocket::OnWritable() {
  if (m_fd < 0) return;
  if (m_state == wsConnecting) {
    ConnectFinished();
    return;
  }
  FlushQueue();
  if (BufferedByteCount() > 0) return;
  std::weak_ptr<bool> alive = m_alive;
  if (m_closeWhenDrained) {
    Close();
    return;
  }
  if (m_dataSentPending) {
    m_dataSentPending = false;
    UpdateWriteNotifier();
    if (OnDataSent) OnDataSent(this, 0);
    if (alive.expired()) return;
  }
  UpdateWriteNotifier();
}

void TWSocket::ConnectFinished() {
  const int err = sockops::PendingSocketError(m_fd);
  std::weak_ptr<bool> alive = m_alive;
  if (err != 0) {
    CloseDescriptor();
    ChangeState(wsClosed);
    if (alive.expired()) return;
    if (OnSessionConnected) OnSessionConnected(this, quint16(err));
    return;
  }
  m_peerAddr = sockops::PeerAddressText(m_fd);
  // Switched on before anything is written, so that the system's numbers count from 0 here.
  m_departuresOn = TimeDepartures && sockops::EnableDepartureTimes(m_fd);
  m_departureMarked = false;
  m_sentBytes = 0;
  ChangeState(wsConnected);
  if (alive.expired()) return;
  UpdateWriteNotifier();
  if (OnSessionConnected) OnSessionConnected(this, 0);
}
