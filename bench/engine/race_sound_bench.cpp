// The demo race with its sound recorded against the same race without: 20
// seconds of race (600 frames of 1/30 s) on the first demo circuit, the
// followed car and five computer drivers, traffic. Without a recording the
// race runs as engine_host runs it (the step and the car sounds); with one,
// the music is stepped too, the audio stand-in's clock moves on each frame's
// 1/30 s and the mix is rendered into a WAV file. Each iteration runs both,
// one after the other; "ratio" is the recorded race's time over the plain
// one's.
#include "bench_folder.h"

#include "audio_effects.h"
#include "bass_standin.h"
#include "car_models.h"
#include "car_sounds.h"
#include "demodata.h"
#include "music_player.h"
#include "pak_api.h"
#include "race_api.h"
#include "race_step.h"
#include "race_world.h"
#include "track_loading.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

constexpr int kFrames = 600;
constexpr char kPassword[] = "bench";

const std::string& DemoFolder()
{
    static const std::string folder = [] {
        std::string f = MakeBenchFolder();
        if (!demodata::writeDemoData(f, kPassword, demodata::Options{}))
            std::abort();
        return f;
    }();
    return folder;
}

double RaceSeconds(bool record)
{
    using Clock = std::chrono::steady_clock;
    bass_standin::Reset();
    const auto start = Clock::now();
    if (record && !bass_standin::StartMix(DemoFolder() + "/race.wav", false, nullptr))
        std::abort();
    {
        engine::Engine e{engine::EngineOptions{DemoFolder()}};
        using namespace engine::api;
        audioInit(e);
        soundSetVolume(e, 0.5);
        xorCryptPassword(e, kPassword);
        loadModel(e);
        setTrackName(e, 0, 0, 0, 5);
        setTrackLaps(e, 3);
        setCarFollow(e, 0);
        for (int k = 0; k < 6; ++k)
            setCarPosition(e, k % 3, k % 3);
        if (loadRaceTrack(e) != 1)
            std::abort();
        setStarted(e);
        long ms = 0;
        for (int frame = 1; frame <= kFrames; ++frame) {
            setCarAccel(e, 1);
            step(e);
            updateSounds(e);
            if (record) {
                musicStep(e);
                const long due = frame * 1000L / 30;
                bass_standin::Advance(static_cast<uint32_t>(due - ms));
                ms = due;
            }
        }
        audioFree(e);
    }
    if (record)
        bass_standin::EndMix(nullptr);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RaceWithAndWithoutRecording(benchmark::State& state)
{
    DemoFolder();
    double plain = 0, recorded = 0;
    for (auto _ : state) {
        plain += RaceSeconds(false);
        recorded += RaceSeconds(true);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["recorded_ms"] = recorded / n * 1000;
    state.counters["ratio"] = recorded / plain;
}
BENCHMARK(RaceWithAndWithoutRecording)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
