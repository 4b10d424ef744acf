/*
 * Loads a chosen track from its archive and builds the race world from it. readTrackFiles pulls
 * the variant's .col, .trf and .ai entries; buildRace parses them with the profile table and
 * checks them with raceIsSound and wallsFitGrid before anything in the world changes, then builds
 * media, walls, profiles, start grid, path, the ready race, traffic and the record text in that
 * order. The api setters fill TrackChoice and the start-slot lists before loadRaceTrack runs; the
 * slot lists are used up by buildStartGrid. loadMap reads only the .ai entry, to fill the map
 * values through pathMap.
 */
#include "track_loading.h"

#include "ai_drivers.h"
#include "audio_effects.h"
#include "car_models.h"
#include "conventions.h"
#include "files.h"
#include "laps.h"
#include "music_player.h"
#include "net_race.h"
#include "ohs_race.h"
#include "pak_api.h"
#include "pak_archive.h"
#include "profile_store.h"
#include "race_step.h"
#include "traffic.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace engine {

namespace {

constexpr const char* kProfileTable = "game/ai.pro";
constexpr const char* kNoRecord = "00:00.00";
// Driver kinds below this are computer drivers with the profile of that
// index; the others are cars driven over the network.
constexpr int32_t kNetworkDriver = 3;
constexpr int kRaceMusic = 1;
constexpr int kRaceEffects[] = {5, 6, 7, 8, 9, 11, 12};
constexpr int32_t kUnset = -1;

std::string archiveOf(const TrackChoice& s)
{
    return "game/" + s.trackName + ".pak";
}

// The deciphered contents of an archive entry; nothing for an entry larger
// than any track file, which is not read.
std::optional<std::vector<uint8_t>> contentsOf(Engine& e, const ByteSource& file, const PakEntry& entry)
{
    // The size is checked before the buffer is allocated.
    if (entry.contentSize > kMaxWholeReadBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(entry.contentSize));
    if (!file.readAt(entry.contentOffset, bytes.data(), bytes.size()))
        return std::nullopt;
    e.state<PakState>().password.xorWithPassword(bytes.data(), bytes.size(), 0);
    return bytes;
}

std::optional<PakEntry> entryAt(const PakReader& reader, uint64_t k)
{
    // An index beyond 32 bits names no entry.
    if (k > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return reader.entry(static_cast<uint32_t>(k));
}

// The three files of the chosen variant: entries 3V to 3V + 2, found by
// their names, in whatever order they are stored.
std::optional<TrackFiles> readTrackFiles(Engine& e, const TrackChoice& s)
{
    if (s.variant < 0)
        return std::nullopt;
    auto file = InputFile::open(e.path(archiveOf(s)));
    if (!file)
        return std::nullopt;
    const PakReader reader(*file);
    TrackFiles files;
    std::vector<uint8_t>* into[] = {&files.col, &files.trf, &files.ai};
    const std::string names[] = {s.trackName + ".col", s.trackName + ".trf", s.trackName + ".ai"};
    bool found[3] = {};
    // For instance variant 1 reads entries 3, 4 and 5.
    const uint64_t first = 3 * static_cast<uint64_t>(s.variant);
    for (uint64_t k = first; k < first + 3; ++k) {
        const auto entry = entryAt(reader, k);
        if (!entry)
            return std::nullopt;
        for (int f = 0; f < 3; ++f) {
            // An entry matching none of the three names is skipped; if one name is then missing
            // the whole read gives nothing. A name found twice keeps the later contents.
            if (entry->name != names[f])
                continue;
            auto bytes = contentsOf(e, *file, *entry);
            if (!bytes)
                return std::nullopt;
            *into[f] = std::move(*bytes);
            found[f] = true;
        }
    }
    if (!found[0] || !found[1] || !found[2])
        return std::nullopt;
    return files;
}

Vec2 midpointOf(const std::array<uint32_t, 4>& g)
{
    return {(static_cast<double>(g[0]) + g[2]) * 0.5, (static_cast<double>(g[1]) + g[3]) * 0.5};
}

void widenBounds(MapValues& m, Vec2 mid)
{
    // kUnset marks a bound not yet set; midpoints of unsigned coordinates are never negative, so
    // no real bound equals it.
    if (m.minX == kUnset || m.minX > mid.x)
        m.minX = static_cast<int32_t>(mid.x);
    if (m.maxX == kUnset || m.maxX < mid.x)
        m.maxX = static_cast<int32_t>(mid.x);
    if (m.minY == kUnset || m.minY > mid.y)
        m.minY = static_cast<int32_t>(mid.y);
    if (m.maxY == kUnset || m.maxY < mid.y)
        m.maxY = static_cast<int32_t>(mid.y);
}

// The bounds of the gates' midpoints and the start gate's place within them.
void mapBounds(MapValues& m, const AiFile& ai)
{
    m.minX = m.maxX = m.minY = m.maxY = kUnset;
    for (const auto& g : ai.gates)
        widenBounds(m, midpointOf(g));
    const Vec2 s = midpointOf(ai.gates[ai.startGate]);
    m.startX = (m.maxX - s.x) / (static_cast<double>(m.maxX) - m.minX);
    m.startY = (m.maxY - s.y) / (static_cast<double>(m.maxY) - m.minY);
}

bool linksTo(const AiFile& ai, uint16_t target)
{
    for (const auto& links : ai.links) {
        if (std::find(links.begin(), links.end(), target) != links.end())
            return true;
    }
    return false;
}

const std::vector<StartRecord>& startsOf(const AiFile& ai, bool reversed)
{
    return reversed ? ai.reversedStarts : ai.forwardStarts;
}

// Everything the files and the start slots name exists: the start gate has a
// way on and a way back, every used start slot names a model, and a computer
// driver a profile; every traffic link names a node.
bool raceIsSound(const RaceWorld& w, const TrackChoice& s, const AiFile& ai, const TrafficFile& trf,
                 std::size_t profileCount)
{
    // The start gate needs a gate after it and a gate linking to it, because buildPath reads the
    // first of both its next and previous nodes; swapping the links for a reversed race keeps both
    // lists non-empty.
    if (ai.links[ai.startGate].empty() || !linksTo(ai, ai.startGate))
        return false;
    for (const StartRecord& r : startsOf(ai, s.reversed)) {
        // Records for slots beyond the positions set are skipped, as buildStartGrid skips them.
        if (r.slot >= w.startSlotModels.size())
            continue;
        const auto model = static_cast<std::size_t>(w.startSlotModels[r.slot]);
        const int32_t driver = w.startSlotDrivers[r.slot];
        if (model >= w.carModels.size())
            return false;
        // The followed car and network cars need no profile.
        if (r.slot != w.car_follow && driver < kNetworkDriver &&
            static_cast<std::size_t>(driver) >= profileCount)
            return false;
    }
    // A traffic link counts from the first node of the world's network.
    const std::size_t nodes = w.trafficNodes.size() + trf.nodes.size();
    for (const auto& links : trf.links) {
        for (uint16_t j : links) {
            if (j >= nodes)
                return false;
        }
    }
    return true;
}

int tableIndexOf(const RaceWorld& w, const TrackChoice& s)
{
    // For instance track 2, variant 1, reversed: 1 + 12 + 2 = 15.
    const int64_t index = int64_t{s.reversed} + 6 * int64_t{w.flags.trackIndex} + 2 * int64_t{s.variant};
    return static_cast<int>(
        std::clamp<int64_t>(index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The sounds and music of a race and what the score client needs of it.
void prepareRaceMedia(Engine& e, RaceWorld& w, const TrackChoice& s)
{
    int followModel = 0;
    // car_follow is still a start slot here, because this runs before buildStartGrid replaces it
    // with a car index.
    if (w.car_follow >= 0 && static_cast<std::size_t>(w.car_follow) < w.startSlotModels.size())
        followModel = w.startSlotModels[static_cast<std::size_t>(w.car_follow)];
    ohsSetRace(e, followModel, tableIndexOf(w, s));
    w.flags.recordBeaten = 0;
    loadEngineSounds(e);
    appendMusic(e, kRaceMusic);
    for (int k : kRaceEffects)
        addSoundEffect(e, k);
}

// True when the walls fit the collision grid's budget: counted before any is
// built, so that a track whose walls would flood the grid costs nothing.
bool wallsFitGrid(const ColFile& col)
{
    // The budget is the grid's entry limit or a fixed share per wall, whichever is smaller.
    const uint64_t budget =
        std::min<uint64_t>(CollisionGrid::kMaxEntries, CollisionGrid::kEntriesPerWall * col.walls.size());
    uint64_t used = 0;
    for (const auto& s : col.walls) {
        const auto segment = segmentBetween(s[0], s[1], s[2], s[3]);
        // Walls with no segment cost nothing, as buildWalls skips walls whose ends coincide.
        if (!segment)
            continue;
        // Each wall is counted against what is left of the budget, so the count stops growing once
        // the budget is spent.
        used += CollisionGrid::entriesOf(*segment, budget - used);
        if (used > budget)
            return false;
    }
    return true;
}

void buildWalls(RaceWorld& w, const ColFile& col)
{
    for (const auto& s : col.walls) {
        if (s[0] != s[2] || s[1] != s[3])
            addSegment(w, s[0], s[1], s[2], s[3]);
    }
    for (const auto& p : col.posts)
        addPoint(w, p[0], p[1]);
}

void buildStartGrid(Engine& e, RaceWorld& w, const TrackChoice& s, const AiFile& ai)
{
    std::optional<std::size_t> followedCar;
    std::optional<std::vector<int>> finalClients;
    for (const StartRecord& r : startsOf(ai, s.reversed)) {
        if (r.slot >= w.startSlotModels.size())
            continue;
        const double heading = r.heading();
        const auto model = static_cast<std::size_t>(w.startSlotModels[r.slot]);
        RaceCar& car = constructCar(w, r.x, r.y, heading, w.carModels[model]);
        car.modelIndex = static_cast<uint32_t>(model);
        LapCounter& counter = addCounter(w, car, r.x, r.y, heading, r.slot);
        const int32_t driver = w.startSlotDrivers[r.slot];
        if (r.slot == w.car_follow) {
            w.camera.x = r.x;
            w.camera.y = r.y;
            w.camera.z = kCameraHeight;
            w.followedCounter = &counter;
            followedCar = w.cars.size() - 1;
        } else if (driver >= kNetworkDriver) {
            // The car of the player the start handshake put at position k;
            // outside a networked race nobody drives it.
            if (!finalClients)
                finalClients = netRaceSlots(e);
            if (r.slot < finalClients->size()) {
                const int slot = (*finalClients)[r.slot];
                if (slot >= 0 && static_cast<std::size_t>(slot) < w.remoteCars.size())
                    w.remoteCars[static_cast<std::size_t>(slot)] = &counter;
            }
        } else {
            auto d = std::make_unique<AiDriver>();
            d->car = &car;
            // Kinds count from the first profile of the list.
            d->profile = w.aiProfiles[static_cast<std::size_t>(driver)].get();
            d->counter = &counter;
            w.drivers.push_back(std::move(d));
        }
    }
    // car_follow switches from a start slot to an index into cars: the index recorded for the
    // followed car, or 0 if no start record named its slot. The slot lists are emptied so that the
    // next race's setCarPosition calls begin at slot 0.
    w.car_follow = followedCar ? static_cast<int32_t>(*followedCar) : 0;
    w.startSlotModels.clear();
    w.startSlotDrivers.clear();
}

void buildPath(RaceWorld& w, const TrackChoice& s, const AiFile& ai)
{
    std::vector<PathNode*> gates;
    gates.reserve(ai.gates.size());
    for (const auto& g : ai.gates)
        gates.push_back(&addPathNode(w, g[0], g[1], g[2], g[3]));
    mapBounds(w.map, ai);
    w.startNode = gates[ai.startGate];
    for (std::size_t i = 0; i < gates.size(); ++i) {
        for (uint16_t j : ai.links[i]) {
            // A reversed race links every pair the other way, so the path runs backward through
            // the same gates.
            if (s.reversed)
                linkPathNodes(*gates[j], *gates[i]);
            else
                linkPathNodes(*gates[i], *gates[j]);
        }
    }
    accumulatePathDistances(w);
    const PathNode& start = *w.startNode;
    // Both lists are non-empty by raceIsSound's check of the start gate.
    w.map.startDirection = directionDegrees(start.previous.front()->midpoint - start.next.front()->midpoint);
}

void buildTraffic(RaceWorld& w, const TrafficFile& trf)
{
    // New traffic nodes are appended after those already in the world.
    const std::size_t base = w.trafficNodes.size();
    for (const auto& n : trf.nodes)
        addTrafficNode(w, n[0], n[1]);
    for (std::size_t i = 0; i < trf.links.size(); ++i) {
        TrafficNode& node = *w.trafficNodes[base + i];
        for (uint16_t j : trf.links[i])
            node.links.push_back(w.trafficNodes[j].get());
    }
}

} // namespace

MapValues pathMap(const AiFile& ai, bool reversed)
{
    MapValues m;
    mapBounds(m, ai);
    // Along the first links from the start gate back to it, one step per gate
    // at most: a loop that never returns cannot hold the map up.
    const uint16_t s = ai.startGate;
    int64_t length = 0;
    std::optional<uint16_t> last; // the gate whose first link is the start
    uint16_t at = s;
    // The walk follows first links at most once per gate and stops at a gate without links; length
    // sums the distances between midpoints, each truncated. Without a return to the start, the
    // length is the part walked and the start direction keeps its default.
    for (std::size_t step = 0; step < ai.gates.size() && !ai.links[at].empty(); ++step) {
        const uint16_t next = ai.links[at].front();
        length += static_cast<int64_t>(engine::length(midpointOf(ai.gates[next]) - midpointOf(ai.gates[at])));
        if (next == s) {
            last = at;
            break;
        }
        at = next;
    }
    m.length = static_cast<int32_t>(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
    if (last) {
        // ahead is the start's first link minus the gate before the start; sigma turns it into
        // previous minus next of the built path, since forward that first link is the start's next
        // gate and reversed its previous one.
        const double sigma = reversed ? 1 : -1;
        const Vec2 ahead = midpointOf(ai.gates[ai.links[s].front()]) - midpointOf(ai.gates[*last]);
        m.startDirection = directionDegrees(ahead * sigma);
    }
    return m;
}

std::string bestLapKey(const TrackChoice& s)
{
    // For instance track T, variant 2, reversed gives "bestT2R".
    std::string key = "best" + s.trackName;
    if (s.variant >= 0)
        key += std::to_string(s.variant);
    if (s.reversed)
        key += "R";
    return key;
}

bool buildRace(Engine& e, const TrackFiles& files, std::span<const uint8_t> profileBytes)
{
    const auto col = parseColFile(files.col);
    const auto profiles = parseAiProfiles(profileBytes);
    const auto ai = parseAiFile(files.ai);
    const auto trf = parseTrafficFile(files.trf);
    RaceWorld& w = e.state<RaceWorld>();
    const TrackChoice& s = e.state<TrackChoice>();
    if (!col || !profiles || !ai || !trf ||
        !raceIsSound(w, s, *ai, *trf, w.aiProfiles.size() + profiles->size()))
        return false;
    // The refusal comes before the world is touched, so a refused track leaves it as it was.
    if (!wallsFitGrid(*col)) {
        std::fprintf(
            stderr,
            "engine: track %s, variant %d refused: its %zu walls would fill more than %llu entries of "
            "the collision grid\n",
            s.trackName.c_str(), static_cast<int>(s.variant), col->walls.size(),
            static_cast<unsigned long long>(std::min<uint64_t>(
                CollisionGrid::kMaxEntries, CollisionGrid::kEntriesPerWall * col->walls.size())));
        return false;
    }

    prepareRaceMedia(e, w, s);
    buildWalls(w, *col);
    for (const AiProfile& p : *profiles)
        w.aiProfiles.push_back(std::make_unique<AiProfile>(p));
    buildStartGrid(e, w, s, *ai);
    buildPath(w, s, *ai);
    // readyRace follows the start grid and the path, since it resets every counter and runs a lap
    // pass along the gates.
    readyRace(e, w);
    buildTraffic(w, *trf);

    w.recordKey = bestLapKey(s);
    w.recordText = api::iniGet(e, w.recordKey);
    // A track without a stored record shows zero time.
    if (w.recordText.empty())
        w.recordText = kNoRecord;
    return true;
}

namespace api {

double setTempDir(Engine& e, std::string_view folder)
{
    e.state<TrackChoice>().tempDir = std::string(folder);
    return 0;
}

double setTrackName(Engine& e, double track, double variant, double reversed, double trafficLimit)
{
    const auto t = toInt(track), v = toInt(variant), limit = toInt(trafficLimit);
    // Any argument toInt rejects drops the whole call.
    if (!t || !v || !limit)
        return 0;
    TrackChoice& s = e.state<TrackChoice>();
    RaceWorld& w = e.state<RaceWorld>();
    w.flags.trackIndex = *t;
    // A track number outside the name table is still stored as trackIndex, but the previous track
    // name stays.
    if (*t >= 0 && *t < kTrackNames)
        s.trackName = kTrackName[*t];
    s.variant = *v;
    s.reversed = toFlag(reversed);
    w.trafficLimit = *limit;
    return 0;
}

double setTrackLaps(Engine& e, double laps)
{
    if (const auto n = toInt(laps))
        e.state<RaceWorld>().trackLaps = *n;
    return 0;
}

double setCarFollow(Engine& e, double slot)
{
    if (const auto n = toInt(slot))
        e.state<RaceWorld>().car_follow = *n;
    return 0;
}

double getCarFollow(Engine& e)
{
    return e.state<RaceWorld>().car_follow;
}

double setCarPosition(Engine& e, double model, double driver)
{
    const auto m = toInt(model), d = toInt(driver);
    // Negative model or driver values are dropped; each accepted call appends one start slot,
    // numbered in call order from 0.
    if (!m || !d || !(model >= 0) || !(driver >= 0))
        return 0;
    RaceWorld& w = e.state<RaceWorld>();
    w.startSlotModels.push_back(*m);
    w.startSlotDrivers.push_back(*d);
    return 0;
}

double loadRaceTrack(Engine& e)
{
    const auto files = readTrackFiles(e, e.state<TrackChoice>());
    const auto profiles = readWholeFile(e.path(kProfileTable), kMaxWholeReadBytes);
    if (!files || !profiles)
        return 0;
    // 1 only when every file was found, read and built into the world.
    return buildRace(e, *files, *profiles) ? 1 : 0;
}

double loadMap(Engine& e)
{
    const TrackChoice& s = e.state<TrackChoice>();
    if (s.variant < 0)
        return 0;
    auto file = InputFile::open(e.path(archiveOf(s)));
    if (!file)
        return 0;
    const PakReader reader(*file);
    // Only the .ai entry is read, and it must sit at position 3V + 2, whereas readTrackFiles
    // accepts the three names in any order.
    const auto entry = entryAt(reader, 3 * static_cast<uint64_t>(s.variant) + 2);
    if (!entry || entry->name != s.trackName + ".ai")
        return 0;
    const auto bytes = contentsOf(e, *file, *entry);
    const auto ai = bytes ? parseAiFile(*bytes) : std::nullopt;
    if (!ai)
        return 0;
    // Only the map values are replaced; the race itself is not built.
    e.state<RaceWorld>().map = pathMap(*ai, s.reversed);
    return 1;
}

} // namespace api
} // namespace engine
