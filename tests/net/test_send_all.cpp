#include "net/send_all.h"
#include "support/connected_pair.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>
#include <sys/socket.h>

namespace {

TEST(SendAllBlocking, SlowReaderReceivesEveryByte) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0);
  const int fd = pair.peer;
  std::atomic<qint64> got{0};
  constexpr int kLength = 12'000'000;  // more than the socket buffers hold: the writer must wait
  std::thread reader([fd, &got] {
    std::vector<char> buf(64 * 1024);
    const QDeadlineTimer bound(60000);  // a send that stops short leaves nothing to wait for
    while (got < kLength && !bound.hasExpired()) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n > 0) {
        got += n;
        ::usleep(300);  // a slow reader
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      } else {
        ::usleep(500);  // the descriptor is non-blocking: the slow reader polls
      }
    }
  });
  const QByteArray block(kLength, 'b');
  const qint64 sent = SendAllBlocking(pair.sender, block.constData(), kLength);
  reader.join();
  EXPECT_EQ(sent, kLength);
  EXPECT_EQ(got.load(), kLength);
}

TEST(SendAllBlocking, StopsQuietlyWhenThePeerHasClosed) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0);
  ::close(pair.peer);
  pair.peer = -1;
  const QByteArray block(8'000'000, 'c');
  qint64 sent = 0;
  ASSERT_NO_THROW(sent = SendAllBlocking(pair.sender, block.constData(), int(block.size()), 2000));
  EXPECT_LT(sent, block.size());
  errno = EPIPE;
  EXPECT_EQ(GetSocketErrorCode(), ECONNRESET);  // a broken pipe reads as a reset
}

TEST(SendAllBlocking, GivesUpWhenNothingIsAcceptedForTheStallLimit) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0);
  pair.ShrinkBuffers();
  const QByteArray block(4'000'000, 'd');  // far more than both buffers hold; nobody reads
  const qint64 sent = SendAllBlocking(pair.sender, block.constData(), int(block.size()), 200);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, block.size());
}

// A reader that takes nothing while the system keeps growing the send buffer: bytes accepted
// into the grown buffer are no sign of the peer, so the stall limit still ends the send. (The
// helper grows the buffer the way the system's own tuning does, one step at a time.)
TEST(SendAllBlocking, AGrowingSendBufferIsNoProgress) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0);
  pair.ShrinkBuffers();
  const int fd = pair.sender.HSocket();
  std::atomic<bool> done{false};
  std::atomic<int> steps{0};
  constexpr int kSteps = 40;  // 40 steps of 250 ms: 10 s of growth, ten times the stall limit
  std::thread grower([&] {
    int size = 4096;
    for (int i = 0; i < kSteps && !done; ++i) {
      ::usleep(250 * 1000);
      size += 64 * 1024;  // 40 steps stay below the system's ceiling for the buffer
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      ++steps;
    }
  });
  const QByteArray block(64'000'000, 'g');  // more than the grown buffer ever holds
  const qint64 sent = SendAllBlocking(pair.sender, block.constData(), int(block.size()), 1000);
  const int stepsAtReturn = steps;
  done = true;
  grower.join();
  EXPECT_LT(sent, block.size());
  EXPECT_LT(stepsAtReturn, kSteps) << "the send lasted as long as the buffer kept growing";
}

TEST(SendAllBlocking, EndsAtOnceWhenAskedTo) {
  ConnectedPair pair;
  ASSERT_GE(pair.peer, 0);
  pair.ShrinkBuffers();
  int abortPipe[2];
  ASSERT_EQ(::pipe(abortPipe), 0);
  // A reader that trickles, 4 KiB every 10 ms until the send returns: no stall limit ends the
  // send, and the block would take seconds. The request to end comes once bytes flow.
  const int fd = pair.peer;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buffer[4096];
    qint64 got = 0;
    bool asked = false;
    for (int i = 0; i < 6000 && !stop; ++i) {
      ::usleep(10 * 1000);
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got += n;
      if (!asked && got > 0) asked = ::write(abortPipe[1], "x", 1) == 1;
    }
  });
  const QByteArray block(1'000'000, 'e');
  const qint64 sent = SendAllBlocking(pair.sender, block.constData(), int(block.size()), 60000, abortPipe[0]);
  stop = true;
  reader.join();
  EXPECT_LT(sent, block.size()) << "the send went on to the end of the block";
  char byte = 0;
  EXPECT_EQ(::read(abortPipe[0], &byte, 1), 1) << "the request was consumed";
  ::close(abortPipe[0]);
  ::close(abortPipe[1]);
}

TEST(SendAllBlocking, ZeroLengthSendsNothing) {
  ConnectedPair pair;
  EXPECT_EQ(SendAllBlocking(pair.sender, "", 0), 0);
  EXPECT_EQ(SendAllBlocking(pair.sender, "", -5), 0);
}

}  // namespace
