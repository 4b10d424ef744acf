#pragma once
// Track loading: the host chooses a track, its variant and direction, the
// laps and the start grid, then `loadRaceTrack` reads the track's walls and
// posts, the driver profiles, the start records and the path of gates, and the
// traffic network, and builds the race from them: cars, progress counters,
// computer drivers, the gates with their distances, the small map's values.
// `loadMap` reads only the path, for the map of a track not raced yet.
//
// Track variant V lives in "game/<track>.pak" as entries 3V to 3V + 2, named
// "<track>.col", "<track>.trf" and "<track>.ai". They are read straight from
// the archive into memory: nothing is extracted, so no file of a track ever
// lands in a folder another process could be using.
//
// A track is refused as a whole: when a file is missing, ends early or names
// a gate, node, slot, model or profile that does not exist, or when its walls
// would file more entries in the collision grid than their number allows
// (CollisionGrid::kEntriesPerWall each on average, kMaxEntries in all),
// nothing of the race is built and the world stays as it was.
#include "engine.h"
#include "race_world.h"
#include "track_files.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kTrackNames = 4;
inline constexpr const char* kTrackName[kTrackNames] = {"paris", "london", "rome", "berlin"};

// What the host chose for the next race.
struct TrackChoice {
    // Stored as given. Tracks are read from their archives in memory, so
    // nothing of a track is written there.
    std::string tempDir;
    std::string trackName;
    int32_t variant = 0;
    bool reversed = false;
};

// The three files of a track variant, in memory.
struct TrackFiles {
    std::vector<uint8_t> col;
    std::vector<uint8_t> ai;
    std::vector<uint8_t> trf;
};

// Builds the race of a track from its files and the profile table into the
// world, as the host's selection and start slots say. False, with nothing
// built, when anything is missing, short or out of range.
bool buildRace(Engine& e, const TrackFiles& files, std::span<const uint8_t> profiles);

// The map of a path: bounds of the gates' midpoints, the start gate's place
// within them and the direction of travel there, and the length of the loop
// of first links from the start gate (at most one step per gate when the loop
// does not come back to it).
MapValues pathMap(const AiFile& ai, bool reversed);

// The profile key of the track's best lap: "best", the track name, the
// variant's digits (none when negative) and "R" when reversed.
std::string bestLapKey(const TrackChoice& s);

namespace api {

double setTempDir(Engine& e, std::string_view folder);
double setTrackName(Engine& e, double track, double variant, double reversed, double trafficLimit);
double setTrackLaps(Engine& e, double laps);
double setCarFollow(Engine& e, double slot);
double getCarFollow(Engine& e);
double setCarPosition(Engine& e, double model, double driver);
// 1 when the race is built, 0 when the track is refused.
double loadRaceTrack(Engine& e);
// 1 when the map values are read, 0 (nothing changed) when the path is refused.
double loadMap(Engine& e);

} // namespace api
} // namespace engine
