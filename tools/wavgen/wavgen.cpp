/*
 * Builds WAV files in memory and writes them to disk. Tone and Noise fill an interleaved float
 * buffer of FramesFor frames times channels samples and pass it to Encode, which writes the
 * 44-byte header through Header and then quantizes each sample with PutSample. WithFields reuses
 * Header with arbitrary field values and filler bytes. Every multi-byte field goes out
 * little-endian through Put16 and Put32, and WriteFile puts the result on disk through a ".tmp"
 * file and a rename.
 */
#include "wavgen.h"

#include "crt_random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace wavgen {
namespace {

// Low byte first; the upper 16 bits of v are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

// For PCM the clamped value is scaled by 2^(bits-1)-1: at 16 bits 0.5*32767 = 16383.5 rounds to
// 16384, written as 0x00 0x40.
void PutSample(std::vector<uint8_t>& out, const Format& f, float v)
{
    v = std::clamp(v, -1.0f, 1.0f);
    if (f.encoding == Encoding::Float) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Put32(out, bits);
        return;
    }
    const int bytes = f.bits / 8;
    const double full = std::ldexp(1.0, f.bits - 1) - 1; // largest positive value
    const auto q = static_cast<int64_t>(std::lround(v * full));
    if (bytes == 1) {
        // -1 maps to -127+128 = 1 and +1 to 255, so 0 is never produced.
        out.push_back(static_cast<uint8_t>(q + 128)); // 8-bit audio is unsigned
        return;
    }
    // Writes the low bytes of the two's-complement value, so -1 at 24 bits becomes FF FF FF.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(q) >> (8 * i)));
}

} // namespace

uint64_t FramesFor(const Format& format, uint32_t ms)
{
    // The 64-bit product cannot overflow (384000*3600000 exceeds 2^32); the division truncates, so
    // 1 ms at 22050 Hz gives 22 frames.
    return uint64_t{format.rate} * ms / 1000;
}

std::vector<uint8_t> Header(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t declared,
                            uint32_t riff_body)
{
    // Bytes per frame: 44100 Hz stereo 16-bit gives align 4 and a byte rate of 176400.
    const uint32_t align = channels * (bits / 8u);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, riff_body);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    // A 16-byte fmt chunk with no extension, which keeps the header at 44 bytes.
    Put32(out, 16);
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * align);
    Put16(out, static_cast<uint16_t>(align));
    Put16(out, bits);
    PutTag(out, "data");
    Put32(out, declared);
    return out;
}

std::vector<uint8_t> Encode(const Format& f, std::span<const float> samples)
{
    // Tag 3 marks float and 1 PCM; the RIFF size counts everything after its own 8 bytes, the 36
    // remaining header bytes plus the data.
    const auto data = static_cast<uint32_t>(samples.size() * (f.bits / 8u));
    std::vector<uint8_t> out =
        Header(f.encoding == Encoding::Float ? 3 : 1, f.channels, f.rate, f.bits, data, 36 + data);
    out.reserve(44 + data);
    for (float v : samples)
        PutSample(out, f, v);
    return out;
}

std::vector<uint8_t> WithFields(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                uint32_t declared, size_t data)
{
    std::vector<uint8_t> out = Header(tag, channels, rate, bits, declared, static_cast<uint32_t>(36 + data));
    // Filler bytes 0, 7, 14, … wrapping at 256, however many the header declared.
    for (size_t i = 0; i < data; ++i)
        out.push_back(static_cast<uint8_t>(i * 7));
    return out;
}

std::vector<uint8_t> Tone(const Format& f, double hz, uint32_t ms, double amplitude)
{
    const uint64_t frames = FramesFor(f, ms);
    std::vector<float> samples;
    samples.reserve(frames * f.channels);
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / f.rate;
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
        // The phase comes from the frame index over the rate, and the same value fills each
        // channel of the frame.
        samples.insert(samples.end(), f.channels, v);
    }
    return Encode(f, samples);
}

std::vector<uint8_t> Noise(const Format& f, uint32_t ms, uint32_t seed, double amplitude)
{
    CrtRandom rng(seed);
    const uint64_t count = FramesFor(f, ms) * f.channels;
    std::vector<float> samples;
    samples.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // u in 0..1 becomes 2u-1 in -1..1, scaled by amplitude.
        const double u = rng.Next() / static_cast<double>(CrtRandom::kMax); // 0..1
        samples.push_back(static_cast<float>(amplitude * (2 * u - 1)));
    }
    return Encode(f, samples);
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes)
{
    const std::string tmp = path + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr)
        return false;
    // An empty write counts as written; fclose is still checked because buffered data can fail to
    // flush there.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // The path itself is only touched by a successful rename, so a failure leaves no partial
        // file under that name.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace wavgen
