#pragma once
// A race world built in memory for the race tests: car models, cars on start
// poses with their counters, walls, posts, a closed or open path of gates and
// computer drivers.
#include "ai_drivers.h"
#include "car_physics.h"
#include "collisions.h"
#include "engine.h"
#include "laps.h"
#include "race_world.h"
#include "test_support.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace racetest {

using engine::Vec2;

// A small car: 40 long, 20 wide, wheels turning 30 degrees, top speed 10 and
// reverse top speed 4 units per frame.
inline engine::CarModel testModel(double topSpeed = 10, double reverseTopSpeed = 4)
{
    engine::CarModel m;
    m.name = "coupe";
    m.length = 40;
    m.width = 20;
    m.turnAngle = 30 * engine::kDegreesToRadians;
    m.topSpeed = topSpeed;
    m.reverseTopSpeed = reverseTopSpeed;
    m.topSpeedDrive = topSpeed * 0.005 / 0.995;
    m.reverseTopSpeedDrive = reverseTopSpeed * 0.005 / 0.995;
    m.acceleration = 0.3;
    m.grip = 0.8;
    return m;
}

// A computer-driver profile: gate margin 0.2, steering gain 3, bends capped
// at 1 radian and counted from 100 units on with pace factor 100, speed limit
// (grip + 0.4) × 12, look-ahead 10 frames of speed beyond 100 units, slide
// limit 6, braking margins 10 at rest and 30 moving; the same pace wherever
// the followed car is.
inline engine::AiProfile testProfile()
{
    return engine::AiProfile{{0.2, 3, 1.0, 100, 100, 0.4, 12, 10, 6, 100, 10, 30, -400, 400, 1, 1}};
}

class RaceFixture {
  public:
    RaceFixture() { w.carModels.push_back(testModel()); }

    // A car on (x, y) facing `heading` (radians) with its counter; the first
    // car built is the followed one.
    engine::RaceCar& car(double x, double y, double heading = 0, uint32_t model = 0)
    {
        engine::RaceCar& c = engine::constructCar(w, x, y, heading, w.carModels.at(model));
        c.modelIndex = model;
        engine::LapCounter& counter =
            engine::addCounter(w, c, x, y, heading, static_cast<uint32_t>(w.counters.size()));
        if (w.counters.size() == 1)
            w.followedCounter = &counter;
        if (w.startNode)
            engine::resetCounter(w, counter);
        return c;
    }

    engine::CollisionSegment* wall(double x1, double y1, double x2, double y2)
    {
        return engine::addSegment(w, x1, y1, x2, y2);
    }
    engine::CollisionPoint& post(double x, double y) { return engine::addPoint(w, x, y); }

    // A closed path through the gates in order, laps counted on the first.
    void gateLoop(std::initializer_list<std::array<double, 4>> gates)
    {
        std::vector<engine::PathNode*> nodes;
        for (const auto& g : gates)
            nodes.push_back(&engine::addPathNode(w, g[0], g[1], g[2], g[3]));
        for (std::size_t i = 0; i < nodes.size(); ++i)
            engine::linkPathNodes(*nodes[i], *nodes[(i + 1) % nodes.size()]);
        w.startNode = nodes.front();
        engine::accumulatePathDistances(w);
        for (auto& c : w.counters)
            engine::resetCounter(w, *c);
    }

    // The square track: a ring 200 wide round the square (200..800)², driven
    // towards +x along y = 200, +y along x = 800, -x along y = 800 and -y
    // along x = 200, with a gate across each side; laps start at the gate
    // across y = 200 at x = 500.
    void squareTrack()
    {
        gateLoop(
            {{{500, 100, 500, 300}}, {{700, 500, 900, 500}}, {{500, 700, 500, 900}}, {{100, 500, 300, 500}}});
    }

    // The gates linked in order, open at both ends; laps counted on gate
    // `start`.
    void gatePath(std::initializer_list<std::array<double, 4>> gates, std::size_t start = 0)
    {
        std::vector<engine::PathNode*> nodes;
        for (const auto& g : gates)
            nodes.push_back(&engine::addPathNode(w, g[0], g[1], g[2], g[3]));
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            engine::linkPathNodes(*nodes[i], *nodes[i + 1]);
        w.startNode = nodes.at(start);
        engine::accumulatePathDistances(w);
        for (auto& c : w.counters)
            engine::resetCounter(w, *c);
    }

    // A computer driver for `car` (which has a counter), reset onto the path.
    engine::AiDriver& driver(engine::RaceCar& car, const engine::AiProfile& profile = testProfile())
    {
        w.aiProfiles.push_back(std::make_unique<engine::AiProfile>(profile));
        auto d = std::make_unique<engine::AiDriver>();
        d->car = &car;
        d->profile = w.aiProfiles.back().get();
        for (auto& c : w.counters) {
            if (c->car == &car)
                d->counter = c.get();
        }
        engine::resetDriver(e, *d);
        w.drivers.push_back(std::move(d));
        return *w.drivers.back();
    }

    // Puts a car on a pose with every corner moving at `v`.
    static void moveTo(engine::RaceCar& c, double x, double y, double heading, Vec2 v = {})
    {
        engine::placeCar(c, x, y, heading);
        c.velocity.fill(v);
    }

    engine::PathNode& gate(std::size_t i) { return *w.pathNodes.at(i); }

    enginetest::TempDir dir;
    engine::Engine e{engine::EngineOptions{dir.path()}};
    engine::RaceWorld& w = e.state<engine::RaceWorld>();
};

// A mono 16-bit WAV file of `samples` silent samples.
inline std::vector<uint8_t> silentWav(uint32_t samples = 64)
{
    std::vector<uint8_t> out;
    out.reserve(44 + 2 * std::size_t{samples});
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(t[i]));
    };
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t bytes = samples * 2;
    text("RIFF");
    le(36 + bytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);         // PCM
    le(1, 2);         // mono
    le(22050, 4);     // rate
    le(22050 * 2, 4); // bytes per second
    le(2, 2);         // block
    le(16, 2);        // bits
    text("data");
    le(bytes, 4);
    out.resize(out.size() + bytes, 0);
    return out;
}

inline bool isFinite(const engine::RaceCar& c)
{
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(c.corner[k].x) || !std::isfinite(c.corner[k].y) ||
            !std::isfinite(c.velocity[k].x) || !std::isfinite(c.velocity[k].y))
            return false;
    }
    return std::isfinite(c.heading.x) && std::isfinite(c.heading.y);
}

} // namespace racetest
