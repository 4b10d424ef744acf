#pragma once
// Shared by the fuzz targets of the track files: a small valid track (a ring
// round a square, six start records each way, a traffic loop, three driver
// profiles) whose files stand beside the one being fuzzed, and a race run on
// whatever loads: a number of moving frames with no car, camera or gate
// turning into something that is not a number. The races run in a scratch
// folder of the process, so that a lap record written to the profile never
// lands in the folder the fuzzer runs in.
#include "car_models.h"
#include "race_api.h"
#include "race_step.h"
#include "race_world.h"
#include "track_loading.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace trackfuzz {

inline void be(std::vector<uint8_t>& out, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void count(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(2);
    be(out, v, 2);
}

inline void xy(std::vector<uint8_t>& out, uint32_t x, uint32_t y)
{
    be(out, x, 3);
    be(out, y, 3);
}

// Walls round (100..900)² outside and (300..700)² inside, posts on two
// inner corners.
inline std::vector<uint8_t> squareCol()
{
    std::vector<uint8_t> out;
    const std::array<std::pair<uint32_t, uint32_t>, 4> outer{
        {{100, 100}, {900, 100}, {900, 900}, {100, 900}}};
    const std::array<std::pair<uint32_t, uint32_t>, 4> inner{
        {{300, 300}, {700, 300}, {700, 700}, {300, 700}}};
    count(out, 8);
    for (const auto* ring : {&outer, &inner}) {
        for (std::size_t k = 0; k < 4; ++k) {
            xy(out, (*ring)[k].first, (*ring)[k].second);
            xy(out, (*ring)[(k + 1) % 4].first, (*ring)[(k + 1) % 4].second);
        }
    }
    count(out, 2);
    xy(out, 300, 300);
    xy(out, 700, 700);
    return out;
}

// Eight gates round the ring, driven towards +x along y = 200; laps start at
// the gate across x = 500 there. Start records behind it both ways.
inline std::vector<uint8_t> squareAi()
{
    std::vector<uint8_t> out;
    auto starts = [&](int dir) {
        count(out, 6);
        for (uint32_t k = 0; k < 6; ++k) {
            out.push_back(static_cast<uint8_t>(k));
            xy(out, 500 - dir * (60 + 60 * (k / 2)), k % 2 ? 170 : 230);
            be(out, dir > 0 ? 18000 : 0, 2);
        }
    };
    starts(1);
    starts(-1);
    const uint32_t gates[8][4] = {{500, 100, 500, 300}, {800, 100, 700, 300}, {700, 500, 900, 500},
                                  {800, 900, 700, 700}, {500, 700, 500, 900}, {100, 900, 300, 700},
                                  {100, 500, 300, 500}, {100, 100, 300, 300}};
    count(out, 8);
    for (const auto& g : gates) {
        xy(out, g[0], g[1]);
        xy(out, g[2], g[3]);
    }
    be(out, 0, 2);
    for (uint32_t k = 0; k < 8; ++k) {
        count(out, 1);
        be(out, (k + 1) % 8, 2);
    }
    return out;
}

// A loop of four traffic nodes round the ring.
inline std::vector<uint8_t> squareTrf()
{
    std::vector<uint8_t> out;
    count(out, 4);
    xy(out, 200, 200);
    xy(out, 800, 200);
    xy(out, 800, 800);
    xy(out, 200, 800);
    for (uint32_t k = 0; k < 4; ++k) {
        out.push_back(1);
        be(out, (k + 1) % 4, 2);
    }
    return out;
}

inline std::vector<uint8_t> threeProfiles()
{
    std::vector<uint8_t> out;
    be(out, 3, 2);
    const double values[16] = {0.2, 3, 1.0, 100, 100, 0.4, 12, 10, 6, 100, 10, 30, -400, 400, 0.8, 1.0};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 16; ++k) {
            const double v = (k == 12 || k == 13) ? values[k] + 65536 : values[k] * 65536;
            be(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))), 4);
        }
    }
    return out;
}

inline bool finite(engine::Vec2 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A folder of this process, removed when it ends.
struct Scratch {
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-track-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

inline const std::filesystem::path& scratch()
{
    static const Scratch s;
    return s.dir;
}

// A frame of more sub-steps than this (cars driven to absurd speeds by a
// fuzzed profile) costs time without reaching code the earlier frames did not:
// the race ends there.
inline constexpr int32_t kMaxSubSteps = 64;

struct RaceRun {
    int frames = 100;
    bool bothWays = true; // forward, then reversed
};

// Builds the race from the files and, when it loads, runs the moving frames,
// stopping early once a frame would take more than kMaxSubSteps sub-steps.
// True when it loaded every way it was built.
inline bool loadAndRace(const engine::TrackFiles& files, std::span<const uint8_t> profiles, RaceRun run = {})
{
    bool loaded = true;
    for (bool reversed : {false, true}) {
        if (reversed && !run.bothWays)
            break;
        engine::Engine e{engine::EngineOptions{scratch()}};
        auto& w = e.state<engine::RaceWorld>();
        engine::CarTableModel racer{"racer", 40, 20, 30, 12, 4, 0.25, 0.6, false, 2};
        engine::CarTableModel van{"van", 50, 24, 25, 6, 3, 0.2, 0.6, true, 3};
        engine::addCarModel(w, racer);
        engine::addCarModel(w, van);
        auto& choice = e.state<engine::TrackChoice>();
        choice.trackName = "paris";
        choice.reversed = reversed;
        for (int k = 0; k < 6; ++k)
            engine::api::setCarPosition(e, k % 2, k % 3);
        if (!engine::buildRace(e, files, profiles)) {
            check(w.cars.empty() && w.pathNodes.empty() && w.segments.empty() && w.trafficNodes.empty());
            loaded = false;
            continue;
        }
        check(w.startNode && !w.startNode->next.empty() && !w.startNode->previous.empty());
        check(std::isfinite(w.lapLength));
        engine::api::setStarted(e);
        w.flags.countdown = engine::kCountdownRacing + 1; // move from the first frame on
        for (int frame = 0; frame < run.frames && w.subSteps <= kMaxSubSteps; ++frame) {
            engine::api::step(e);
            for (const auto& car : w.cars) {
                for (int k = 0; k < 4; ++k)
                    check(finite(car->corner[k]) && finite(car->velocity[k]));
            }
            check(std::isfinite(w.camera.x) && std::isfinite(w.camera.y) && std::isfinite(w.camera.z));
        }
    }
    return loaded;
}

// The small track's own file loads: the fuzzer's seeds keep reaching the race.
inline void checkOwnFile(std::span<const uint8_t> bytes, const std::vector<uint8_t>& own, bool loaded)
{
    if (std::equal(bytes.begin(), bytes.end(), own.begin(), own.end()))
        check(loaded);
}

} // namespace trackfuzz
