/*
 * A scripted server for client tests on loopback, with a TCP listener and a UDP receiver on one
 * claimed port and a UDP sender on the next port. An accept thread makes a Conn for each
 * connection and starts a reader thread for it. Each reader classifies its connection from the
 * first byte, then either answers control records or counts upload blocks. Sends the test asks
 * for, and upload reports, are queued to one worker thread. Shared state is guarded by mu_, the
 * task queue by workMu_, and writes to one connection by its sendMu.
 */
#include "fake_server.h"

#include "common/control_record.h"
#include "common/datagram.h"
#include "net/socket_ops.h"
#include "support/net_helpers.h"
#include "support/receive_stamps.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection stays kUnknown until its reader sees the first bytes; after that the role never
// changes.
enum Role { kUnknown, kControl, kData };

// Waits until fd is readable or 50 ms pass; false when nothing is there.
bool Readable(int fd) {
  // The 50 ms limit lets every loop recheck stopping_ between waits, so joining a thread in the
  // destructor takes about that long at most; a poll error also reads as nothing there.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 50) > 0;
}

}  // namespace

// Held by shared_ptr in conns_, by its reader and by queued tasks; role, closed and firstArrival
// are written under mu_, and sendMu keeps the reader's replies and the worker's sends from
// interleaving.
struct FakeServer::Conn {
  int fd = -1;
  int role = kUnknown;
  bool closed = false;
  std::string peerHost;
  // Zero until the first read, and ControlToDataNs treats zero as no arrival yet.
  timespec firstArrival{};  // of the first bytes read, as the system stamped it
  std::mutex sendMu;
};

FakeServer::FakeServer(bool ipv6) : ipv6_(ipv6) {}

FakeServer::~FakeServer() {
  {
    std::lock_guard<std::mutex> lock(workMu_);
    // Set under workMu_ so the worker's wait predicate cannot miss it.
    stopping_ = true;
  }
  workCv_.notify_all();
  // Joined first so no reader can be added to readers_ after the swap below.
  acceptThread_.Join();
  std::vector<BoundedThread> readers;
  {
    // Shut down before the worker is joined: it may be blocked sending to a client that no
    // longer reads.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
    // Readers are joined outside mu_ because each one takes mu_ as it exits.
    readers.swap(readers_);
  }
  udpThread_.Join();
  workerThread_.Join();
  for (auto& t : readers) t.Join();
  // Descriptors are closed only once every thread that could use them has been joined.
  for (auto& c : conns_) ::close(c->fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (udpFd_ >= 0) ::close(udpFd_);
  if (udpSendFd_ >= 0) ::close(udpSendFd_);
}

bool FakeServer::Start(std::string& error) {
  // Stamping is switched on before anything is bound, and a failure at any step leaves the sockets
  // opened so far for the destructor to close.
  stamps_ = std::make_unique<ReceiveStampsOn>();
  if (!stamps_->On()) {
    error = "receive stamping: " + stamps_->Error();
    return false;
  }
  ports_ = ClaimServerPorts();
  if (!ports_.Valid()) {
    error = ports_.Error();
    return false;
  }
  port_ = ports_.Port();
  const int family = ipv6_ ? AF_INET6 : AF_INET;
  // Binds a new socket of the type to the loopback address and port; -1 with error text.
  const auto bound = [&](int type, int port, const char* what) {
    // The listen backlog of 8 applies only to the stream socket.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    sockaddr_storage ss;
    const socklen_t len = SocketAddress(ipv6_, quint16(port), /*loopback=*/true, ss);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 &&
        (type != SOCK_STREAM || ::listen(fd, 8) == 0))
      return fd;
    error = std::string(what) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  };
  listenFd_ = bound(SOCK_STREAM, port_, "TCP listener");
  if (listenFd_ < 0) return false;
  udpFd_ = bound(SOCK_DGRAM, port_, "UDP receiver");
  if (udpFd_ < 0) return false;
  // Downloads leave from port P + 1, as the real server's do.
  udpSendFd_ = bound(SOCK_DGRAM, port_ + 1, "UDP sender");
  if (udpSendFd_ < 0) return false;
  // Threads start only after all three sockets are bound.
  acceptThread_ = BoundedThread([this] { AcceptLoop(); });
  udpThread_ = BoundedThread([this] { UdpLoop(); });
  workerThread_ = BoundedThread([this] { WorkerLoop(); });
  return true;
}

