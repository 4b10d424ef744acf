// A kernel frame of the "level1" race (the AI task, Bullet physics, the race
// step and the drawing into the headless render queue) set against the
// 33.3 ms of a frame at 30 frames a second, with the physics task's share.
#include "kernel_stamp.h"
#include "race_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameBudget = 1.0 / 30.0;

} // namespace

static void BM_RaceFrame(benchmark::State& state)
{
    testsupport::RaceHarness race({.level = "level1", .rounds = 3, .levelStarted = false});
    if (!race.loaded) {
        state.SkipWithError("level1 did not load");
        return;
    }
    // The physics task runs at order 400: stamps just before and after it.
    Clock::time_point before, after;
    KernelStamp opening(399, &before), closing(401, &after);
    race.world.Context().kernel->AddTask(&opening);
    race.world.Context().kernel->AddTask(&closing);
    race.RunFrames(60); // the cars are off the grid

    double frames = 0, total = 0, physics = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        race.Frame();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        physics += std::chrono::duration<double>(after - before).count();
        frames += 1;
    }
    opening.End();
    closing.End();
    race.RunFrames(1); // the kernel lets go of the stamps

    // A whole frame against the 30 fps budget, and the physics task's part
    // of the frame.
    if (frames > 0 && total > 0) {
        state.counters["of_30fps_budget"] = total / frames / kFrameBudget;
        state.counters["physics_of_frame"] = physics / total;
    }
}
BENCHMARK(BM_RaceFrame)->Iterations(3000)->Unit(benchmark::kMicrosecond);
