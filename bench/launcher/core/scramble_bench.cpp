// Unscrambling runs at memory speed: compared with memcpy of the same buffer.
#include "PResourceScrambler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Unscrambles one buffer in place on each iteration, so every pass after the first works on the
// previous pass's output.
void BM_Unscramble(benchmark::State& state)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        ResourceScrambler::Unscramble(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        // ClobberMemory makes the compiler treat the buffer's writes as observed, so the pass
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

} // namespace

// Each benchmark runs at 65,536 and at 16,777,216 bytes.
BENCHMARK(BM_Unscramble)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(16 << 20);
