#pragma once
// The length of a sound file from its headers alone, for the files the game
// plays as music: an Ogg Vorbis file's identification header and its last
// page. (WAV files are walked by the audio library's stand-in's reader; other
// files are left to libsndfile.)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dshow_standin {

struct SoundLength {
    uint64_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

// The most bytes an Ogg page takes: its header, 255 lacing values and 255
// segments of 255 bytes.
constexpr size_t kOggPageMost = 27 + 255 + 255 * 255;

// An Ogg Vorbis file's length: the rate and channels of the identification
// header on its first page, the frames the last page of the same stream ends
// at (its granule position). `head` holds the file's first bytes and `tail`
// its last ones, each kOggPageMost of them or the whole file. Pages are
// taken only whole and with their checksum right. nullopt when the bytes are
// not the start of an Ogg Vorbis stream or no page of it ends in the tail.
std::optional<SoundLength> OggVorbisLength(std::span<const uint8_t> head, std::span<const uint8_t> tail);

} // namespace dshow_standin
