#pragma once
// The demo data of the race library, made by our own code: the car model
// table, the computer-driver profiles, four city circuits with three variants
// each, the sound effects and the music, with the archives enciphered by a
// password of the caller's.
//
// Layout under the output folder:
//   game/car.pro, game/ai.pro                   plain tables
//   game/<track>.pak                             per variant V, entries 3V..3V+2:
//                                                <track>.col, <track>.trf, <track>.ai
//   game/sound.pak, game/music.pak
//   demo/<track>-v<V>.path                       the variant's centreline in
//                                                driving order (for a host's
//                                                autopilot; the library never reads it)
//   profile/, tmp/                               empty
//
// A circuit is a rounded polygon: straights joined by arcs of 300 units on
// the centreline, a road 240 wide between two wall polylines, gates across
// the road every ~100 units linked in driving order, posts at the corners'
// inner apexes, and two traffic lanes (one each way) 60 off the centreline.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demodata {

inline constexpr int kTrackCount = 4;
inline constexpr const char* kTrackNames[kTrackCount] = {"paris", "london", "rome", "berlin"};
inline constexpr int kVariants = 3;
inline constexpr int kStartSlots = 6;

inline constexpr double kRoadWidth = 240;
inline constexpr double kCornerRadius = 300;
inline constexpr double kGateSpacing = 100;
inline constexpr double kTrafficSpacing = 200;
inline constexpr double kLaneOffset = 60;

struct Point {
    double x = 0;
    double y = 0;
};

struct StartPose {
    uint8_t slot = 0;
    Point at;
    double heading = 0; // radians; the car faces (cos, sin)
};

// What the three files of a track hold.
struct TrackLayout {
    std::vector<std::array<Point, 2>> walls;
    std::vector<Point> posts;
    std::vector<StartPose> forward;  // behind the start gate, facing the driving direction
    std::vector<StartPose> reversed; // behind it the other way, facing back
    std::vector<std::array<Point, 2>> gates;
    uint16_t startGate = 0;
    std::vector<std::vector<uint16_t>> links; // per gate, the gates it leads to
    std::vector<Point> trafficNodes;
    std::vector<std::vector<uint16_t>> trafficLinks;
};

// The files of a layout. Coordinates are rounded to whole units; a
// coordinate outside 0..2^24 - 1 throws std::logic_error.
std::vector<uint8_t> encodeCol(const TrackLayout& layout);
std::vector<uint8_t> encodeAi(const TrackLayout& layout);
std::vector<uint8_t> encodeTrf(const TrackLayout& layout);

// One variant of a circuit: its three files and what they were made from.
struct TrackVariant {
    std::vector<uint8_t> col;
    std::vector<uint8_t> trf;
    std::vector<uint8_t> ai;

    TrackLayout layout;            // gate 0 is the start gate; coordinates whole units
    std::vector<Point> centreline; // every ~50 units in driving order, from the start gate
    double lapLength = 0;          // of the centreline
};

// Variant `variant` (0..2) of track `track` (0..3).
TrackVariant buildTrackVariant(int track, int variant);

struct CarSpec {
    std::string name;
    double length, width, turnAngle, topSpeed, reverseTopSpeed, acceleration, grip;
    bool traffic;
    uint16_t engineSound;
};

// The demo's car models: three racing cars and a traffic van.
std::vector<CarSpec> demoCars();
std::vector<uint8_t> encodeCarTable(const std::vector<CarSpec>& cars);

// The 16 values of a driver profile, as the drivers use them.
using ProfileValues = std::array<double, 16>;
std::vector<ProfileValues> demoProfiles();
std::vector<uint8_t> encodeAiProfiles(const std::vector<ProfileValues>& profiles);

struct ArchiveEntry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Packs the entries, in order, into `archive` with the library's archive
// writer, enciphered with `password`. False when it cannot be written.
bool writeArchive(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries,
                  std::string_view password);

// The entries of a track archive: the three files of each variant in turn.
std::vector<ArchiveEntry> trackEntries(int track, const std::vector<TrackVariant>& variants);

struct Options {
    uint32_t musicMs = 24000; // length of each music track
};

// Writes the whole demo data under `out`; false when something cannot be
// written.
bool writeDemoData(const std::filesystem::path& out, std::string_view password, const Options& options = {});

// The centreline file: a comment line, then "x y" per line.
std::string centrelineText(const std::vector<Point>& points);
std::optional<std::vector<Point>> readCentreline(const std::filesystem::path& path);

} // namespace demodata
