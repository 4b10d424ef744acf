// Track loading on the demo data: every circuit and variant in both
// directions builds a race with cars on their start poses, counters, drivers,
// turned gates with their distances, traffic and the map; tracks with a bad
// index or a short file are refused whole.
#include "car_models.h"
#include "demo_data.h"
#include "demodata.h"
#include "lifecycle_api.h"
#include "music_player.h"
#include "net_api.h"
#include "net_lobby_api.h"
#include "ohs_client.h"
#include "pak_api.h"
#include "profile_store.h"
#include "race_api.h"
#include "race_step.h"
#include "test_support.h"
#include "track_loading.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include <sys/resource.h>

using namespace enginetest;
using engine::Engine;
using engine::RaceWorld;
using engine::Vec2;
namespace api = engine::api;

namespace {

// Every archive in these tests is keyed with this password, and prepare hands it to the engine
// before any load; the "wrong password" case replaces it to make loading fail.
constexpr const char* kPassword = racetest::kDemoPassword;
using racetest::demoFolder;

// Every engine here gets this setup before a race is chosen: the archive password first, then the
// car models that the start slots' model indices refer to.
void prepare(Engine& e)
{
    api::xorCryptPassword(e, kPassword);
    api::loadModel(e);
}

// Six start slots: models 0, 1, 2, 0, 1, 2 and driver kinds 0, 1, 2, 0, 1, 2
// (the followed slot's kind does not matter).
void chooseRace(Engine& e, int track, int variant, bool reversed, int follow = 0)
{
    // The arguments are track, variant, direction flag and traffic limit;
    // TheTrackChoiceAndTheStartSlotSetters shows the last one landing in trafficLimit.
    api::setTrackName(e, track, variant, reversed ? 1 : 0, 5);
    api::setTrackLaps(e, 3);
    // Picks which start slot's car the camera follows; that slot's car gets no computer driver.
    api::setCarFollow(e, follow);
    // Each setCarPosition call appends one slot record, so the six calls give slot k model k % 3
    // and driver kind k % 3; expectDemoRace relies on this pattern for modelIndex and for the
    // profile index (j + 1) % 3.
    for (int k = 0; k < demodata::kStartSlots; ++k)
        api::setCarPosition(e, k % 3, k % 3);
}

// What both a destruct and a refused load must leave behind: no race objects, no start gate and a
// collision grid without cells.
void expectEmptyWorld(const RaceWorld& w)
{
    EXPECT_TRUE(w.cars.empty());
    EXPECT_TRUE(w.counters.empty());
    EXPECT_TRUE(w.drivers.empty());
    EXPECT_TRUE(w.aiProfiles.empty());
    EXPECT_TRUE(w.pathNodes.empty());
    EXPECT_TRUE(w.segments.empty());
    EXPECT_TRUE(w.points.empty());
    EXPECT_TRUE(w.trafficNodes.empty());
    EXPECT_EQ(w.startNode, nullptr);
    EXPECT_EQ(w.grid.cellCount(), 0u);
}

// What a loaded demo race must hold.
void expectDemoRace(Engine& e, const demodata::TrackVariant& tv, int track, int variant, bool reversed)
{
    const RaceWorld& w = e.state<RaceWorld>();
    const auto& layout = tv.layout;
    // The race is built from the start records of the chosen direction, so the poses compared
    // below come from the same list.
    const auto& starts = reversed ? layout.reversed : layout.forward;

    // Cars on their start poses, one counter each; slot 0 followed, the
    // others driven by the profile of their kind.
    ASSERT_EQ(w.cars.size(), 6u);
    ASSERT_EQ(w.counters.size(), 6u);
    ASSERT_EQ(w.aiProfiles.size(), 3u);
    // Six slots with slot 0 followed leave five computer drivers, one per other slot; there are
    // three profiles, one per driver kind.
    ASSERT_EQ(w.drivers.size(), 5u);
    // Each place from 0 to 5 must appear exactly once, so the places form a permutation of the six
    // counters.
    std::set<int> places;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& c = *w.counters[i];
        const auto& car = *w.cars[i];
        EXPECT_EQ(c.car, &car);
        EXPECT_EQ(c.startSlot, starts[i].slot);
        EXPECT_NEAR(car.centre().x, starts[i].at.x, 1e-6);
        EXPECT_NEAR(car.centre().y, starts[i].at.y, 1e-6);
        EXPECT_NEAR(car.heading.x, std::cos(starts[i].heading), 1e-4);
        EXPECT_NEAR(car.heading.y, std::sin(starts[i].heading), 1e-4);
        EXPECT_EQ(car.modelIndex, i % 3);
        // Every counter starts at lap -1, aiming at the start gate and with the gate before it as
        // its previous node.
        EXPECT_EQ(c.lapCount, -1);
        EXPECT_EQ(c.nextNode, w.startNode);
        EXPECT_EQ(c.previousNode, w.startNode->previous.front());
        EXPECT_EQ(c.racing, 0);
        places.insert(c.place);
    }
    EXPECT_EQ(places, (std::set<int>{0, 1, 2, 3, 4, 5}));
    for (std::size_t j = 0; j < 5; ++j) {
        const auto& d = *w.drivers[j];
        // Driver j belongs to slot j + 1 because slot 0 is followed and has no driver.
        EXPECT_EQ(d.counter, w.counters[j + 1].get());
        EXPECT_EQ(d.car, w.cars[j + 1].get());
        EXPECT_EQ(d.profile, w.aiProfiles[(j + 1) % 3].get());
        EXPECT_EQ(d.chain[0], w.startNode);
    }
    EXPECT_EQ(w.car_follow, 0);
    EXPECT_EQ(w.followedCounter, w.counters[0].get());
    EXPECT_EQ(w.camera.x, starts[0].at.x);
    EXPECT_EQ(w.camera.y, starts[0].at.y);
    EXPECT_EQ(w.camera.z, 700);
    EXPECT_EQ(w.flags.started, 0);
    // A new race waits for the countdown of 150 and has not started. The start slot lists are
    // emptied once a load uses them.
    EXPECT_EQ(w.flags.countdown, 150);
    EXPECT_EQ(w.flags.frameCounter, 0);
    EXPECT_TRUE(w.startSlotModels.empty());

