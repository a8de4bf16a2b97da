// What a peer can do to the socket layer: connect faster than it is refused, stop reading, or
// read slowly for a long time. The event loop keeps turning and memory stays bounded.
#include "net/wsocket.h"
#include "net/wsocket_server.h"
#include "support/net_helpers.h"
#include "support/resident_bytes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A blocking TCP connection to 127.0.0.1:port; -1 on failure (errno kept).
int ConnectLoopback(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage a;
  const socklen_t len = SocketAddress(/*ipv6=*/false, port, /*loopback=*/true, a);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::unique_ptr<TWSocketServer> LoopbackListener(int maxClients) {
  auto s = std::make_unique<TWSocketServer>();
  s->Addr = "127.0.0.1";
  s->Port = "0";
  s->MaxClients = maxClients;
  s->ListenBacklog = 15;
  s->BannerTooBusy = QByteArray(1, '\x08') + QByteArray(31, '\0');
  s->Listen();
  return s;
}

// One accepted connection whose peer is a plain descriptor the test controls.
struct AcceptedPair {
  std::unique_ptr<TWSocketServer> listener = LoopbackListener(0);
  TWSocketClient* accepted = nullptr;
  int peer = -1;

  AcceptedPair() {
    listener->OnClientConnect = [this](TWSocketServer*, TWSocketClient* c, quint16) { accepted = c; };
    peer = ConnectLoopback(quint16(listener->GetXPort().toUInt()));
    WaitUntil([this] { return accepted != nullptr; });
  }
  ~AcceptedPair() {
    if (peer >= 0) ::close(peer);
  }
};

TEST(SocketLayerReview, ConnectionsArrivingWhileAcceptingDoNotHoldTheEventLoop) {
  auto server = LoopbackListener(2);
  const quint16 port = quint16(server->GetXPort().toUInt());
  constexpr int kConnections = 300;
  std::vector<int> peers;
  int run = 0;  // accepts since the event loop last turned
  int longestRun = 0;
  server->OnClientConnect = [&](TWSocketServer* s, TWSocketClient* c, quint16) {
    c->LineEnd.clear();
    if (++run == 1) {
      // Runs once the event loop gets control back.
      QMetaObject::invokeMethod(s, [&] { run = 0; }, Qt::QueuedConnection);
    }
    longestRun = std::max(longestRun, run);
    // Every accepted connection brings the next one, as a flooding peer would.
    if (int(peers.size()) < kConnections) {
      const int fd = ConnectLoopback(port);
      if (fd >= 0) peers.push_back(fd);
    }
  };
  const int first = ConnectLoopback(port);
  ASSERT_GE(first, 0) << strerror(errno);
  peers.push_back(first);
  EXPECT_TRUE(WaitUntil([&] { return int(peers.size()) == kConnections && server->ClientCount() <= 2; }, 20000))
      << peers.size() << " connections, " << server->ClientCount() << " counted";
  EXPECT_LT(longestRun, kConnections / 2) << "one wakeup accepted " << longestRun << " connections";
  for (int fd : peers) ::close(fd);
}

TEST(SocketLayerReview, SendQueueToAPeerThatNeverReadsIsBounded) {
  AcceptedPair pair;
  ASSERT_GE(pair.peer, 0) << strerror(errno);
  ASSERT_NE(pair.accepted, nullptr);
  const QByteArray record(32, '\x07');
  int refusedError = 0;
  qsizetype queuedBefore = -1;
  // The peer reads nothing: the kernel buffers fill, then the queue.
  for (qint64 offered = 0; offered < 8 * TWSocket::kMaxQueuedBytes && refusedError == 0; offered += record.size()) {
    queuedBefore = pair.accepted->BufferedByteCount();
    try {
      pair.accepted->SendStr(record);
    } catch (const ESocketException& e) {
      refusedError = e.ErrorCode();
    }
  }
  EXPECT_EQ(refusedError, ENOBUFS);
  EXPECT_LE(pair.accepted->BufferedByteCount(), TWSocket::kMaxQueuedBytes);
  EXPECT_EQ(pair.accepted->BufferedByteCount(), queuedBefore) << "a refused record was queued in part";
}

TEST(SocketLayerReview, QueueThatNeverDrainsFullyKeepsOnlyWhatIsUnsent) {
  AcceptedPair pair;
  ASSERT_GE(pair.peer, 0) << strerror(errno);
  ASSERT_NE(pair.accepted, nullptr);
  // Buffers far smaller than the queue: no writable event empties the queue at once.
  const int small = 64 * 1024;
  ::setsockopt(pair.accepted->HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  constexpr qint64 kTotal = 128LL * 1024 * 1024;
  std::atomic<qint64> received{0};
  std::atomic<bool> stop{false};
  const int peer = pair.peer;
  std::thread reader([&] {
    std::vector<char> buf(256 * 1024);
    while (received < kTotal && !stop) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      received += n;
    }
  });

  const QByteArray chunk(256 * 1024, 'q');
  const qint64 idle = ResidentBytes();
  ASSERT_GT(idle, 0) << "cannot read /proc/self/statm";
  qint64 peak = idle;
  qint64 offered = 0;
  bool drainedFully = false;
  pair.accepted->OnDataSent = [&](TWSocket*, quint16) { drainedFully = drainedFully || offered < kTotal; };
  // One pass of the event loop per top-up: at most one writable event between two checks.
  QDeadlineTimer deadline(60000);
  while (received < kTotal && !deadline.hasExpired()) {
    // Kept topped up, so the queue is never empty while the stream runs.
    while (offered < kTotal && pair.accepted->BufferedByteCount() < 2 * 1024 * 1024) {
      pair.accepted->SendStr(chunk);
      offered += chunk.size();
    }
    QCoreApplication::processEvents();
    peak = std::max(peak, ResidentBytes());
    ::usleep(50);
  }
  const bool done = received == kTotal;
  stop = true;
  reader.join();
  ASSERT_TRUE(done) << received << " of " << kTotal << " bytes arrived";
  EXPECT_FALSE(drainedFully) << "the queue ran empty: the test did not exercise a queue in use";
  EXPECT_LT(peak - idle, 48LL * 1024 * 1024) << "resident set grew by " << (peak - idle) << " bytes";
}

}  // namespace
