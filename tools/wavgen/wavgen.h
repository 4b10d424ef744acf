#pragma once
// Writes WAV files of tones and noise: test and demo audio made by our own code.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wavgen {

enum class Encoding { Pcm, Float };

struct Format {
    uint32_t rate = 44100;
    uint16_t channels = 1;
    uint16_t bits = 16; // 8, 16, 24 or 32 for Pcm; 32 for Float
    Encoding encoding = Encoding::Pcm;
};

// A whole RIFF/WAVE file (44-byte header, then the audio) from interleaved
// samples in -1..1; values outside are clipped.
std::vector<uint8_t> Encode(const Format& format, std::span<const float> samples);

// A 44-byte header with exactly these fields (format tag, channels, rate,
// bits, the data chunk's declared size) and `data` bytes after it, whatever
// they claim: files a reader has to refuse.
std::vector<uint8_t> WithFields(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                uint32_t declared, size_t data);

// A sine tone of hz, ms long, at the given amplitude (0..1), the same on
// every channel.
std::vector<uint8_t> Tone(const Format& format, double hz, uint32_t ms, double amplitude = 0.5);

// White noise, ms long, from a seeded generator: the same seed gives the
// same file.
std::vector<uint8_t> Noise(const Format& format, uint32_t ms, uint32_t seed, double amplitude = 0.5);

// Frames in ms of audio at the format's rate.
uint64_t FramesFor(const Format& format, uint32_t ms);

// Writes bytes to path (through a temporary file and a rename); false on failure.
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace wavgen
