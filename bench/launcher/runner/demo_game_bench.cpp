// The whole demo game in process, as scripts/game.sh plays it, and how many
// times real time it runs (143 s of play per run). Beside it, in the same
// iterations, a fixed reference work (digests of a scratch buffer through the
// device stand-in's digest, which no change to the game touches): the game's
// time over the reference's is the ratio that shows a later slowdown of the
// game, whatever the machine and its load.
#include "PGameRunner.h"
#include "d3d9.h"
#include "demo_game_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// About as long as a tenth of the game on the machine it was tuned on.
uint64_t ReferenceWork()
{
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    uint64_t sum = 0;
    for (int round = 0; round < 2000; ++round) {
        bytes[static_cast<size_t>(round)] ^= static_cast<uint8_t>(sum);
        sum += d3d_standin::Digest(bytes.data(), bytes.size());
    }
    return sum;
}

void BM_DemoGame(benchmark::State& state)
{
    DemoGameFolder folder;
    if (!folder.Ready()) {
        state.SkipWithError(folder.Error().c_str());
        return;
    }
    std::string error;
    std::FILE* sink = std::fopen("/dev/null", "w");
    Clock::duration game{}, reference{};
    int64_t frames = 0;
    for (auto _ : state) {
        const auto from = Clock::now();
        benchmark::DoNotOptimize(ReferenceWork());
        const auto between = Clock::now();
        GameRunner runner(RunnerOptions{}, sink);
        if (!PlayDemoGame(runner, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        reference += between - from;
        game += Clock::now() - between;
        frames += runner.FrameNumber();
    }
    std::fclose(sink);

    const double seconds = std::chrono::duration<double>(game).count();
    if (seconds <= 0 || frames == 0)
        return;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["realtime_multiple"] = static_cast<double>(frames) * GameRunner::kFrameSeconds / seconds;
    state.counters["game_over_reference"] = seconds / std::chrono::duration<double>(reference).count();
}
BENCHMARK(BM_DemoGame)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
