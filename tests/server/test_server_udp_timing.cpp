// The server's UDP timings on real sockets and the real clock: the upload window, the wait
// before its report, and the download stream. Every bound is a lower one: a loaded machine makes
// the engine later, never earlier.
#include "server_fixture.h"

#include "common/clocks.h"
#include "common/datagram.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <time.h>
#include <vector>

namespace {

constexpr qint64 kTicksPerMs = 10000;

double Ms(qint64 ticks) { return double(ticks) / kTicksPerMs; }

struct StampedDatagram {
  QByteArray bytes;
  timespec arrived{};  // when the system received it, on the wall clock
};

// Every datagram waiting on fd now, with the arrival time the system stamped on it.
void TakeStamped(int fd, std::vector<StampedDatagram>& out) {
  char buf[65536];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  for (;;) {
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) return;
    StampedDatagram d{QByteArray(buf, n), {}};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
        std::memcpy(&d.arrived, CMSG_DATA(c), sizeof d.arrived);
    out.push_back(std::move(d));
  }
}

timespec WallNow() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

bool NotAfter(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

class ServerUdpTiming : public ServerEngineTest {
 protected:
  // A session whose download request of 0 bytes armed the receiver and gave the destination.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSession(/*debug=*/true));
    ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestTCP, 0)));
    ExpectPingPong(control.get());
    udp = BoundUdp(false);
    ASSERT_TRUE(udp.valid()) << strerror(errno);
  }

  RawFd udp;  // the client's UDP socket
};

TEST_F(ServerUdpTiming, UploadIsReportedFromA200MsWindowAtLeast201MsAfterItClosed) {
  // A steady upload sent from the event loop's own thread, so each datagram knows whether the
  // window was already closed when it left: those carry numbers far above the others, and
  // counted into the report they would turn its loss to almost 1.
  constexpr qint32 kAfterClose = 1'000'000;
  QByteArray d = MakeRandomBuffer(kUdpUploadSizeIPv4);
  qint32 sent = 0;
  int sentAfterClose = 0;
  qint64 firstSentAt = 0;
  QTimer sender;
  sender.setTimerType(Qt::PreciseTimer);
  sender.setInterval(2);
  QObject::connect(&sender, &QTimer::timeout, [&] {
    const bool closed = engine->UDPLastBatch == 1 && !engine->UDPTimer->isActive();
    ++sent;
    if (closed) ++sentAfterClose;
    WriteDatagramHeader(d.data(), 1, closed ? kAfterClose + sent : sent);
    if (firstSentAt == 0) firstSentAt = GetTicks();
    EXPECT_TRUE(SendDatagram(udp.get(), false, port, d)) << strerror(errno);
  });
  sender.start();

  const QByteArray rec = RecvExactPumping(control.get(), 32, 10000);
  const qint64 reportAt = GetTicks();
  ASSERT_EQ(rec.size(), 32) << "no report";
  ASSERT_EQ(rec[0], char(msgUDPReport));
  const qint64 closedAt = engine->MeasureEndTicks;
  EXPECT_GE(closedAt - firstSentAt, 199 * kTicksPerMs)
      << "the window closed " << Ms(closedAt - firstSentAt) << " ms after the first datagram left";
  EXPECT_GE(reportAt - closedAt, 200 * kTicksPerMs)
      << "the report came " << Ms(reportAt - closedAt) << " ms after the window closed";

  ASSERT_GT(sentAfterClose, 0) << "nothing was sent while the report waited";
  const double loss = ReadDoubleLE(rec.constData() + 1);
  EXPECT_LT(loss, 0.5) << "datagrams sent after the window closed are in the report";
  // They reached the engine all the same: counted into the batch, only too late for its report.
  EXPECT_TRUE(WaitUntil([&] { return engine->UDPMaxSeq > kAfterClose; }));
  sender.stop();
  EXPECT_EQ(view.log.count(QStringLiteral("UDP Upstream took us ")), 1);
}

TEST_F(ServerUdpTiming, DownloadSendsBurstsOf50BetweenEventsUntil299MsHavePassed) {
  const int one = 1;
  ASSERT_EQ(::setsockopt(udp.get(), SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one), 0) << strerror(errno);
  qint64 doneAt = 0;
  timespec doneWall{};
  view.onAppend = [&](const QString& line) {
    if (doneAt == 0 && line.startsWith(QStringLiteral("Done streaming"))) {
      doneAt = GetTicks();
      doneWall = WallNow();
    }
  };

  std::vector<StampedDatagram> got;
  int readsWhileStreaming = 0;  // reads of ours that found datagrams before the stream ended
  const qint64 askedAt = GetTicks();
  ASSERT_TRUE(SendAllPumping(control.get(), BuildRequestRecord(cmdRequestUDP, LocalPortOf(udp.get()))));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const size_t before = got.size();
        TakeStamped(udp.get(), got);
        if (doneAt == 0 && got.size() > before) ++readsWhileStreaming;
        return doneAt != 0;
      },
      10000))
      << "the stream did not end";
  TakeStamped(udp.get(), got);
  view.onAppend = nullptr;

  EXPECT_GE(doneAt - askedAt, 299 * kTicksPerMs) << "the stream ended " << Ms(doneAt - askedAt) << " ms after it was asked for";
  EXPECT_EQ(view.log.count(QStringLiteral("Done streaming")), 1);
  // Between bursts the engine goes back to the event loop, where this test reads.
  EXPECT_GT(readsWhileStreaming, 0) << "the whole stream went out without a return to the event loop";

  // One filler per burst: the datagrams of a filler are one burst, numbered on from the last.
  std::map<QByteArray, std::vector<qint32>> bursts;
  int late = 0;
  for (const StampedDatagram& s : got) {
    quint8 batch = 0;
    qint32 seq = 0;
    ASSERT_TRUE(ReadDatagramHeader(s.bytes.constData(), s.bytes.size(), batch, seq));
    ASSERT_EQ(batch, 1);
    ASSERT_NE(s.arrived.tv_sec, 0) << "the system gave no arrival time";
    late += !NotAfter(s.arrived, doneWall);
    bursts[s.bytes.mid(5)].push_back(seq);
  }
  EXPECT_EQ(late, 0) << "datagrams came after the stream ended";
  ASSERT_GE(bursts.size(), 2u) << got.size() << " datagrams";
  std::vector<std::pair<qint32, qint32>> ranges;  // first and last number of each burst
  int whole = 0;
  int tooLong = 0;
  for (auto& [filler, seqs] : bursts) {
    std::sort(seqs.begin(), seqs.end());
    whole += seqs.size() == 50;
    tooLong += seqs.size() > 50 || seqs.back() - seqs.front() >= 50;
    ranges.emplace_back(seqs.front(), seqs.back());
  }
  EXPECT_GT(whole, 0) << "no burst of 50 arrived whole, of " << bursts.size();
  EXPECT_EQ(tooLong, 0) << "bursts longer than 50, of " << bursts.size();
  std::sort(ranges.begin(), ranges.end());
  int overlapping = 0;
  for (size_t i = 1; i < ranges.size(); ++i) overlapping += ranges[i].first <= ranges[i - 1].second;
  EXPECT_EQ(overlapping, 0) << "bursts that share numbers";
}

}  // namespace
