// What drawing for real costs, as ratios against a baseline of the same run:
// - race frames near 4000 drawn at 640 x 480 by the painter (Mesa's software
//   renderer), each against the next frame recorded alone; and pictured
//   (drawn, read back and its cars' pixels counted by the object-id pass,
//   with the ids the game gives them) against drawn;
// - the whole demo game with every 100th race frame drawn and its cars'
//   pixels counted, against the whole game without pictures.
// Times are the CPU time of the whole process (Mesa's threads too): what one
// core would take, however loaded the machine is.
#include "PEngineSettings.h"
#include "PFrameCast.h"
#include "PFramePixels.h"
#include "PGameRunner.h"
#include "PLauncherContext.h"
#include "PRender.h"
#include "demo_game_folder.h"
#include "raster_painter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The CPU time the process has taken, all its threads.
struct Clock {
    using duration = std::chrono::nanoseconds;
    static duration now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
};

double Ms(Clock::duration d, int64_t n)
{
    return n > 0 ? std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(n) : 0;
}

void BM_RaceFrameDrawnOverRecorded(benchmark::State& state)
{
    DemoGameFolder folder;
    if (!folder.Ready()) {
        state.SkipWithError(folder.Error().c_str());
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    RunnerOptions options;
    options.coverage = false;
    // Race frame 3990's picture stops the run there (it is written only
    // by a report, which the bench never asks for). No race frame is
    // counted: the runner would then take down every frame after it.
    options.pixels.pngFrame = 3990;
    options.pixels.pngPath = folder.Path() + "/frame.png";
    GameRunner runner(options, sink);
    std::string error;
    if (!runner.Start(&error)) {
        state.SkipWithError(error.c_str());
        std::fclose(sink);
        return;
    }
    while (runner.Pixels().LastPicture().rgba.empty() && runner.Frame()) {
    }
    std::string why;
    auto painter = raster::Painter::Make(ProcessContext().settings.ScreenWidth,
                                         ProcessContext().settings.ScreenHeight, &why);
    if (!painter) {
        state.SkipWithError(why.c_str());
        std::fclose(sink);
        return;
    }
    IDirect3DDevice9* device = runner.Context().render->device;
    // One frame drawn before the timing: the shaders of the frame's effects
    // are compiled and linked once, at their first draw.
    device->SetPainter(painter.get());
    runner.Frame();
    device->SetPainter(nullptr);
    painter->Paint();
    // Each car's pixels counted as the game counts them: the ids of the
    // cars of the frame's cast.
    FrameCast cast;
    auto count = [&] {
        CurrentFrameCast(&cast, runner.Context());
        CarIds cars(*runner.Context().render->FramePass(), cast);
        return painter->CountIds([&cars](const raster::KeptDraw& d, uint32_t v) { return cars(d, v); },
                                 cast.cars.size() + 1);
    };
    count();
    Clock::duration drawn{}, recorded{}, pictured{};
    for (auto _ : state) {
        auto from = Clock::now();
        device->SetPainter(painter.get());
        runner.Frame();
        device->SetPainter(nullptr);
        painter->Paint();
        benchmark::DoNotOptimize(painter->Presented().rgba.data());
        drawn += Clock::now() - from;
        from = Clock::now();
        runner.Frame();
        recorded += Clock::now() - from;
        from = Clock::now();
        device->SetPainter(painter.get());
        runner.Frame();
        device->SetPainter(nullptr);
        painter->Paint();
        benchmark::DoNotOptimize(painter->Presented().rgba.data());
        benchmark::DoNotOptimize(count());
        pictured += Clock::now() - from;
    }
    std::fclose(sink);
    const int64_t n = state.iterations();
    state.counters["drawn_ms"] = Ms(drawn, n);
    state.counters["recorded_ms"] = Ms(recorded, n);
    state.counters["pictured_ms"] = Ms(pictured, n);
    if (recorded.count() > 0)
        state.counters["drawn_over_recorded"] =
            std::chrono::duration<double>(drawn).count() / std::chrono::duration<double>(recorded).count();
    if (drawn.count() > 0)
        state.counters["pictured_over_drawn"] =
            std::chrono::duration<double>(pictured).count() / std::chrono::duration<double>(drawn).count();
}
BENCHMARK(BM_RaceFrameDrawnOverRecorded)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GamePicturedOverPlain(benchmark::State& state)
{
    DemoGameFolder folder;
    if (!folder.Ready()) {
        state.SkipWithError(folder.Error().c_str());
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::string error;
    Clock::duration pictured{}, plain{};
    for (auto _ : state) {
        RunnerOptions with;
        for (int64_t f = 100; f <= 9000; f += 100)
            with.pixels.countFrames.insert(f);
        auto from = Clock::now();
        {
            GameRunner runner(with, sink);
            if (!PlayDemoGame(runner, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        pictured += Clock::now() - from;
        from = Clock::now();
        {
            GameRunner runner(RunnerOptions{}, sink);
            PlayDemoGame(runner, &error);
        }
        plain += Clock::now() - from;
    }
    std::fclose(sink);
    if (plain.count() > 0)
        state.counters["pictured_over_plain"] =
            std::chrono::duration<double>(pictured).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_GamePicturedOverPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
