#pragma once
// Reader of uncompressed RIFF AVI films: one video stream of 24- or 32-bit
// BI_RGB frames and at most one PCM audio stream. A file whose counts, sizes
// or offsets do not fit is refused whole.
#include "dsound_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dshow_standin {

struct AviFrame {
    size_t offset = 0; // of the frame's bytes in the file
    size_t size = 0;   // 0: a dropped frame that repeats the one before
};

struct AviFilm {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;            // 24 or 32
    bool bottomUp = true;         // rows stored from the bottom (positive height)
    uint32_t usPerFrame = 0;      // microseconds per frame, above 0
    std::vector<AviFrame> frames; // at least one; the first is never dropped
    bool hasAudio = false;
    WAVEFORMATEX audioFormat;
    uint64_t audioBytes = 0;
    std::vector<AviFrame> audio; // the audio chunks in order

    size_t Stride() const { return ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3}; }
    uint64_t DurationUs() const { return static_cast<uint64_t>(usPerFrame) * frames.size(); }
};

constexpr uint32_t kAviMaxSide = 8192;

std::optional<AviFilm> ParseAvi(std::span<const uint8_t> file);

// Writes frame `index` (a dropped frame: the last one kept before it) as
// top-down 32-bit 0x00RRGGBB pixels, width x height, rows pitch bytes apart.
void DecodeAviFrame(std::span<const uint8_t> file, const AviFilm& film, size_t index, uint8_t* out,
                    size_t pitch);

} // namespace dshow_standin
