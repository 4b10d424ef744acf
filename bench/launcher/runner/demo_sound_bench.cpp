// The whole demo game recorded (game_runner --wav: the mix rendered in step
// with the frames, written and drawn) against the same game without a
// recording, in the same iterations: the recorded run's time over the plain
// run's is the ratio (at most 1.3 is the aim), on the wall clock and in the
// process's CPU time (steadier on a busy machine).
#include "PGameRunner.h"
#include "demo_game_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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
    double plainCpu = 0, recordedCpu = 0;
    for (auto _ : state) {
        for (const bool record : {false, true}) {
            RunnerOptions options;
            if (record)
                options.wavPath = wav;
            const auto from = Clock::now();
            const double fromCpu = CpuSeconds();
            GameRunner runner(options, sink);
            if (!PlayDemoGame(runner, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            (record ? recorded : plain) += Clock::now() - from;
            (record ? recordedCpu : plainCpu) += CpuSeconds() - fromCpu;
        }
    }
    std::fclose(sink);
    std::error_code ec;
    std::filesystem::remove(wav, ec);
    std::filesystem::remove(std::filesystem::path(wav).replace_extension("").string() + "-sound.png", ec);
    const double p = std::chrono::duration<double>(plain).count();
    const double r = std::chrono::duration<double>(recorded).count();
    const auto n = static_cast<double>(state.iterations());
    if (p > 0) {
        state.counters["plain_ms"] = p / n * 1000;
        state.counters["recorded_ms"] = r / n * 1000;
        state.counters["recorded_over_plain"] = r / p;
        state.counters["plain_cpu_ms"] = plainCpu / n * 1000;
        state.counters["cpu_recorded_over_plain"] = recordedCpu / plainCpu;
    }
}
BENCHMARK(BM_DemoGameRecorded)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
