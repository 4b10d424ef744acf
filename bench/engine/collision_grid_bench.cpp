// The collision grid's reason to exist: one car's collision tests against the
// walls of the cells under it, against testing every wall of the track. The
// track is a ring road 400 wide with 1,000 walls on each side (2,000 in all);
// the cars drive in the middle of it, so both ways find the same (no) hits.
#include "collisions.h"
#include "race_world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kWallsPerSide = 1000;
constexpr int kCars = 64;
constexpr double kCentre = 10000;
constexpr double kRadius = 8000;

struct Track {
    Track()
    {
        engine::CarModel model;
        model.name = "coupe";
        model.length = 40;
        model.width = 20;
        for (double r : {kRadius - 200, kRadius + 200}) {
            for (int i = 0; i < kWallsPerSide; ++i) {
                const double a = 2 * M_PI * i / kWallsPerSide, b = 2 * M_PI * (i + 1) / kWallsPerSide;
                engine::addSegment(w, kCentre + r * std::cos(a), kCentre + r * std::sin(a),
                                   kCentre + r * std::cos(b), kCentre + r * std::sin(b));
            }
        }
        for (int i = 0; i < kCars; ++i) {
            const double a = 2 * M_PI * (i + 0.5) / kCars;
            engine::constructCar(w, kCentre + kRadius * std::cos(a), kCentre + kRadius * std::sin(a),
                                 a + M_PI / 2, model);
        }
    }

    engine::Engine e;
    engine::RaceWorld& w = e.state<engine::RaceWorld>();
};

Track& track()
{
    static Track t;
    return t;
}

void BM_GridQuery(benchmark::State& state)
{
    Track& t = track();
    std::size_t i = 0;
    for (auto _ : state) {
        engine::collideWithTrack(t.w, *t.w.cars[i]);
        i = (i + 1) % t.w.cars.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridQuery);

void BM_LinearScan(benchmark::State& state)
{
    Track& t = track();
    std::size_t i = 0;
    for (auto _ : state) {
        engine::RaceCar& car = *t.w.cars[i];
        for (const auto& s : t.w.segments)
            engine::carAgainstSegment(t.w, car, *s);
        i = (i + 1) % t.w.cars.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearScan);

} // namespace