    // Gates: one loop in the driving direction, each turned to face the
    // gate it leads to; distances grow from 0 at the start gate to the lap.
    const std::size_t P = layout.gates.size();
    ASSERT_EQ(w.pathNodes.size(), P);
    EXPECT_EQ(w.startNode, w.pathNodes[0].get());
    double walked = 0;
    for (std::size_t k = 0; k < P; ++k) {
        const auto& g = *w.pathNodes[k];
        // Reversed races walk the gates in falling index order. For P = 5, gate 0 leads to gate 4
        // when reversed and to gate 1 when forward.
        const std::size_t ahead = reversed ? (k + P - 1) % P : (k + 1) % P;
        ASSERT_EQ(g.next.size(), 1u);
        ASSERT_EQ(g.previous.size(), 1u);
        EXPECT_EQ(g.next[0], w.pathNodes[ahead].get());
        // A positive dot product means linking turned the gate's normal toward the gate it leads
        // to, whatever order its two ends had in the file.
        EXPECT_GT(engine::dot(g.normal, g.next[0]->midpoint - g.midpoint), 0) << "gate " << k;
        // A gate spans the road, so its length stays within 1.5 units of the demo road width.
        EXPECT_NEAR(g.length, demodata::kRoadWidth, 1.5);
    }
    const engine::PathNode* g = w.startNode;
    // Walks P - 1 links from the start gate. Each gate's distance must equal the sum of midpoint
    // gaps so far, so with gaps 100 and 50 the second and third gates sit at 100 and 150.
    for (std::size_t k = 0; k + 1 < P; ++k) {
        walked += engine::length(g->next[0]->midpoint - g->midpoint);
        EXPECT_NEAR(g->next[0]->distance, walked, 1e-6);
        g = g->next[0];
    }
    // The closing gap from the last gate back to the start completes the lap. The start itself
    // stays at 0 rather than taking the lap length.
    walked += engine::length(w.startNode->midpoint - g->midpoint);
    EXPECT_EQ(w.startNode->distance, 0);
    EXPECT_NEAR(w.lapLength, walked, 1e-6);
    // The built lap may differ from the demo data's own figure by at most 2 percent.
    EXPECT_NEAR(w.lapLength, tv.lapLength, tv.lapLength * 0.02);

    // Each wall becomes one segment and each post one point.
    EXPECT_EQ(w.segments.size(), layout.walls.size());
    EXPECT_EQ(w.points.size(), layout.posts.size());

    // Traffic: the two lanes, and nodes in the spawn ring round the camera.
    ASSERT_EQ(w.trafficNodes.size(), layout.trafficNodes.size());
    // Counts traffic nodes between 700 and 2000 units from the starting camera. The race needs at
    // least four of them in that ring.
    int inRing = 0;
    for (std::size_t k = 0; k < w.trafficNodes.size(); ++k) {
        const auto& n = *w.trafficNodes[k];
        EXPECT_EQ(n.p.x, layout.trafficNodes[k].x);
        ASSERT_EQ(n.links.size(), 1u);
        EXPECT_EQ(n.links[0], w.trafficNodes[layout.trafficLinks[k][0]].get());
        const double d = engine::length(n.p - Vec2{w.camera.x, w.camera.y});
        inRing += d > 700 && d < 2000;
    }
    EXPECT_GE(inRing, 4);

    // The map arrow points against the direction of travel at the start.
    const double facing = starts[0].heading;
    // Under directionDegrees a vector of (0, -1) is 90 degrees, so y grows downward. Negating the
    // start heading gives the direction against travel.
    const double against = engine::directionDegrees(Vec2{-std::cos(facing), -std::sin(facing)});
    // std::remainder folds the difference into [-180, 180], so 359.8 against 0.1 counts as 0.3
    // apart rather than 359.7.
    EXPECT_NEAR(std::remainder(w.map.startDirection - against, 360), 0, 0.5);
    EXPECT_GE(w.map.startX, 0);
    EXPECT_LE(w.map.startX, 1);

