#include "net/send_all.h"
#include "support/connected_pair.h"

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
    while (got < kLength) {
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

TEST(SendAllBlocking, ZeroLengthSendsNothing) {
  ConnectedPair pair;
  EXPECT_EQ(SendAllBlocking(pair.sender, "", 0), 0);
  EXPECT_EQ(SendAllBlocking(pair.sender, "", -5), 0);
}

}  // namespace
