// Filler speed: the largest TCP block (5,000,000 bytes) built from scratch, and the same size
// refilled in place as a sender with one reused buffer does.
#include "common/linkprobe_const.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBlockSize = 5000000;

void BM_MakeRandomBuffer(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray block = MakeRandomBuffer(kBlockSize);
        benchmark::DoNotOptimize(block.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockSize);
}
BENCHMARK(BM_MakeRandomBuffer)->Unit(benchmark::kMicrosecond);

void BM_FillRandomReused(benchmark::State& state)
{
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (auto _ : state) {
        FillRandom(block.data(), block.size());
        benchmark::DoNotOptimize(block.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockSize);
}
BENCHMARK(BM_FillRandomReused)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
