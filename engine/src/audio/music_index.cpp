/*
 * Reads the music index: a 2-byte track count, then per track a category byte and interpreter and
 * title strings, each after a 2-byte length; a short file gives nothing, and bytes after the last
 * track are ignored.
 */
#include "music_index.h"

#include "byte_io.h"

namespace engine {

std::optional<std::vector<MusicIndexTrack>> parseMusicIndex(std::span<const uint8_t> bytes)
{
    ByteReader in(bytes);
    const uint32_t count = in.readBigEndian(2);
    std::vector<MusicIndexTrack> tracks;
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        MusicIndexTrack t;
        t.category = static_cast<uint8_t>(in.readBigEndian(1));
        t.interpreter = in.readString(in.readBigEndian(2));
        t.title = in.readString(in.readBigEndian(2));
        tracks.push_back(std::move(t));
    }
    if (!in.ok())
        return std::nullopt;
    return tracks;
}

} // namespace engine
