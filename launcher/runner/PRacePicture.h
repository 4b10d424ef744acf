#pragma once
// The race seen from above: the track, its gates, each car's trail and the
// way the race goes, with a key naming every car's trail and its place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using TrailPoints = std::vector<std::pair<float, float>>;

struct RaceTrails {
    TrailPoints track;
    TrailPoints gates;
    std::map<std::string, TrailPoints> cars; // by name; the player's is "player"
    // Every racing car in race order, and how many of them lead it with a
    // place the race handed out. Cars that drove without racing (traffic)
    // are left out and keyed without a place.
    std::vector<std::string> order;
    size_t handedOut = 0;
};

// The race picture's width: the cars' and the track's span across, a margin
// each side, and never narrower than the key below it needs.
inline float RacePictureWidth(float minX, float maxX, float pad)
{
    return std::max(maxX - minX + 2 * pad, 620.0f);
}

// The race order: the cars the race placed, in their places, then the
// others by the distance they drove (progress), the farthest first, cars
// that drove as far keeping the order given.
std::vector<std::string> RaceOrder(std::vector<std::string> placed,
                                   std::vector<std::pair<int32_t, std::string>> byProgress);

// The picture as SVG.
std::string RacePictureSvg(const RaceTrails& trails);