    EXPECT_EQ(w.recordText, "00:00.00");
    EXPECT_EQ(w.recordKey, "best" + std::string(demodata::kTrackNames[track]) + std::to_string(variant) +
                               (reversed ? "R" : ""));
    // The index is reversed + 6 × track + 2 × variant, so track 1, variant 2, reversed gives 1 + 6
    // + 4 = 11.
    EXPECT_EQ(e.state<engine::ScoreClient>().tableIndex, int(reversed) + 6 * track + 2 * variant);
}

} // namespace

TEST(TrackLoading, EveryDemoTrackAndVariantLoadsInBothDirections)
{
    // One engine loads every track, variant and direction in turn. The destruct at the end of each
    // pass is what lets the next load start from an empty world.
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    RaceWorld& w = e.state<RaceWorld>();
    for (int t = 0; t < demodata::kTrackCount; ++t) {
        for (int v = 0; v < demodata::kVariants; ++v) {
            const auto tv = demodata::buildTrackVariant(t, v);
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(std::string(demodata::kTrackNames[t]) + " variant " + std::to_string(v) +
                             (reversed ? " reversed" : ""));
                chooseRace(e, t, v, reversed);
                ASSERT_EQ(api::loadRaceTrack(e), 1);
                expectDemoRace(e, tv, t, v, reversed);

                // The map of the same variant agrees with the race's, and
                // its loop of first links is the lap within a unit a gate.
                const engine::MapValues raced = w.map;
                ASSERT_EQ(api::loadMap(e), 1);
                EXPECT_EQ(w.map.minX, raced.minX);
                EXPECT_EQ(w.map.maxY, raced.maxY);
                EXPECT_EQ(w.map.startX, raced.startX);
                EXPECT_NEAR(w.map.startDirection, raced.startDirection, 1e-9);
                // Every step of the map's walk is cut down to a whole number: 42.43 counts as 42
                // in TheMapStopsWhereTheFirstLinksDoNotComeBack. The map length is therefore at
                // most the lap and falls short by less than one unit per gate.
                EXPECT_LE(w.map.length, w.lapLength);
                EXPECT_GT(w.map.length, w.lapLength - double(w.pathNodes.size()));

                api::destruct(e);
                expectEmptyWorld(w);
            }
        }
    }
}

// The arrow runs from the start's next gate to the gate before the start. Forward this is (110,
// 100) to (100, 110), a vector of (-10, 10) and 225 degrees. Reversed it is (10, -10) and 45
// degrees.
TEST(TrackLoading, ASquareOfSideTenMapsToLengthFortyAndRatioOne)
{
    // Four gates whose midpoints form the square (100, 100)..(110, 110),
    // linked round it; laps start at (100, 100).
    demodata::TrackLayout square;
    // Each gate is a horizontal bar 6 units long, centred on its corner of the square.
    for (auto [x, y] : {std::pair{100, 100}, {110, 100}, {110, 110}, {100, 110}})
        square.gates.push_back({{{x - 3.0, double(y)}, {x + 3.0, double(y)}}});
    square.links = {{1}, {2}, {3}, {0}};
    TempDir dir;
    ASSERT_TRUE(demodata::writeArchive(dir.path() / "game/paris.pak",
                                       {{"paris.col", demodata::encodeCol(square)},
                                        {"paris.trf", demodata::encodeTrf(square)},
                                        {"paris.ai", demodata::encodeAi(square)}},
                                       kPassword));
    // The folder holds only the paris archive and a profile file with no profiles, and this engine
    // never calls loadModel.
    writeFile(dir.path() / "game/ai.pro", demodata::encodeAiProfiles({}));
    struct Case {
        bool reversed;
        double direction;
    } cases[] = {{false, 225}, {true, 45}};
    for (const auto& c : cases) {
        Engine e{engine::EngineOptions{dir.path()}};
        api::xorCryptPassword(e, kPassword);
        api::setTrackName(e, 0, 0, c.reversed, 5);
        ASSERT_EQ(api::loadMap(e), 1);
        EXPECT_EQ(api::getMapLength(e), 40);
        EXPECT_EQ(api::getMapRatio(e), 1);
        EXPECT_EQ(api::getMapStartX(e), 1);
        EXPECT_EQ(api::getMapStartY(e), 1);
        EXPECT_NEAR(api::getMapStartDir(e), c.direction, 1e-6);
        // A race on it sets the same start values, and not the length.
        e.state<RaceWorld>().map.length = 7;
        ASSERT_EQ(api::loadRaceTrack(e), 1);
        EXPECT_EQ(api::getMapLength(e), 7);
        EXPECT_EQ(api::getMapRatio(e), 1);
        EXPECT_NEAR(api::getMapStartDir(e), c.direction, 1e-6);
        EXPECT_NEAR(e.state<RaceWorld>().lapLength, 40, 1e-9);
    }
}

