#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bass_standin {

enum class WavEncoding : uint16_t { Pcm = 1, Float = 3 };

// Layout of one frame of audio.
struct WavFormat {
    WavEncoding encoding = WavEncoding::Pcm;
    uint16_t channels = 0;
    uint32_t rate = 0;        // frames per second
    uint16_t bits = 0;        // container bits per sample
    uint16_t block_align = 0; // bytes per frame
};

// Where the audio of a RIFF/WAVE file lies, in bytes from the file's start.
// data_size is a whole number of frames and never runs past the file.
struct WavLayout {
    WavFormat format;
    uint64_t data_offset = 0;
    uint64_t data_size = 0;
};

// Bytes delivered in file order. Read fills exactly n bytes or fails; Skip
// moves forward by n bytes or fails.
class WavSource {
  public:
    virtual bool Read(uint8_t* dst, size_t n) = 0;
    virtual bool Skip(uint64_t n) = 0;

  protected:
    ~WavSource() = default;
};

// Walks the chunks of a file of total_size bytes up to the start of its
// audio. Accepts integer PCM (8, 16, 24, 32 bits) and 32-bit float, plain or
// in the extensible form, 1 to 8 channels; refuses anything else. A data
// chunk that claims more than the file holds is cut to what is there.
std::optional<WavLayout> ReadWavHeader(WavSource& src, uint64_t total_size);

// The same over a file held in memory.
std::optional<WavLayout> ParseWav(std::span<const uint8_t> file);

} // namespace bass_standin
