// The tests' own ports: outside the range the system picks ports from, and never held by two
// claims at once, whichever processes make them.
#include "support/test_ports.h"

#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace {

struct CandidateCase {
  const char* name;
  PortRange picked;
  std::vector<int> in;   // ports P that are candidates
  std::vector<int> out;  // ports P that are not
};
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

class TestPortCandidatesTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(TestPortCandidatesTest, PairsStayOutsideTheSystemsRangeAndTheDefaultPort) {
  const std::vector<quint16> candidates = TestPortCandidates(GetParam().picked);
  const std::set<int> set(candidates.begin(), candidates.end());
  for (int p : GetParam().in) EXPECT_TRUE(set.count(p)) << p << " should be a candidate";
  for (int p : GetParam().out) EXPECT_FALSE(set.count(p)) << p << " should not be a candidate";
  for (quint16 p : candidates) {
    ASSERT_FALSE(GetParam().picked.Holds(p) || GetParam().picked.Holds(p + 1)) << p;
    ASSERT_LE(p + 1, kServerPortMax) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TestPortCandidatesTest,
    ::testing::Values(
        CandidateCase{"DebianDefault", {32768, 60999}, {1024, 32766, 61000, 65499}, {1023, 32767, 32768, 60999, 65500}},
        CandidateCase{"DefaultPortAndItsNeighbour", {32768, 60999}, {27098, 27102}, {27099, 27100, 27101}},
        CandidateCase{"RangeFromTheBottom", {1024, 65000}, {65001, 65499}, {1024, 64999, 65000}},
        CandidateCase{"WholeRange", {1024, 65535}, {}, {1024, 30000, 65499}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestPortCandidates, NoneWhenTheSystemTakesEveryPort) {
  EXPECT_TRUE(TestPortCandidates({1, 65535}).empty());
}

// Reads exactly n bytes from fd or fails at the deadline or the writer's end.
bool ReadAll(int fd, void* out, size_t n, int timeoutMs) {
  auto* p = static_cast<char*>(out);
  QDeadlineTimer deadline(timeoutMs);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, int(deadline.remainingTime()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
};

// A forked child: waits for the start, claims `claims` pairs at once with the others, writes each
// P (0: a claim failed) and holds them until the parent closes `hold`.
[[noreturn]] void ClaimInChild(int start, int hold, int results, int claims) {
  char byte;
  while (::read(start, &byte, 1) < 0 && errno == EINTR) {
  }
  std::vector<TestPorts> held;
  for (int i = 0; i < claims; ++i) {
    held.push_back(ClaimServerPorts());
    const quint16 p = held.back().Port();
    if (::write(results, &p, sizeof p) != ssize_t(sizeof p)) ::_exit(3);
  }
  while (::read(hold, &byte, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

int ThreadsOfThisProcess() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

TEST(TestPortClaims, ProcessesClaimingAtOnceNeverGetAPortAnotherHolds) {
  constexpr int kProcesses = 16;
  constexpr int kClaimsEach = 24;
  // A forked child of a process with other threads could hang on a lock one of them held.
  ASSERT_EQ(ThreadsOfThisProcess(), 1);

  Pipe start, hold;
  std::array<Pipe, kProcesses> results;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      // Only the parent may hold the write ends of the start and hold pipes: their end is the signal.
      start.CloseWrite();
      hold.CloseWrite();
      for (int j = i + 1; j < kProcesses; ++j) results[size_t(j)].CloseWrite();
      ClaimInChild(start.fds[0], hold.fds[0], results[size_t(i)].fds[1], kClaimsEach);
    }
    children.push_back(pid);
    results[size_t(i)].CloseWrite();
  }
  // Lets the children go and ends them however the test ends.
  struct Reap {
    Pipe& hold;
    std::vector<pid_t>& pids;
    ~Reap() {
      hold.CloseWrite();
      for (pid_t pid : pids)
        if (WaitChild(pid, 10000) == -1) KillChild(pid);
    }
  } reap{hold, children};
  start.CloseWrite();  // every child starts claiming now

  std::vector<quint16> ports;
  for (Pipe& r : results) {
    std::array<quint16, kClaimsEach> got{};
    ASSERT_TRUE(ReadAll(r.fds[0], got.data(), sizeof got, 30000)) << "a child did not report its ports";
    ports.insert(ports.end(), got.begin(), got.end());
  }

  const PortRange picked = SystemPickedPorts();
  std::set<int> taken;
  for (quint16 p : ports) {
    ASSERT_NE(p, 0) << "a child found no port";
    EXPECT_FALSE(picked.Holds(p) || picked.Holds(p + 1)) << p << " lies in the system's range";
    EXPECT_TRUE(taken.insert(p).second) << p << " was given twice";
    EXPECT_TRUE(taken.insert(p + 1).second) << p + 1 << " was given twice";
  }
  EXPECT_EQ(taken.size(), size_t(2 * kProcesses * kClaimsEach));
  // Held by the children: this process cannot claim any of them.
  for (int p : taken) {
    const int fd = ClaimPortName(quint16(p));
    EXPECT_LT(fd, 0) << p << " could be claimed while a child held it";
    if (fd >= 0) ::close(fd);
  }

  hold.CloseWrite();
  for (pid_t& pid : children) {
    const int status = WaitChild(pid, 10000);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    if (status != -1) pid = -1;
  }
  children.erase(std::remove(children.begin(), children.end(), -1), children.end());
  // The claims went with the processes. Tests running beside this one may claim a few of the
  // numbers meanwhile, never most of them.
  size_t again = 0;
  for (int p : taken) {
    const int fd = ClaimPortName(quint16(p));
    if (fd >= 0) ++again;
    if (fd >= 0) ::close(fd);
  }
  EXPECT_GE(again, taken.size() - 64) << "claims stayed after their holders ended";
}

}  // namespace
