// One fixed race on a demo circuit, replayed frame by frame: five computer
// drivers, traffic and a followed car steered by a plain rule of the test's
// own, from one seed. The cars' positions, places and lap times after a fixed
// number of frames are stored below. Any change to the order of the race's
// steps or to the physics, collisions, drivers, laps or traffic moves them.
//
// The stored values change only with a deliberate change of the race rules
// or the demo data; the failure message prints the new table to paste here.
#include "car_models.h"
#include "demo_data.h"
#include "pak_api.h"
#include "race_api.h"
#include "race_step.h"
#include "race_world.h"
#include "track_loading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr uint32_t kSeed = 20261214;
constexpr int kFrames = 2400; // 80 seconds, the countdown included
constexpr int kLookAhead = 6;

struct CarResult {
    double x, y;
    int place;
    std::vector<double> laps;
};

struct RaceResult {
    int cars; // traffic included
    std::vector<CarResult> counters;
};

// The followed car's driver: full throttle, steering towards the midpoint of
// the gate six after the next one. Aiming that far ahead it cuts the bends,
// meeting walls and the posts on the inside of the corners, and falls back
// into the computer drivers. Positive steering turns the heading (1, 0)
// towards (0, -1).
void steerFollowed(Engine& e)
{
    const RaceWorld& w = e.state<RaceWorld>();
    const LapCounter& c = *w.followedCounter;
    const PathNode* gate = c.nextNode;
    for (int i = 0; i < kLookAhead && !gate->next.empty(); ++i)
        gate = gate->next.front();
    const RaceCar& car = *c.car;
    const Vec2 to = normalised(gate->midpoint - car.centre());
    const Vec2 h = car.heading;
    api::setCarTurn(e, std::clamp(3 * dot(to, Vec2{h.y, -h.x}), -1.0, 1.0));
    api::setCarAccel(e, 1);
}

RaceResult runRace()
{
    Engine e{EngineOptions{racetest::demoFolder()}};
    api::xorCryptPassword(e, racetest::kDemoPassword);
    api::loadModel(e);
    e.random.Seed(kSeed);
    api::setTrackName(e, 1, 0, 0, 4); // london, variant 0, four traffic cars
    api::setTrackLaps(e, 3);
    api::setCarFollow(e, 0);
    for (int k = 0; k < 6; ++k)
        api::setCarPosition(e, k % 3, k % 3);
    if (api::loadRaceTrack(e) != 1)
        return {};
    api::setStarted(e);
    for (int frame = 0; frame < kFrames; ++frame) {
        steerFollowed(e);
        api::step(e);
    }
    const RaceWorld& w = e.state<RaceWorld>();
    RaceResult r;
    r.cars = static_cast<int>(w.cars.size());
    for (const auto& c : w.counters) {
        const Vec2 at = c->car->centre();
        r.counters.push_back({at.x, at.y, c->place, c->lapTimes});
    }
    return r;
}

std::string asTable(const RaceResult& r)
{
    std::string out = "    const RaceResult want{" + std::to_string(r.cars) + ", {\n";
    char buf[128];
    for (const auto& c : r.counters) {
        std::snprintf(buf, sizeof buf, "        {%.17g, %.17g, %d, {", c.x, c.y, c.place);
        out += buf;
        for (std::size_t i = 0; i < c.laps.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", c.laps[i]);
            out += buf;
        }
        out += "}},\n";
    }
    return out + "    }};\n";
}

} // namespace

TEST(ReferenceRace, PositionsPlacesAndLapTimesAfterTheFrames)
{
    // clang-format off
    const RaceResult want{10, {
        {2401.6271011964409, 4049.1471558636363, 5, {37.116437318731691}},
        {5710.5912492482894, 4696.7618822367294, 0, {33.255181333956024, 31.816851397879283}},
        {5394.0903542573724, 3096.2342364122942, 3, {36.856961865883868, 34.904641648729481}},
        {5437.1517275162696, 3106.0920124404656, 1, {36.716443229579177, 34.903980629395434}},
        {5408.0812453502404, 3069.5134109723449, 2, {36.858329486786332, 34.906638206128115}},
        {5378.5042750313332, 3037.49745262339, 4, {36.996121295152548, 34.908712898658052}},
    }};
    // clang-format on
    const RaceResult got = runRace();
    ASSERT_EQ(got.counters.size(), 6u) << "the race did not load";

    bool same = got.cars == want.cars && got.counters.size() == want.counters.size();
    for (std::size_t i = 0; same && i < got.counters.size(); ++i) {
        const CarResult &g = got.counters[i], &wc = want.counters[i];
        same = std::fabs(g.x - wc.x) < 1e-6 && std::fabs(g.y - wc.y) < 1e-6 && g.place == wc.place &&
               g.laps.size() == wc.laps.size();
        for (std::size_t l = 0; same && l < g.laps.size(); ++l)
            same = std::fabs(g.laps[l] - wc.laps[l]) < 1e-9;
    }
    EXPECT_TRUE(same) << "the race now ends as:\n" << asTable(got);

    // The same seed runs the same race.
    EXPECT_EQ(asTable(runRace()), asTable(got));
}
