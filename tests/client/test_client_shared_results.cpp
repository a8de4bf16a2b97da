// The shared results block as another process sees it.
#include "client_test_support.h"

#include "common/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The POSIX shared-memory name the child opens. TearDown unlinks it after each test, so a block
// left by one test is never seen by the next.
constexpr const char* kPosixName = "/VLKR_LP_PROB";

// What the child reported: whether the mapping succeeded, the errno of a failed shm_open, and the
// block's bytes, which stay zero when nothing was mapped.
struct ReaderResult {
  bool opened = false;
  int error = 0;
  TClientResultsBytes bytes{};
};

// Maps the block read-only in a child process and hands its 148 bytes back through a pipe.
ReaderResult ReadInChild() {
  ReaderResult result;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The reply is one flag byte, then an int errno, then the block, all sent in one write so the
    // parent reads a fixed length. A failed mmap leaves both the flag and errno at zero.
    unsigned char reply[1 + sizeof(int) + kClientResultsSize] = {};
    const int fd = ::shm_open(kPosixName, O_RDONLY, 0);
    if (fd < 0) {
      const int err = errno;
      std::memcpy(reply + 1, &err, sizeof err);
    } else {
      void* p = ::mmap(nullptr, kClientResultsSize, PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        reply[0] = 1;
        std::memcpy(reply + 1 + sizeof(int), p, kClientResultsSize);
      }
    }
    // The child ends with _exit, which skips atexit handlers and stdio flushing, so the forked
    // copy of the test process tears nothing down.
    const ssize_t w = ::write(fds[1], reply, sizeof reply);
    ::_exit(w == ssize_t(sizeof reply) ? 0 : 1);
  }
  ::close(fds[1]);
  unsigned char reply[1 + sizeof(int) + kClientResultsSize];
  size_t got = 0;
  // Reads until the whole reply has arrived. End of file or an error stops the loop early, and the
  // size check below then reports the shortfall.
  while (got < sizeof reply) {
    const ssize_t n = ::read(fds[0], reply + got, sizeof reply - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(got, sizeof reply) << "the reader process did not answer";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  result.opened = reply[0] == 1;
  std::memcpy(&result.error, reply + 1, sizeof(int));
  std::memcpy(result.bytes.data(), reply + 1 + sizeof(int), kClientResultsSize);
  return result;
}

double DoubleAt(const TClientResultsBytes& b, int offset) {
  quint64 v = 0;
  // Assembles the eight bytes least significant first, so the block is read as little-endian
  // whatever the host byte order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[offset + i];
  return std::bit_cast<double>(v);
}

qint32 Int32At(const TClientResultsBytes& b, int offset) {
  quint32 v = 0;
  // The same little-endian assembly over four bytes, then reinterpreted as signed.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[offset + i];
  return qint32(v);
}

class SharedResultsBlock : public ::testing::Test {
 protected:
  void TearDown() override { ::shm_unlink(kPosixName); }
  FakeClientView view;
  // A fixed time, so the published LastUpdate can be compared exactly with clock.Now().
  ManualWallClock clock{DateTimeFromQDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)))};
};

TEST_F(SharedResultsBlock, AnotherProcessSeesZerosThenEveryPublishedField) {
  // A leftover of an earlier run, with other content, is replaced.
  const int old = ::shm_open(kPosixName, O_CREAT | O_RDWR, 0644);
  ASSERT_GE(old, 0) << std::strerror(errno);
  // The leftover block is sized and filled with 0xAA, so reading all zeros later proves the engine
  // cleared it rather than just opened it.
  ASSERT_EQ(::ftruncate(old, kClientResultsSize), 0);
  std::array<unsigned char, kClientResultsSize> junk;
  junk.fill(0xAA);
  ASSERT_EQ(::write(old, junk.data(), junk.size()), ssize_t(junk.size()));
  ::close(old);

  TTestClient engine(view, &clock);
  engine.OpenSharedResults();
  ReaderResult r = ReadInChild();
  ASSERT_TRUE(r.opened) << std::strerror(r.error);
  for (int i = 0; i < kClientResultsSize; ++i) ASSERT_EQ(r.bytes[i], 0) << "byte " << i;

  // A status change reaches the block at once.
  engine.ShowStatus(5);
  r = ReadInChild();
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(Int32At(r.bytes, results_offset::Status), 5);

  // These fields are set directly on Results and reach the block only when PublishResults runs.
  engine.Results.TCPUpMbps = 94.5;
  engine.Results.TCPDownCount = 3;
  engine.Results.UDPUpLoss = 0.125;
  engine.Results.UDPDownAvg = 42.25;
  engine.Results.RTT = 2.1;
  engine.Results.LastUpdate = clock.Now();
  engine.PublishResults();
  r = ReadInChild();
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(DoubleAt(r.bytes, results_offset::TCPUpMbps), 94.5);
  EXPECT_EQ(Int32At(r.bytes, results_offset::TCPDownCount), 3);
  EXPECT_EQ(DoubleAt(r.bytes, results_offset::UDPUpLoss), 0.125);
  EXPECT_EQ(DoubleAt(r.bytes, results_offset::UDPDownAvg), 42.25);
  EXPECT_EQ(DoubleAt(r.bytes, results_offset::RTT), 2.1);
  EXPECT_EQ(DoubleAt(r.bytes, results_offset::LastUpdate), clock.Now());
  EXPECT_EQ(Int32At(r.bytes, results_offset::Status), 5);
  // The whole block must equal SerializeResults of the engine's results, which also covers the
  // bytes not checked one by one.
  EXPECT_EQ(r.bytes, SerializeResults(engine.GetResults()));

  // Closing removes the name, so the child's next shm_open fails with ENOENT.
  engine.CloseSharedResults();
  r = ReadInChild();
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.error, ENOENT);
}

TEST_F(SharedResultsBlock, WithoutTheBlockTheEngineStillKeepsAndShowsResults) {
  TTestClient engine(view, &clock);  // no OpenSharedResults
  // Status 7 must still log its "Server busy" text, so ShowStatus works with nothing mapped.
  engine.ShowStatus(7);
  EXPECT_EQ(engine.GetResults().Status, 7);
  EXPECT_TRUE(view.Logged(QStringLiteral("Server busy")));
  engine.CloseSharedResults();  // nothing mapped: nothing removed, no crash
}

}  // namespace