// Calls pathMap directly on an in-memory file. From the start gate it follows only each gate's
// first link, and it stops on a dead end or once it has taken as many steps as there are gates.
TEST(TrackLoading, TheMapStopsWhereTheFirstLinksDoNotComeBack)
{
    // Gates with midpoints at (100, 100), (110, 100), (130, 100) and
    // (160, 130).
    engine::AiFile ai;
    for (auto [x, y] : {std::pair{100u, 100u}, {110u, 100u}, {130u, 100u}, {160u, 130u}})
        ai.gates.push_back({x, y - 10, x, y + 10});
    // Closed, the arrow runs from the start's next gate back to the gate
    // before the start, (50, 30): 31 degrees from +x on the +y side.
    const double closedDirection = 360 - std::atan2(30.0, 50.0) * 180 / M_PI;
    struct Case {
        const char* what;
        std::vector<std::vector<uint16_t>> links;
        int32_t length;
        double direction;
    } cases[] = {
        {"closed", {{1}, {2}, {3}, {0}}, 10 + 20 + 42 + 67, closedDirection},
        {"start leads to itself", {{0}, {2}, {3}, {0}}, 0, 0},
        // 0 → 1 → 2 → 1 → 2 ...: one step per gate, then it stops.
        {"loop beside the start", {{1}, {2}, {1}, {0}}, 10 + 20 + 20 + 20, 0},
        {"dead end", {{1}, {}, {3}, {0}}, 10, 0},
    };
    for (const auto& c : cases) {
        // The cases below give 139 = 10 + 20 + 42 + 67 for the closed loop, with 42.43 and 67.08
        // truncated. A walk that never gets back to the start, or that starts on a self-link,
        // reports direction 0.
        ai.links = c.links;
        const auto m = engine::pathMap(ai, false);
        EXPECT_EQ(m.length, c.length) << c.what;
        EXPECT_NEAR(m.startDirection, c.direction, 1e-4) << c.what;
    }
}

