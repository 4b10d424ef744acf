// One frame of the race against the frame of a 30 fps game (33.3 ms): six
// computer-driven cars racing round a ring road with walls, with the traffic
// limit (5) reached; and a pile-up of the six cars, thrown together at 20
// units a frame, which makes the frame run in 11 sub-steps. The "frame_share"
// counter is the share of the frame a step takes: 0.01 (shown as 10m) is 1%,
// 500u is 0.05%.
#include "ai_drivers.h"
#include "car_physics.h"
#include "race_api.h"
#include "race_step.h"
#include "race_world.h"
#include "traffic.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kCentre = 3000;
constexpr double kRadius = 1500; // of the centreline
constexpr double kHalfWidth = 120;
constexpr int kGates = 64;
constexpr int kWalls = 128; // per side
constexpr int kLaneNodes = 60;
constexpr int kRacingCars = 6;

engine::Vec2 onCircle(double r, double a)
{
    return {kCentre + r * std::cos(a), kCentre + r * std::sin(a)};
}

engine::CarModel model(const char* name, double length, double width)
{
    engine::CarModel m;
    m.name = name;
    m.length = length;
    m.width = width;
    m.turnAngle = 30 * engine::kDegreesToRadians;
    m.topSpeed = 12;
    m.reverseTopSpeed = 4;
    m.topSpeedDrive = m.topSpeed * 0.005 / 0.995;
    m.reverseTopSpeedDrive = m.reverseTopSpeed * 0.005 / 0.995;
    m.acceleration = 0.25;
    m.grip = 0.6;
    return m;
}

// The ring road driven counterclockwise, its gates, walls and traffic lane,
// six cars with computer drivers (the followed one among them) and the
// race under way.
struct Race {
    Race()
    {
        w.carModels = {model("coupe", 40, 20), model("van", 60, 24)};
        w.trafficModels = {1};
        w.trafficLimit = 5;
        w.trackLaps = 1000000;
        for (int i = 0; i < kGates; ++i) {
            const double a = engine::kTwoPi * i / kGates;
            const auto p = onCircle(kRadius - kHalfWidth, a), q = onCircle(kRadius + kHalfWidth, a);
            engine::addPathNode(w, p.x, p.y, q.x, q.y);
        }
        for (int i = 0; i < kGates; ++i)
            engine::linkPathNodes(*w.pathNodes[i], *w.pathNodes[(i + 1) % kGates]);
        w.startNode = w.pathNodes[0].get();
        engine::accumulatePathDistances(w);
        for (double r : {kRadius - kHalfWidth - 10, kRadius + kHalfWidth + 10}) {
            for (int i = 0; i < kWalls; ++i) {
                const auto p = onCircle(r, engine::kTwoPi * i / kWalls);
                const auto q = onCircle(r, engine::kTwoPi * (i + 1) / kWalls);
                engine::addSegment(w, p.x, p.y, q.x, q.y);
            }
        }
        std::vector<engine::TrafficNode*> lane;
        for (int i = 0; i < kLaneNodes; ++i) {
            const auto p = onCircle(kRadius + 80, engine::kTwoPi * i / kLaneNodes);
            lane.push_back(&engine::addTrafficNode(w, p.x, p.y));
        }
        for (int i = 0; i < kLaneNodes; ++i)
            lane[i]->links.push_back(lane[(i + 1) % kLaneNodes]);

        auto profile = std::make_unique<engine::AiProfile>();
        profile->values = {0.2, 3, 1.0, 100, 100, 0.4, 12, 10, 6, 100, 10, 30, -400, 400, 0.8, 1.0};
        w.aiProfiles.push_back(std::move(profile));
        for (int k = 0; k < kRacingCars; ++k) {
            const double a = -0.03 * (1 + k / 2);
            const auto p = onCircle(kRadius + (k % 2 ? 50 : -50), a);
            const double heading = a + engine::kHalfPi;
            engine::RaceCar& car = engine::constructCar(w, p.x, p.y, heading, w.carModels[0]);
            engine::LapCounter& counter = engine::addCounter(w, car, p.x, p.y, heading, k);
            auto d = std::make_unique<engine::AiDriver>();
            d->car = &car;
            d->profile = w.aiProfiles[0].get();
            d->counter = &counter;
            w.drivers.push_back(std::move(d));
        }
        w.car_follow = 0;
        w.followedCounter = w.counters[0].get();
        engine::restartRace(e);
        engine::api::setStarted(e);
        // The countdown and a few seconds of racing: the cars are at speed
        // and the traffic is out.
        for (int i = 0; i < 400; ++i)
            frame();
    }

    void frame()
    {
        engine::api::step(e);
        w.skidTrace.clear(); // the host pops it every frame
    }

    engine::Engine e;
    engine::RaceWorld& w = e.state<engine::RaceWorld>();
};

void reportBudget(benchmark::State& state)
{
    // Seconds per frame × 30: the share of a 30 fps frame.
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StepRacing(benchmark::State& state)
{
    Race race;
    if (race.w.trafficCars.size() != 5) {
        state.SkipWithError("the traffic limit was not reached");
        return;
    }
    for (auto _ : state)
        race.frame();
    state.counters["cars"] = static_cast<double>(race.w.cars.size());
    reportBudget(state);
}
BENCHMARK(BM_StepRacing);

void BM_StepPileUp(benchmark::State& state)
{
    Race race;
    // The six racing cars thrown at one point of the road from all sides.
    const auto centre = onCircle(kRadius, engine::kTwoPi * 0.3);
    for (int k = 0; k < kRacingCars; ++k) {
        engine::RaceCar& car = *race.w.cars[k];
        const double a = engine::kTwoPi * k / kRacingCars;
        engine::placeCar(car, centre.x + 45 * std::cos(a), centre.y + 45 * std::sin(a), a + engine::kPi);
        car.velocity.fill(-20 * engine::Vec2{std::cos(a), std::sin(a)});
    }
    race.w.subSteps = engine::subStepsFor(20);
    std::vector<engine::RaceCar> saved;
    for (int k = 0; k < kRacingCars; ++k)
        saved.push_back(*race.w.cars[k]);
    const int subSteps = race.w.subSteps;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < kRacingCars; ++k)
            *race.w.cars[k] = saved[k];
        race.w.subSteps = subSteps;
        state.ResumeTiming();
        race.frame();
    }
    state.counters["substeps"] = subSteps;
    reportBudget(state);
}
BENCHMARK(BM_StepPileUp);

} // namespace
