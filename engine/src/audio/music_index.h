#pragma once
// The music index, entry 0 of "game/music.pak": a 2-byte track count, then per
// track its category byte (0 menus, 1 races), a 2-byte interpreter length and
// the interpreter, a 2-byte title length and the title. Big-endian. Track i
// plays from archive entry i + 1.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct MusicIndexTrack {
    uint8_t category = 0;
    std::string interpreter;
    std::string title;
};

// The tracks in index order; nothing when the index ends before its last
// track does. Bytes after the last track are ignored.
std::optional<std::vector<MusicIndexTrack>> parseMusicIndex(std::span<const uint8_t> bytes);

} // namespace engine