namespace {

// A folder with the car table, driver profiles and the paris archive of
// variant 0, changed as a case says.
struct BrokenCase {
    const char* what;
    std::function<void(demodata::TrackVariant&)> track;
    std::function<void(std::vector<uint8_t>&)> profiles;
    std::function<void(Engine&)> choose;
    std::function<void(const fs::path&)> folder;
};

BrokenCase trackCase(const char* what, std::function<void(demodata::TrackVariant&)> f)
{
    return {what, std::move(f), nullptr, nullptr, nullptr};
}
BrokenCase profilesCase(const char* what, std::function<void(std::vector<uint8_t>&)> f)
{
    return {what, nullptr, std::move(f), nullptr, nullptr};
}
BrokenCase chooseCase(const char* what, std::function<void(Engine&)> f)
{
    return {what, nullptr, nullptr, std::move(f), nullptr};
}
BrokenCase folderCase(const char* what, std::function<void(const fs::path&)> f)
{
    return {what, nullptr, nullptr, nullptr, std::move(f)};
}

// Writes a folder that loads when no hook is set. The folder hook runs last so it can overwrite or
// delete files written before it.
void writeCaseFolder(const fs::path& root, const BrokenCase& c)
{
    writeFile(root / "game/car.pro", demodata::encodeCarTable(demodata::demoCars()));
    auto profiles = demodata::encodeAiProfiles(demodata::demoProfiles());
    if (c.profiles)
        c.profiles(profiles);
    writeFile(root / "game/ai.pro", profiles);
    auto tv = demodata::buildTrackVariant(0, 0);
    if (c.track)
        c.track(tv);
    // The archive holds only variant 0 of track 0, which is why the "variant beyond the archive"
    // case asks for variant 1.
    ASSERT_TRUE(demodata::writeArchive(root / "game/paris.pak", demodata::trackEntries(0, {tv}), kPassword));
    if (c.folder)
        c.folder(root);
}

// Sets the 2-byte number at `pos` (negative: from the end).
void put16(std::vector<uint8_t>& b, long pos, uint32_t v)
{
    const auto i = static_cast<std::size_t>(pos < 0 ? long(b.size()) + pos : pos);
    b.at(i) = static_cast<uint8_t>(v >> 8);
    b.at(i + 1) = static_cast<uint8_t>(v);
}

std::size_t gateCount(const demodata::TrackVariant& tv)
{
    return tv.layout.gates.size();
}

// Adds `n` walls across the whole coordinate range, each passing some 131,000
// cells of the collision grid, to the circuit's wall file.
void addLongWalls(demodata::TrackVariant& tv, int n)
{
    constexpr double kFar = 16777215;
    for (int k = 0; k < n; ++k)
        tv.layout.walls.push_back({demodata::Point{0, 1000.0 + k}, demodata::Point{kFar, 2000.0 + k}});
    tv.col = demodata::encodeCol(tv.layout);
}

// The most memory the process has held so far, in KiB.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// The .ai ends with one 4-byte link list per gate: a count width, a count and a 2-byte index. The
// last two bytes are therefore the last gate's link, and the two bytes just before the P lists
// hold the start gate. Writing the gate count P into either place names a gate the file lacks.
TEST(TrackLoading, ATrackWithABadIndexOrAShortFileIsRefusedWhole)
{
    // The .ai ends with one link list per gate: a count (01 01) and the index.
    const BrokenCase cases[] = {
        trackCase("truncated .ai", [](auto& tv) { tv.ai.resize(tv.ai.size() - 3); }),
        trackCase("gate link out of range", [](auto& tv) { put16(tv.ai, -2, uint32_t(gateCount(tv))); }),
        trackCase("start gate out of range",
                  [](auto& tv) { put16(tv.ai, -long(4 * gateCount(tv)) - 2, uint32_t(gateCount(tv))); }),
        // The last gate leads to itself: nothing leads into the start gate.
        trackCase("start gate without a way back",
                  [](auto& tv) { put16(tv.ai, -2, uint32_t(gateCount(tv) - 1)); }),
        trackCase("truncated .col", [](auto& tv) { tv.col.pop_back(); }),
        trackCase("300 walls across the coordinate range", [](auto& tv) { addLongWalls(tv, 300); }),
        trackCase("one wall across the coordinate range", [](auto& tv) { addLongWalls(tv, 1); }),
        trackCase("truncated .trf", [](auto& tv) { tv.trf.pop_back(); }),
        trackCase("traffic link out of range", [](auto& tv) { put16(tv.trf, -2, 0xFFFF); }),
        profilesCase("truncated ai.pro", [](auto& p) { p.pop_back(); }),
        profilesCase("driver kind without a profile",
                     [](auto& p) {
                         // Two empty profiles leave driver kind 2, used by slots 2 and 5, without
                         // a profile.
                         p = demodata::encodeAiProfiles({{}, {}});
                     }),
        chooseCase("model index from setCarPosition",
                   [](Engine& e) {
                       auto& w = e.state<RaceWorld>();
                       // Both slot lists are cleared before the new records go in, so the six new
                       // calls replace the records chooseRace made.
                       w.startSlotModels.clear();
                       w.startSlotDrivers.clear();
                       // Slot 1 asks for model 4, which the demo car table does not hold.
                       for (int k = 0; k < 6; ++k)
                           api::setCarPosition(e, k == 1 ? 4 : 0, 0);
                   }),
        chooseCase("variant beyond the archive", [](Engine& e) { api::setTrackName(e, 0, 1, 0, 5); }),
        chooseCase("negative variant", [](Engine& e) { api::setTrackName(e, 0, -1, 0, 5); }),
        chooseCase("no such archive", [](Engine& e) { api::setTrackName(e, 2, 0, 0, 5); }),
        chooseCase("wrong password", [](Engine& e) { api::xorCryptPassword(e, "other"); }),
        folderCase("bad archive",
                   [](const fs::path& r) { writeFile(r / "game/paris.pak", "not an archive"); }),
        folderCase("entries of another track",
                   [](const fs::path& r) {
                       ASSERT_TRUE(demodata::writeArchive(
                           r / "game/paris.pak",
                           demodata::trackEntries(1, {demodata::buildTrackVariant(1, 0)}), kPassword));
                   }),
        folderCase("no ai.pro", [](const fs::path& r) { fs::remove(r / "game/ai.pro"); }),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeCaseFolder(dir.path(), c);
        Engine e{engine::EngineOptions{dir.path()}};
        prepare(e);
        chooseRace(e, 0, 0, false);
        // The case's choice runs after chooseRace so that it overrides the normal track, password
        // or slot settings.
        if (c.choose)
            c.choose(e);
        // Besides the return of 0, nothing may be left half built: no race objects, no score table
        // chosen and no music queued.
        EXPECT_EQ(api::loadRaceTrack(e), 0);
        expectEmptyWorld(e.state<RaceWorld>());
        EXPECT_EQ(e.state<engine::ScoreClient>().tableIndex, engine::kNoScoreTable);
        EXPECT_TRUE(e.state<engine::MusicPlayer>().playlist.empty());
    }
}

TEST(TrackLoading, WallsThatWouldFloodTheCollisionGridAreRefusedWithinAFewMegabytes)
{
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    chooseRace(e, 0, 0, false);
    // Ten such walls would take a few hundred megabytes of cells.
    auto tv = demodata::buildTrackVariant(0, 0);
    // Ten walls across the whole range would need a few hundred megabytes of grid cells. The build
    // must refuse them before allocating, so the peak may rise by less than 8 MiB.
    addLongWalls(tv, 10);
    const engine::TrackFiles files{tv.col, tv.ai, tv.trf};
    const auto profiles = demodata::encodeAiProfiles(demodata::demoProfiles());
    const long before = peakKilobytes();
    // buildRace gets the file bytes directly, skipping the archive, so any failure comes from the
    // grid budget alone.
    EXPECT_FALSE(engine::buildRace(e, files, profiles));
    EXPECT_LT(peakKilobytes() - before, 8 * 1024);
    expectEmptyWorld(e.state<RaceWorld>());

    // Walls as long as a real circuit's, many per cell, stay within the budget.
    auto busy = demodata::buildTrackVariant(0, 0);
    const auto walls = busy.layout.walls;
    // The original walls plus twenty copies make 21 walls on each stretch of road. This piles many
    // walls into the same cells without making any wall longer, and it must still build on the
    // same engine after the refusal above.
    for (int copy = 0; copy < 20; ++copy)
        busy.layout.walls.insert(busy.layout.walls.end(), walls.begin(), walls.end());
    busy.col = demodata::encodeCol(busy.layout);
    EXPECT_TRUE(engine::buildRace(e, {busy.col, busy.ai, busy.trf}, profiles));
}

TEST(TrackLoading, ARefusedTrackLeavesAnEarlierRaceAsItWas)
{
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    chooseRace(e, 1, 2, true);
    ASSERT_EQ(api::loadRaceTrack(e), 1);
    const RaceWorld& w = e.state<RaceWorld>();
    const auto cars = w.cars.size(), gates = w.pathNodes.size(), walls = w.segments.size();
    const auto nodes = w.trafficNodes.size();
    const int table = e.state<engine::ScoreClient>().tableIndex;

    // Track 1 has no variant 3, so this load fails after the first one has succeeded.
    chooseRace(e, 1, 3, false); // no variant 3
    EXPECT_EQ(api::loadRaceTrack(e), 0);
    EXPECT_EQ(w.cars.size(), cars);
    EXPECT_EQ(w.pathNodes.size(), gates);
    EXPECT_EQ(w.segments.size(), walls);
    EXPECT_EQ(w.trafficNodes.size(), nodes);
    EXPECT_EQ(e.state<engine::ScoreClient>().tableIndex, table);
    // The start slots wait for the next attempt.
    EXPECT_EQ(w.startSlotModels.size(), 6u);
}

// The first case gives four cars and three drivers, since slot 0 is followed. When the followed
// slot has no record, all six cars are driven, car_follow falls back to 0, and the camera stays
// where it was. Kinds 3 and 4 make cars with no computer driver and, outside a network game, no
// remote owner either.
TEST(TrackLoading, StartSlotsDecideCarsDriversAndTheFollowedCar)
{
    struct Case {
        const char* what;
        int follow;
        std::vector<std::pair<double, double>> slots; // model, driver kind
        std::size_t cars, drivers;
        int carFollow;
        bool cameraOnFollowed;
    } cases[] = {
        {"four slots: records of slots 4 and 5 make no car",
         0,
         {{0, 0}, {1, 1}, {2, 2}, {0, 0}},
         4,
         3,
         0,
         true},
        {"followed slot 3", 3, {{0, 0}, {1, 1}, {2, 2}, {0, 0}, {1, 1}, {2, 2}}, 6, 5, 3, true},
        {"followed slot without a record",
         7,
         {{0, 0}, {1, 1}, {2, 2}, {0, 0}, {1, 1}, {2, 2}},
         6,
         6,
         0,
         false},
        // Outside a networked race nobody drives the network slots' cars.
        {"network slots", 0, {{0, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 3}, {2, 4}}, 6, 2, 0, true},
    };
    // Track 3 variant 1 forward supplies the start poses the camera is compared against.
    const auto tv = demodata::buildTrackVariant(3, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e{engine::EngineOptions{demoFolder()}};
        prepare(e);
        api::setTrackName(e, 3, 1, 0, 5);
        api::setCarFollow(e, c.follow);
        for (auto [model, kind] : c.slots)
            api::setCarPosition(e, model, kind);
        ASSERT_EQ(api::loadRaceTrack(e), 1);
        const RaceWorld& w = e.state<RaceWorld>();
        EXPECT_EQ(w.cars.size(), c.cars);
        EXPECT_EQ(w.drivers.size(), c.drivers);
        for (auto* remote : w.remoteCars)
            EXPECT_EQ(remote, nullptr);
        EXPECT_EQ(w.car_follow, c.carFollow);
        if (c.cameraOnFollowed) {
            const auto& pose = tv.layout.forward[std::size_t(c.follow)];
            EXPECT_EQ(w.followedCounter, w.counters[std::size_t(c.follow)].get());
            EXPECT_EQ(w.camera.x, pose.at.x);
            EXPECT_EQ(w.camera.y, pose.at.y);
        } else {
            EXPECT_EQ(w.followedCounter, nullptr);
            EXPECT_EQ(w.camera.x, 0);
            EXPECT_EQ(w.camera.z, 0);
        }
    }
}

// The slot records are kinds 3, 0, 3, 1 with slot 1 followed. Slot 0 takes position 0 of the start
// order. Slot 2 lies beyond the host-only start order and gets no remote car, and only slot 3 gets
// a computer driver.
TEST(TrackLoading, NetworkSlotsTakeTheCarsOfTheStartOrder)
{
    // A host alone starts the game: the start order holds its own slot 0.
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    ASSERT_EQ(api::tcpHost(e, 0, 0), 1);
    api::tcpStartGame(e);
    api::setTrackName(e, 0, 1, 1, 5);
    api::setCarFollow(e, 1);
    // Slot 0 is position 0 of the start order; slot 2 lies beyond it.
    for (auto [model, kind] : std::vector<std::pair<double, double>>{{0, 3}, {1, 0}, {2, 3}, {0, 1}})
        api::setCarPosition(e, model, kind);
    ASSERT_EQ(api::loadRaceTrack(e), 1);
    const RaceWorld& w = e.state<RaceWorld>();
    ASSERT_EQ(w.counters.size(), 4u);
    EXPECT_EQ(w.remoteCars[0], w.counters[0].get());
    for (std::size_t slot = 1; slot < w.remoteCars.size(); ++slot)
        EXPECT_EQ(w.remoteCars[slot], nullptr);
    EXPECT_EQ(w.drivers.size(), 1u);
    EXPECT_EQ(w.followedCounter, w.counters[1].get());
    // Closes the host connection opened above.
    api::tcpClose(e);
}

TEST(TrackLoading, TheTrackChoiceAndTheStartSlotSetters)
{
    // A default engine without a folder: the traffic limit starts at 5 and a race at one lap.
    Engine e;
    auto& s = e.state<engine::TrackChoice>();
    RaceWorld& w = e.state<RaceWorld>();
    EXPECT_EQ(w.trafficLimit, 5);
    EXPECT_EQ(w.trackLaps, 1);

    // 2.9 selects track 2, "rome", and 1.5 selects variant 1. A direction value of 0.5 counts as
    // reversed.
    api::setTrackName(e, 2.9, 1.5, 0.5, 3);
    EXPECT_EQ(s.trackName, "rome");
    EXPECT_EQ(w.flags.trackIndex, 2);
    EXPECT_EQ(s.variant, 1);
    EXPECT_TRUE(s.reversed);
    EXPECT_EQ(w.trafficLimit, 3);
    // Track 4 keeps the name and stores the number.
    api::setTrackName(e, 4, 2, 0, 5);
    EXPECT_EQ(s.trackName, "rome");
    EXPECT_EQ(w.flags.trackIndex, 4);
    EXPECT_FALSE(s.reversed);
    // A number that is no int changes nothing.
    api::setTrackName(e, std::nan(""), 0, 1, 5);
    EXPECT_EQ(w.flags.trackIndex, 4);

    // Laps and the followed slot keep only the whole part of the number: 3.7 gives 3 and 2.2 gives
    // 2.
    api::setTrackLaps(e, 3.7);
    EXPECT_EQ(w.trackLaps, 3);
    api::setCarFollow(e, 2.2);
    EXPECT_EQ(api::getCarFollow(e), 2);

    // Only (1.9, 2.5), stored as (1, 2), and (0, 3) leave records. Negative numbers (even -0.5),
    // NaN and 1e300 are refused, and each kept call appends to both lists.
    for (auto [model, kind] : std::vector<std::pair<double, double>>{
             {1.9, 2.5}, {-1, 0}, {0, -0.5}, {std::nan(""), 0}, {0, 1e300}, {0, 3}}) {
        api::setCarPosition(e, model, kind);
    }
    EXPECT_EQ(w.startSlotModels, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(w.startSlotDrivers, (std::vector<int32_t>{2, 3}));

    struct Key {
        const char* name;
        int variant;
        bool reversed;
        const char* key;
    } keys[] = {{"paris", 0, false, "bestparis0"},
                {"paris", 0, true, "bestparis0R"},
                {"berlin", 12, false, "bestberlin12"},
                {"rome", -1, true, "bestromeR"}};
    // The key is "best", the name, the variant and "R" when reversed. A variant of -1 adds no
    // number.
    for (const auto& k : keys) {
        engine::TrackChoice c;
        c.trackName = k.name;
        c.variant = k.variant;
        c.reversed = k.reversed;
        EXPECT_EQ(engine::bestLapKey(c), k.key);
    }
}

TEST(TrackLoading, TheRecordAndTheScoreTableOfTheChosenTrack)
{
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    // This record is stored before loading so the race must read it back through recordKey.
    api::iniSet(e, "bestlondon1R", "01:02.03");
    // Track 4 keeps the name london but counts 4 in the score table index.
    api::setTrackName(e, 1, 0, 0, 5);
    // Choosing track 1 first sets the name london, which track 4 then keeps. The table index is 1
    // + 6 × 4 + 2 × 1 = 27, and the score model is slot 2's model, 2 % 3 = 2.
    chooseRace(e, 4, 1, true, 2);
    ASSERT_EQ(api::loadRaceTrack(e), 1);
    EXPECT_EQ(api::getRecord(e), "01:02.03");
    EXPECT_EQ(e.state<RaceWorld>().recordKey, "bestlondon1R");
    const auto& scores = e.state<engine::ScoreClient>();
    EXPECT_EQ(scores.tableIndex, 1 + 24 + 2);
    EXPECT_EQ(scores.carModel, 2); // the followed slot's model
    EXPECT_EQ(scores.waitingTime, -1);
}

TEST(TrackLoading, NothingOfATrackLandsInTheTemporaryFolder)
{
    // Files of another process in the same folder are neither read nor
    // removed; an empty folder name reads nothing from the file-system root.
    TempDir dir;
    // Decoy files with the track's names sit in the temporary folder. After loading the race and
    // the map, the folder must hold the same three files unchanged, and no track file may appear
    // in the data folder or at the root.
    fs::copy(demoFolder() / "game", dir.path() / "game", fs::copy_options::recursive);
    const std::vector<uint8_t> decoy = bytesOf("someone else's");
    for (const char* name : {"paris.col", "paris.ai", "paris.trf"})
        writeFile(dir.path() / "tmp" / name, decoy);
    for (const char* folder : {"tmp", ""}) {
        SCOPED_TRACE(folder);
        Engine e{engine::EngineOptions{dir.path()}};
        prepare(e);
        api::setTempDir(e, folder);
        EXPECT_EQ(e.state<engine::TrackChoice>().tempDir, folder);
        chooseRace(e, 0, 2, false);
        ASSERT_EQ(api::loadRaceTrack(e), 1);
        EXPECT_EQ(e.state<RaceWorld>().cars.size(), 6u);
        ASSERT_EQ(api::loadMap(e), 1);
        EXPECT_EQ(listTree(dir.path() / "tmp"),
                  (std::vector<std::string>{"paris.ai", "paris.col", "paris.trf"}));
        for (const char* name : {"paris.col", "paris.ai", "paris.trf"}) {
            EXPECT_EQ(readFile(dir.path() / "tmp" / name), decoy);
            EXPECT_FALSE(fs::exists(dir.path() / name));
            EXPECT_FALSE(fs::exists(fs::path("/") / name));
        }
    }
}

TEST(TrackLoading, AHostLoadsRacesThroughTheLibrary)
{
    // As the game does: the library works in the current folder.
    const auto cwd = fs::current_path();
    // The library finds its data through the current folder, so the test moves into the demo
    // folder and moves back when done.
    fs::current_path(demoFolder());
    {
        EngineLibrary lib;
        lib.number("xorCryptPassword", kPassword);
        lib.number("loadModel");
        lib.number("setTempDir", "tmp");
        for (int race = 0; race < 2; ++race) {
            // The third argument alternates the direction between the two races, and the traffic
            // limit is 4. With two laps the round reads "1/2".
            lib.number("setTrackName", 3.0, 2.0, double(race), 4.0);
            lib.number("setTrackLaps", 2.0);
            lib.number("setCarFollow", 1.0);
            for (int k = 0; k < 6; ++k)
                lib.number("setCarPosition", double(k % 3), double(k % 3));
            EXPECT_EQ(lib.number("loadRaceTrack"), 1);
            EXPECT_EQ(lib.number("getCarNumb"), 6);
            EXPECT_EQ(lib.number("getCounterNumb"), 6);
            EXPECT_EQ(lib.number("getCarFollow"), 1);
            EXPECT_EQ(lib.number("getCountDown"), 150);
            EXPECT_EQ(lib.text("getCounterRound"), "1/2");
            EXPECT_EQ(lib.number("loadMap"), 1);
            EXPECT_GT(lib.number("getMapLength"), 5000);
            // After destruct both counts read 0, and the second pass loads into the same library.
            lib.number("destruct");
            EXPECT_EQ(lib.number("getCarNumb"), 0);
            EXPECT_EQ(lib.number("getCounterNumb"), 0);
        }
    }
    fs::current_path(cwd);
}

TEST(TrackLoading, ComputerDriversGetRoundEveryDemoCircuit)
{
    // Five drivers and traffic, half a lap's worth of frames on each
    // variant: the circuits are roads the drivers can follow round corners.
    Engine e{engine::EngineOptions{demoFolder()}};
    prepare(e);
    // A fixed seed makes the drivers and traffic behave the same on every run.
    e.random.Seed(7);
    RaceWorld& w = e.state<RaceWorld>();
    for (int t = 0; t < demodata::kTrackCount; ++t) {
        for (int v = 0; v < demodata::kVariants; ++v) {
            SCOPED_TRACE(std::string(demodata::kTrackNames[t]) + " variant " + std::to_string(v));
            // The direction alternates with (t + v), so both directions get driven across the
            // variants.
            chooseRace(e, t, v, (t + v) % 2 == 1);
            ASSERT_EQ(api::loadRaceTrack(e), 1);
            api::setStarted(e);
            // The frame count is 119 plus one frame per 16 units of lap, so a lap of 8000 units
            // runs 619 frames.
            const int frames = 119 + int(w.lapLength / 16);
            for (int f = 0; f < frames; ++f)
                api::step(e);
            for (const auto& d : w.drivers) {
                // Progress is the lap count plus the fraction of the lap covered. Each driver must
                // reach 0.35, which a car stuck at a corner would not.
                EXPECT_GE(d->counter->lapCount + d->counter->progress / w.lapLength, 0.35)
                    << "driver of slot " << d->counter->startSlot;
            }
            api::destruct(e);
        }
    }
}
