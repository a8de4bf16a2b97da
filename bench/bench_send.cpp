// SendAllBlocking against a plain send() loop, 5,000,000 bytes over loopback, with a
// reader thread draining the other end as fast as it can.
#include "common/linkprobe_const.h"
#include "net/send_all.h"
#include "support/connected_pair.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBlock = 5'000'000;

// The pair with a thread draining the peer as fast as it can.
struct Loopback {
  // The constructor starts a thread that polls the peer with a 50 ms timeout and throws away
  // whatever arrives, using a 1 MiB buffer. The timeout limits how long the destructor's join
  // waits after stop is set.
  ConnectedPair pair;
  std::atomic<bool> stop{false};
  std::thread reader;

  Loopback() {
    reader = std::thread([this] {
      std::vector<char> buf(1 << 20);
      while (!stop) {
        pollfd p{pair.peer, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) (void)::recv(pair.peer, buf.data(), buf.size(), 0);
      }
    });
  }
  ~Loopback() {
    stop = true;
    reader.join();
  }
};

// Retries at once on EAGAIN or a zero result, spinning rather than waiting. Any other error ends
// the loop early, so a broken connection cuts the iteration short instead of hanging it.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void PlainSendLoop(int fd, const char* data, int length) {
  int off = 0;
  while (off < length) {
    const ssize_t n = ::send(fd, data + off, size_t(length - off), MSG_NOSIGNAL);
    if (n > 0) {
      off += int(n);
    } else if (n < 0 && errno != EAGAIN) {
      break;
    }
  }
}

void BM_PlainSendLoop(benchmark::State& state) {
  Loopback lb;
  // Without a connected peer the benchmark reports an error and its timing loop never runs.
  if (lb.pair.peer < 0) return state.SkipWithError("no loopback connection");
  const QByteArray block = MakeRandomBuffer(kBlock);
  for (auto _ : state) PlainSendLoop(lb.pair.sender.HSocket(), block.constData(), kBlock);
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_SendAllBlocking(benchmark::State& state) {
  Loopback lb;
  if (lb.pair.peer < 0) return state.SkipWithError("no loopback connection");
  const QByteArray block = MakeRandomBuffer(kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(SendAllBlocking(lb.pair.sender, block.constData(), kBlock));
  state.SetBytesProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_PlainSendLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SendAllBlocking)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The application object is built before benchmark::Initialize and lives for the whole run.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
