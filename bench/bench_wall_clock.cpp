// The wall clock is read once per received datagram (the inactivity rules), so its cost
// bounds the datagram rate a receiver keeps up with.
#include "common/datetime.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SystemWallClockNow(benchmark::State& state) {
  SystemWallClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(clock.Now());
}
BENCHMARK(BM_SystemWallClockNow);

}  // namespace

BENCHMARK_MAIN();
