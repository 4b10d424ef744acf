// The whole demo game recorded (game_runner --wav: the mix rendered in step
// with the frames, written and drawn) against the same game without a
// recording, in the same iterations: the recorded run's time over the plain
// run's is the ratio (at most 1.3 is the aim).
#include "PGameRunner.h"
#include "demo_game_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void BM_DemoGameRecorded(benchmark::State& state)
{
    DemoGameFolder folder;
    if (!folder.Ready()) {
        state.SkipWithError(folder.Error().c_str());
        return;
    }
    const std::string wav = (std::filesystem::temp_directory_path() / "pd-bench-race.wav").string();
    std::string error;
    std::FILE* sink = std::fopen("/dev/null", "w");
    Clock::duration plain{}, recorded{};
    for (auto _ : state) {
        for (const bool record : {false, true}) {
            RunnerOptions options;
            if (record)
                options.wavPath = wav;
            const auto from = Clock::now();
            GameRunner runner(options, sink);
            if (!PlayDemoGame(runner, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            (record ? recorded : plain) += Clock::now() - from;
        }
    }
    std::fclose(sink);
    std::error_code ec;
    std::filesystem::remove(wav, ec);
    std::filesystem::remove(std::filesystem::path(wav).replace_extension("").string() + "-sound.png", ec);
    const double p = std::chrono::duration<double>(plain).count();
    if (p > 0)
        state.counters["recorded_over_plain"] = std::chrono::duration<double>(recorded).count() / p;
}
BENCHMARK(BM_DemoGameRecorded)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
