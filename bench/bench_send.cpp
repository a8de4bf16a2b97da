// SendAllBlocking against a plain send() loop, 5,000,000 bytes over loopback, with a
// reader thread draining the other end as fast as it can.
#include "common/linkprobe_const.h"
#include "net/send_all.h"
#include "net/wsocket.h"
#include "net/wsocket_server.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBlock = 5'000'000;

struct Loopback {
  TWSocketServer listener;
  TWSocket sender;
  int peer = -1;
  std::atomic<bool> stop{false};
  std::thread reader;

  Loopback() {
    listener.Addr = "127.0.0.1";
    listener.Port = "0";
    listener.Listen();
    listener.OnClientConnect = [this](TWSocketServer*, TWSocketClient* c, quint16) {
      peer = ::dup(c->HSocket());
    };
    sender.Addr = "127.0.0.1";
    sender.Port = listener.GetXPort();
    sender.Connect();
    while (peer < 0 || sender.State() != wsConnected) QCoreApplication::processEvents();
    if (TWSocketClient* c = listener.Client(0)) c->Close();
    listener.Close();
    // Keep the event loop away from the peer: the thread below is its only reader.
    reader = std::thread([this] {
      std::vector<char> buf(1 << 20);
      while (!stop) {
        pollfd p{peer, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) (void)::recv(peer, buf.data(), buf.size(), 0);
      }
    });
  }
  ~Loopback() {
    stop = true;
    reader.join();
    ::close(peer);
  }
};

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
  const QByteArray block = MakeRandomBuffer(kBlock);
  for (auto _ : state) PlainSendLoop(lb.sender.HSocket(), block.constData(), kBlock);
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_SendAllBlocking(benchmark::State& state) {
  Loopback lb;
  const QByteArray block = MakeRandomBuffer(kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(SendAllBlocking(lb.sender, block.constData(), kBlock));
  state.SetBytesProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_PlainSendLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SendAllBlocking)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