void FakeServer::SetVersionReply(const QByteArray& record) {
  std::lock_guard<std::mutex> lock(mu_);
  versionReply_ = record;
}
void FakeServer::SetBusy(bool busy) {
  std::lock_guard<std::mutex> lock(mu_);
  busy_ = busy;
}
void FakeServer::SetTcpReportRate(std::optional<double> mbps) {
  std::lock_guard<std::mutex> lock(mu_);
  tcpReportRate_ = mbps;
}
void FakeServer::SetServeDownloads(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  serveDownloads_ = on;
}
void FakeServer::SetAnswerPings(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  answerPings_ = on;
}

std::vector<QByteArray> FakeServer::Records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

std::vector<QByteArray> FakeServer::RecordsBeforeUpload(int n) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (n < 1 || size_t(n) > recordsAtUpload_.size()) return {};
  // recordsAtUpload_[n - 1] is how many records had arrived when upload n finished, so n = 2 gives
  // every record of the first cycle; n < 1 or n beyond the completed uploads gives an empty list.
  return {records_.begin(), records_.begin() + std::ptrdiff_t(recordsAtUpload_[size_t(n - 1)])};
}

int FakeServer::CountRecords(quint8 code) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  // Records are matched by their first byte, the command code.
  for (const QByteArray& r : records_) n += quint8(r.at(0)) == code;
  return n;
}

std::optional<QByteArray> FakeServer::LastRecord(quint8 code) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it)
    if (quint8(it->at(0)) == code) return *it;
  return std::nullopt;
}

std::optional<FakeDatagram> FakeServer::FirstUdpDatagram() const {
  std::lock_guard<std::mutex> lock(mu_);
  return firstUdp_;
}

std::shared_ptr<FakeServer::Conn> FakeServer::Newest(int role) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
    if ((*it)->role == role && !(*it)->closed) return *it;
  return nullptr;
}

// Unlike Newest, this includes closed connections, so peer hosts and arrival times stay readable
// after a close.
std::shared_ptr<FakeServer::Conn> FakeServer::NewestEver(int role) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
    if ((*it)->role == role) return *it;
  return nullptr;
}

std::string FakeServer::ControlPeerHost() const {
  const auto c = NewestEver(kControl);
  return c ? c->peerHost : std::string();
}

std::string FakeServer::DataPeerHost() const {
  const auto c = NewestEver(kData);
  return c ? c->peerHost : std::string();
}

std::vector<std::string> FakeServer::UdpSenderHosts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return udpSenderHosts_;
}

std::optional<qint64> FakeServer::ControlToDataNs() const {
  // Both lookups take mu_ themselves, so they run before the lock is taken here.
  const auto control = NewestEver(kControl);
  const auto data = NewestEver(kData);
  std::lock_guard<std::mutex> lock(mu_);
  if (!control || !data) return std::nullopt;
  const timespec& from = control->firstArrival;
  const timespec& to = data->firstArrival;
  if ((from.tv_sec == 0 && from.tv_nsec == 0) || (to.tv_sec == 0 && to.tv_nsec == 0)) return std::nullopt;
  // A control arrival at 10.9 s and a data arrival at 11.1 s give 1 × 10^9 − 800,000,000 =
  // 200,000,000 ns.
  return (qint64(to.tv_sec) - qint64(from.tv_sec)) * 1000000000 + (to.tv_nsec - from.tv_nsec);
}

