// The receive path as a measurement sees it: a TCP event comes before its bytes are read (so a
// clock taken first covers the copy of them), and a UDP socket holds a burst far larger than the
// system's default receive buffer until the event loop gets to it.
#include "common/clocks.h"
#include "net/wsocket.h"
#include "support/connected_pair.h"
#include "support/net_helpers.h"
#include "support/receive_stamps.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <optional>
#include <poll.h>
#include <vector>

namespace {

// Writes all of data on a (possibly non-blocking) descriptor.
bool WriteAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
  }
  return true;
}

TEST(ReadPath, TcpEventComesBeforeItsBytesAreReadAndItsReadTakesWhatIsThereThen) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0) << "no connection";
  const int fd = pair.sender.HSocket();

  // All of the first write waits in the system before the event loop runs.
  ASSERT_TRUE(WriteAll(pair.peer, QByteArray(40000, 'a')));
  ASSERT_TRUE(WaitQueued(fd, 40000));

  struct Event {
    int queuedAtEvent;  // still in the system when the handler started
    qsizetype read;     // what the handler's read then took
    int queuedAfter;
  };
  std::vector<Event> events;
  bool closed = false;
  pair.sender.OnSessionClosed = [&](TWSocket*, quint16) { closed = true; };
  pair.sender.OnDataAvailable = [&](TWSocket* s, quint16) {
    const int queued = QueuedOn(fd);
    if (events.empty()) {
      // More arrives between the event and the read: the one read takes it too.
      EXPECT_TRUE(WriteAll(pair.peer, QByteArray(7, 'b')));
      EXPECT_TRUE(WaitQueued(fd, queued + 7));
    }
    const qsizetype read = s->ReceiveView().size();
    events.push_back({queued, read, QueuedOn(fd)});
  };
  ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].queuedAtEvent, 40000);
  EXPECT_EQ(events[0].read, 40007);
  EXPECT_EQ(events[0].queuedAfter, 0);

  // The end of the stream raises no event of its own.
  ::shutdown(pair.peer, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return closed; }));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(pair.sender.State(), wsClosed);
}

TEST(ReadPath, StampsOfOneArrivalAreConvertedWithOneClockReading) {
  // Bytes of one write arrive as one piece: the first bytes, the last bytes and the whole chunk
  // of such an event were stamped at one instant, so they must get the same ticks, to the tick.
  // Each conversion reading the clock afresh would set them apart by the time between readings,
  // in a good share of the events; nothing downstream would notice, since a duration <= 0 counts
  // as 0.1 ms.
  // Now and then the system hands bytes on without a stamp although stamping is on (seen once
  // in about 4,000 events beside a loaded suite; it may copy queued bytes into new buffers when
  // memory is short, which leaves the stamp behind). Such bytes are timed from the clock by
  // design, so they are no case of this test: it goes on until kStamped events carried one.
  ReceiveStampsOn stamps;
  ASSERT_TRUE(stamps.On()) << stamps.Error();
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0) << "no connection";
  constexpr int kStamped = 400;
  constexpr int kMostEvents = 4000;
  int events = 0;
  int stamped = 0;
  int apart = 0;
  int merged = 0;
  std::string firstApart;
  pair.sender.OnDataAvailable = [&](TWSocket* s, quint16) {
    ++events;
    char first = 0;
    timespec arrived{};
    const bool hasStamp = sockops::ReceiveWithArrivalTime(s->HSocket(), &first, 1, MSG_PEEK, arrived) == 1 &&
                          (arrived.tv_sec != 0 || arrived.tv_nsec != 0);
    if (s->ReceiveView().size() != 16) {
      ++merged;
      return;
    }
    if (!hasStamp) return;
    ++stamped;
    const qint64 now = GetTicks();
    const TWSocket::ArrivalTimes at = s->ArrivalTicks(now);
    if (at.Last == at.First && at.Whole == at.First) return;
    if (apart++ == 0)
      firstApart = "first " + std::to_string(at.First) + ", last " + std::to_string(at.Last) + ", whole " +
                   std::to_string(at.Whole);
  };
  for (int i = 0; stamped < kStamped && i < kMostEvents; ++i) {
    // The next write only once the last one was read, so every event holds one arrival.
    ASSERT_EQ(::send(pair.peer, "0123456789abcdef", 16, MSG_NOSIGNAL), 16) << strerror(errno);
    ASSERT_TRUE(WaitUntil([&] { return events == i + 1; }));
  }
  ASSERT_EQ(merged, 0) << "an event held more or less than one write";
  ASSERT_EQ(stamped, kStamped) << "only " << stamped << " of " << events << " events carried the system's stamp";
  EXPECT_EQ(apart, 0) << "of " << stamped << " stamped events; the first: " << firstApart;
}

