// The demo game from start to end in process, and where its frames go: the
// counters are each part's share of the whole frame (scripts, physics, the
// race step with the other tasks, the frame pass) and the frame's own time,
// and the report's reading of the device's record as a share of the frame.
#include "PGameRunner.h"
#include "demo_game_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void BM_DemoGameFrameSplit(benchmark::State& state)
{
    DemoGameFolder game;
    if (!game.Ready()) {
        state.SkipWithError(game.Error().c_str());
        return;
    }
    std::string error;
    std::FILE* sink = std::fopen("/dev/null", "w");
    FrameSplit total;
    for (auto _ : state) {
        GameRunner runner(RunnerOptions{}, sink);
        if (!PlayDemoGame(runner, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const FrameSplit& s = runner.Split();
        total.scripts += s.scripts, total.physics += s.physics, total.kernelRest += s.kernelRest;
        total.framePass += s.framePass, total.frames += s.frames;
        total.deviceRecord += s.deviceRecord;
    }
    std::fclose(sink);

    const double frame =
        static_cast<double>((total.scripts + total.physics + total.kernelRest + total.framePass).count());
    if (frame <= 0 || total.frames == 0)
        return;
    state.counters["scripts_share"] = static_cast<double>(total.scripts.count()) / frame;
    state.counters["physics_share"] = static_cast<double>(total.physics.count()) / frame;
    state.counters["race_step_share"] = static_cast<double>(total.kernelRest.count()) / frame;
    state.counters["frame_pass_share"] = static_cast<double>(total.framePass.count()) / frame;
    state.counters["frames"] = static_cast<double>(total.frames) / static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = frame / 1000.0 / static_cast<double>(total.frames);
    // The report's reading of the device's record, beside the frame.
    state.counters["record_read_share"] = static_cast<double>(total.deviceRecord.count()) / frame;
}
BENCHMARK(BM_DemoGameFrameSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
