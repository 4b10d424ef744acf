// The demo game from start to end in process, and where its frames go: the
// counters are each part's share of the whole frame (scripts, physics, the
// race step with the other tasks, the frame pass) and the frame's own time,
// and the report's reading of the device's record as a share of the frame.
#include "PGameRunner.h"
#include "PHostPath.h"
#include "gamedata.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void BM_DemoGameFrameSplit(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "pd-bench-runner-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::string error;
    if (!gamedata::WriteAll(folder, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetHostRoot(folder);
    std::FILE* sink = std::fopen("/dev/null", "w");
    FrameSplit total;
    for (auto _ : state) {
        GameRunner runner(RunnerOptions{}, sink);
        if (!runner.Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        while (runner.Frame() && runner.FrameNumber() < RunnerOptions{}.frameCap) {
        }
        runner.Report();
        const FrameSplit& s = runner.Split();
        total.scripts += s.scripts, total.physics += s.physics, total.kernelRest += s.kernelRest;
        total.framePass += s.framePass, total.frames += s.frames;
        total.deviceRecord += s.deviceRecord;
    }
    std::fclose(sink);
    SetHostRoot("");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);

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
