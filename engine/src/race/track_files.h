#pragma once
// The files of a track and the computer-driver profiles, read from bytes in
// memory. All numbers are big-endian: a count is a width byte (zero bytes
// before it are skipped) and that many bytes, a coordinate 3 bytes, an index
// or angle 2 bytes, a profile value a signed 4-byte number.
//
// ".col": count S, S walls (x1 y1 x2 y2), count Q, Q posts (x y).
// "game/ai.pro": 2-byte count N, N profiles of 16 values.
// ".ai": count A, A forward start records; count B, B reversed start records
//        (slot: 1 byte, x, y, angle in hundredths of a degree: 2 bytes);
//        count P, P gates (x1 y1 x2 y2); the start gate (2 bytes); then per
//        gate a count L and L gate indices (2 bytes each) it links to.
// ".trf": count T, T nodes (x y); then per node a 1-byte link count and
//        that many node indices (2 bytes each).
//
// A parser reads the whole file or nothing: a file that ends early, or whose
// gate indices name no gate of the file, gives no result.
#include "race_world.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct ColFile {
    std::vector<std::array<uint32_t, 4>> walls; // x1, y1, x2, y2
    std::vector<std::array<uint32_t, 2>> posts; // x, y
};

struct StartRecord {
    uint8_t slot = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t angle = 0; // hundredths of a degree

    // The car's heading in radians: (180 − angle / 100) × π / 180.
    double heading() const;
};

struct AiFile {
    std::vector<StartRecord> forwardStarts;
    std::vector<StartRecord> reversedStarts;
    std::vector<std::array<uint32_t, 4>> gates; // x1, y1, x2, y2
    uint16_t startGate = 0;                     // below gates.size()
    std::vector<std::vector<uint16_t>> links;   // per gate; every index below gates.size()
};

struct TrafficFile {
    std::vector<std::array<uint32_t, 2>> nodes;
    std::vector<std::vector<uint16_t>> links; // per node, as stored (checked when built)
};

std::optional<ColFile> parseColFile(std::span<const uint8_t> bytes);

// The profiles in file order: values 1 to 12, 15 and 16 divided by 65536,
// values 13 and 14 with 65536 subtracted.
std::optional<std::vector<AiProfile>> parseAiProfiles(std::span<const uint8_t> bytes);

std::optional<AiFile> parseAiFile(std::span<const uint8_t> bytes);

std::optional<TrafficFile> parseTrafficFile(std::span<const uint8_t> bytes);

} // namespace engine