bool FakeServer::SendAll(Conn& conn, const char* p, size_t n) {
  std::lock_guard<std::mutex> lock(conn.sendMu);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; partial writes
    // are resumed, and an error or a zero write returns false.
    const ssize_t w = ::send(conn.fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void FakeServer::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(workMu_);
    work_.push_back(std::move(task));
  }
  // Notified outside the lock so the woken worker does not block on workMu_ straight away.
  workCv_.notify_one();
}

void FakeServer::SendControl(const QByteArray& bytes) {
  Post([this, bytes] {
    // The connection is chosen when the task runs, not when it is posted; with no open control
    // connection the bytes are dropped.
    if (auto c = Newest(kControl)) SendAll(*c, bytes.constData(), size_t(bytes.size()));
  });
}

void FakeServer::SendData(const QByteArray& bytes) {
  Post([this, bytes] {
    if (auto c = Newest(kData)) SendAll(*c, bytes.constData(), size_t(bytes.size()));
  });
}

void FakeServer::SendDatagrams(int toPort, const std::vector<FakeDatagram>& datagrams, DatagramSource from) {
  Post([this, toPort, datagrams, from] {
    // kSenderPort uses the shared socket bound to P + 1; otherwise a fresh unbound socket lets the
    // system pick the source port, and it is closed after the burst.
    const int fd = from == DatagramSource::kSenderPort
                       ? udpSendFd_
                       : ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage to;
    const socklen_t len = SocketAddress(ipv6_, quint16(toPort), /*loopback=*/true, to);
    for (const FakeDatagram& d : datagrams) {
      QByteArray buf(d.size, 'z');
      // Datagrams shorter than the header are sent as filler only, so a test can send ones the
      // client must ignore.
      if (d.size >= kDatagramHeaderSize) WriteDatagramHeader(buf.data(), d.batch, d.seq);
      ::sendto(fd, buf.constData(), size_t(buf.size()), 0, reinterpret_cast<sockaddr*>(&to), len);
    }
    if (fd != udpSendFd_) ::close(fd);
  });
}

void FakeServer::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(workMu_);
      workCv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      // Stopping returns at once, leaving any queued tasks unrun.
      if (stopping_) return;
      task = std::move(work_.front());
      work_.pop_front();
    }
    // Tasks run outside workMu_, so Post can be called while one is running.
    task();
  }
}

void FakeServer::AcceptLoop() {
  while (!stopping_) {
    if (!Readable(listenFd_)) continue;
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    if (fd < 0) continue;
    sockops::EnableArrivalTimes(fd);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->peerHost = HostText(peer);
    std::lock_guard<std::mutex> lock(mu_);
    // The connection is stored and its reader started under one lock, so the destructor's swap
    // sees both or neither.
    conns_.push_back(conn);
    readers_.emplace_back([this, conn] { ReadLoop(conn); });
  }
}