TEST(ReadPath, BytesTheSystemDidNotStampAreTimedFromBeforeTheirReadsNeverAfter) {
  // Bytes that came before the system's stamping was on carry no stamp. Their times come from
  // the clock right before the peek and the read: a reading after the read would start a
  // measurement late, with bytes in it that were there before it started.
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0) << "no connection";
  const int fd = pair.sender.HSocket();
  const int off = 0;  // the socket asked, but its reads carry no stamp: as before the switch
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &off, sizeof off), 0) << strerror(errno);
  ASSERT_TRUE(WriteAll(pair.peer, QByteArray(1000, 'a')));
  ASSERT_TRUE(WaitQueued(fd, 1000));

  qint64 atEvent = 0;
  qint64 afterRead = 0;
  std::optional<TWSocket::ArrivalTimes> at;
  pair.sender.OnDataAvailable = [&](TWSocket* s, quint16) {
    atEvent = GetTicks();
    EXPECT_EQ(s->ReceiveView().size(), 1000);
    afterRead = GetTicks();
    // A clear margin after the read, so that a time taken after it cannot pass for one before.
    while (GetTicks() < afterRead + 10000) {
    }
    at = s->ArrivalTicks(GetTicks());
  };
  ASSERT_TRUE(WaitUntil([&] { return at.has_value(); }));
  // One tick of slack: an age is cut to whole ticks.
  EXPECT_LE(at->First, atEvent + 1) << at->First - atEvent << " ticks after the event began";
  EXPECT_LE(at->Last, afterRead + 1) << at->Last - afterRead << " ticks after the read";
  EXPECT_LE(at->Whole, afterRead + 1) << at->Whole - afterRead << " ticks after the read";
  EXPECT_LE(at->First, at->Whole);
}

TEST(ReadPath, ResetByThePeerClosesWithItsError) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0) << "no connection";
  int closeError = -1;
  pair.sender.OnSessionClosed = [&](TWSocket*, quint16 e) { closeError = e; };
  pair.sender.OnDataAvailable = [](TWSocket* s, quint16) { s->ReceiveView(); };
  const linger abort{1, 0};  // close with a reset
  ASSERT_EQ(::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  ::close(pair.peer);
  pair.peer = -1;
  ASSERT_TRUE(WaitUntil([&] { return closeError != -1; }));
  EXPECT_EQ(closeError, ECONNRESET);
  EXPECT_EQ(pair.sender.State(), wsClosed);
}

// True when this process may get a receive buffer of `bytes` (forced as root, or within the cap).
bool MayReceiveBuffer(long bytes) {
  if (::geteuid() == 0) return true;
  QFile f(QStringLiteral("/proc/sys/net/core/rmem_max"));
  return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toLong() >= bytes;
}

TEST(ReadPath, UdpBurstFarAboveTheDefaultBufferIsKeptAndDeliveredDatagramByDatagram) {
  // 1,500 datagrams of 1,300 bytes take about 3.5 MB of the system's buffer, some fifteen times
  // its default of 208 KiB: without a larger buffer most of the burst is dropped before the
  // event loop runs.
  constexpr int kCount = 1500;
  constexpr int kSize = 1300;
  if (!MayReceiveBuffer(4L * 1024 * 1024))
    GTEST_SKIP() << "the system caps receive buffers below 4 MiB here (net.core.rmem_max); run as root";

  TWSocket receiver;
  receiver.Proto = "udp";
  receiver.Addr = "127.0.0.1";
  receiver.Port = "0";
  receiver.Listen();
  std::vector<int> seen(kCount + 1, 0);
  int wrongSize = 0;
  int total = 0;
  receiver.OnDataAvailable = [&](TWSocket* s, quint16) {
    const QByteArrayView d = s->ReceiveView();
    ++total;
    if (d.size() != kSize) {
      ++wrongSize;
      return;
    }
    int index = 0;
    std::memcpy(&index, d.data(), sizeof index);
    if (index >= 1 && index <= kCount) ++seen[size_t(index)];
  };

  const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(out, 0);
  sockaddr_storage to;
  const socklen_t toLen = SocketAddress(false, receiver.GetXPort().toUShort(), true, to);
  QByteArray datagram(kSize, 'd');
  for (int i = 1; i <= kCount; ++i) {
    std::memcpy(datagram.data(), &i, sizeof i);
    ASSERT_EQ(::sendto(out, datagram.constData(), kSize, 0, reinterpret_cast<sockaddr*>(&to), toLen), kSize);
  }
  ::close(out);

  ASSERT_TRUE(WaitUntil([&] { return total >= kCount; }, 10000)) << total << " of " << kCount << " arrived";
  EXPECT_EQ(total, kCount);
  EXPECT_EQ(wrongSize, 0);
  int once = 0;
  for (int i = 1; i <= kCount; ++i) once += seen[size_t(i)] == 1;
  EXPECT_EQ(once, kCount) << "every datagram exactly once";
}

TEST(ReadPath, UdpDatagramsWithoutAHandlerAreDrainedAndNotDeliveredLater) {
  TWSocket receiver;
  receiver.Proto = "udp";
  receiver.Addr = "127.0.0.1";
  receiver.Port = "0";
  receiver.Listen();
  const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(out, 0);
  sockaddr_storage to;
  const socklen_t toLen = SocketAddress(false, receiver.GetXPort().toUShort(), true, to);
  const auto send = [&](char tag, int n) {
    for (int i = 0; i < n; ++i) ::sendto(out, &tag, 1, 0, reinterpret_cast<sockaddr*>(&to), toLen);
  };
  send('x', 200);  // more than one batch, nobody listening
  ASSERT_TRUE(WaitTakenOff(receiver.HSocket()));
  QByteArray got;
  receiver.OnDataAvailable = [&](TWSocket* s, quint16) { got += s->ReceiveStrA(); };
  send('y', 3);
  ASSERT_TRUE(WaitUntil([&] { return got.size() >= 3; }));
  ::close(out);
  EXPECT_EQ(got, "yyy");
}

}  // namespace