void FakeServer::ReadLoop(std::shared_ptr<Conn> conn) {
  // Kept per connection so records split across reads are joined up.
  RecordAssembler records;
  QByteArray rec;
  std::vector<char> buf(256 * 1024);
  while (!stopping_) {
    if (!Readable(conn->fd)) continue;
    timespec arrived{};
    const ssize_t n = sockops::ReceiveWithArrivalTime(conn->fd, buf.data(), buf.size(), 0, arrived);
    if (n < 0 && sockops::IsTransient(errno)) continue;
    // A zero read, meaning the peer closed, or any non-transient error ends the reader.
    if (n <= 0) break;
    const char* p = buf.data();
    size_t left = size_t(n);
    if (conn->role == kUnknown) {
      // The data connection announces itself with 0xFF; anything else is a control connection.
      std::lock_guard<std::mutex> lock(mu_);
      conn->firstArrival = arrived;
      // The data block state is shared by all data connections and reset when a new one appears,
      // so a half-read block from an older connection is dropped.
      if (quint8(p[0]) == 0xFF) {
        conn->role = kData;
        ++p;
        --left;
        ++dataConnections_;
        header_.clear();
        blockSize_ = blockReceived_ = 0;
      } else {
        conn->role = kControl;
        ++controlConnections_;
      }
    }
    if (conn->role == kData) {
      OnDataBytes(p, left);
      continue;
    }
    records.Append(p, qsizetype(left));
    while (records.TakeRecord(rec)) OnControlRecord(conn, rec);
    // Set after a busy reply, which stops the handling of any further records on this connection.
    if (conn->closed) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // The busy path has already shut the socket down, so it is not shut down twice.
  if (!conn->closed) ::shutdown(conn->fd, SHUT_RDWR);
  conn->closed = true;
}

void FakeServer::OnControlRecord(const std::shared_ptr<Conn>& conn, const QByteArray& rec) {
  QByteArray reply;
  bool close = false;
  std::optional<qint32> download;
  {
    // The record is stored and the reply chosen under mu_, but sent after the lock is released so
    // a blocked send does not hold mu_.
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(rec);
    switch (quint8(rec.at(0))) {
      case cmdSetQoS:
        if (busy_) {
          reply = BuildBusyRecord();
          close = true;
        } else {
          // An empty version reply sends nothing, which lets a test script the reply itself.
          reply = versionReply_;
        }
        break;
      case cmdPing:
        if (answerPings_) reply = BuildPongRecord();
        break;
      case cmdRequestTCP:
        if (serveDownloads_) download = ParseRecordNumber(rec.constData());
        break;
      default:
        break;
    }
  }
  if (!reply.isEmpty()) SendAll(*conn, reply.constData(), size_t(reply.size()));
  if (close) {
    std::lock_guard<std::mutex> lock(mu_);
    ::shutdown(conn->fd, SHUT_RDWR);
    conn->closed = true;
  }
  // The download goes through the worker to the newest open data connection; a size of zero or
  // less sends nothing.
  if (download && *download > 0) SendData(QByteArray(*download, 'd'));
}

// Each upload block starts with a 4-byte little-endian size that counts the header too: for
// 1,500,000, 4 header bytes and 1,499,996 more complete it with blockReceived_ = 1,500,000.
void FakeServer::OnDataBytes(const char* p, size_t n) {
  while (n > 0) {
    if (header_.size() < 4) {
      const size_t take = std::min(n, size_t(4 - header_.size()));
      header_.append(p, qsizetype(take));
      p += take;
      n -= take;
      blockReceived_ += qint64(take);
      if (header_.size() == 4) blockSize_ = ReadInt32LE(header_.constData());
      continue;
    }
    const size_t take = std::min(n, size_t(std::max<qint64>(blockSize_ - blockReceived_, 0)));
    p += take;
    n -= take;
    blockReceived_ += qint64(take);
    if (blockReceived_ >= blockSize_) {
      lastUploadSize_ = blockReceived_;
      header_.clear();
      blockSize_ = blockReceived_ = 0;
      std::optional<double> rate;
      {
        std::lock_guard<std::mutex> lock(mu_);
        rate = tcpReportRate_;
        // The snapshot that RecordsBeforeUpload reads.
        recordsAtUpload_.push_back(records_.size());
      }
      ++uploadsCompleted_;
      // With no rate set, no report is sent, so the client waits for one that never comes.
      if (rate) SendControl(BuildTCPReportRecord(*rate));
    }
  }
}

void FakeServer::UdpLoop() {
  std::vector<char> buf(65536);
  while (!stopping_) {
    if (!Readable(udpFd_)) continue;
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(udpFd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    FakeDatagram d{};
    // Datagrams that fail the header check are neither counted nor have their sender recorded.
    if (n < 0 || !ReadDatagramHeader(buf.data(), n, d.batch, d.seq)) continue;
    d.size = int(n);
    const std::string host = HostText(from);
    std::lock_guard<std::mutex> lock(mu_);
    // Each sender host is kept once, in the order it first appeared.
    if (std::find(udpSenderHosts_.begin(), udpSenderHosts_.end(), host) == udpSenderHosts_.end())
      udpSenderHosts_.push_back(host);
    if (!firstUdp_) firstUdp_ = d;
    ++udpDatagrams_;  // counted once kept: a test that sees the count can read the first one
  }
}
