/*
 * Parses the RIFF/WAVE header of a file read through a WavSource. It walks the chunks up to the
 * data chunk and returns the frame layout, the audio's offset and its size. ParseFormat validates
 * the fmt body and unwraps the extensible form to its real tag. SpanSource runs the same walk over
 * bytes already in memory. The walk only moves forward, reading chunk headers and the fmt body and
 * skipping everything else, so a source never has to seek back.
 */
#include "wav_reader.h"

#include "riff.h"

#include <algorithm>
#include <cstring>

namespace bass_standin {
namespace {

constexpr size_t kFormatBodyMax = 40; // the extensible form; longer bodies are skipped
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kMaxRate = 1000000;
constexpr uint16_t kMaxChannels = 8;
// Bytes 2..15 of the sub-format identifier shared by the PCM and float forms.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

using riff::Le16;
using riff::Le32;

// body holds at least 16 bytes, because the caller refuses shorter fmt chunks; n tells whether the
// 40-byte extensible fields are present.
std::optional<WavFormat> ParseFormat(const uint8_t* body, size_t n)
{
    uint16_t tag = Le16(body);
    const uint16_t channels = Le16(body + 2);
    const uint32_t rate = Le32(body + 4);
    const uint16_t align = Le16(body + 12);
    const uint16_t bits = Le16(body + 14);
    if (tag == kTagExtensible) {
        // The extensible form needs the full 40 bytes, an extension size of at least 22 and the
        // shared sub-format tail; the real tag is then read at offset 24.
        if (n < kFormatBodyMax || Le16(body + 16) < 22 ||
            std::memcmp(body + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return std::nullopt;
        tag = Le16(body + 24);
    }
    WavFormat f;
    if (tag == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        f.encoding = WavEncoding::Pcm;
    else if (tag == kTagFloat && bits == 32)
        f.encoding = WavEncoding::Float;
    else
        return std::nullopt;
    // A block must be exactly one container sample per channel, so 24-bit stereo needs align 6.
    if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate ||
        align != channels * (bits / 8))
        return std::nullopt;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.block_align = align;
    return f;
}

class SpanSource final : public WavSource {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Read(uint8_t* dst, size_t n) override
    {
        // Comparing against the bytes remaining cannot overflow, as pos_ + n could.
        if (n > bytes_.size() - pos_)
            return false;
        std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(uint64_t n) override
    {
        if (n > bytes_.size() - pos_)
            return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

} // namespace

std::optional<WavLayout> ReadWavHeader(WavSource& src, uint64_t total_size)
{
    uint8_t form[12];
    // A file shorter than the 12-byte RIFF form is refused before any read.
    if (total_size < sizeof form || !src.Read(form, sizeof form) || Le32(form) != riff::kRiff ||
        Le32(form + 8) != riff::Tag('W', 'A', 'V', 'E'))
        return std::nullopt;
    uint64_t pos = sizeof form;
    std::optional<WavFormat> format;
    // pos counts bytes taken from the source, so the walk stops when too little is left for
    // another 8-byte chunk header.
    while (total_size - pos >= 8) {
        uint8_t bytes[riff::kHeaderSize];
        if (!src.Read(bytes, sizeof bytes))
            return std::nullopt;
        pos += sizeof bytes;
        const riff::Header head = riff::ReadHeader(bytes);
        const uint64_t size = head.size;
        const uint64_t left = total_size - pos;
        if (head.id == riff::Tag('d', 'a', 't', 'a')) {
            if (!format)
                return std::nullopt;
            // The claimed size is cut to the bytes left, then to whole frames: a claimed 1000
            // bytes of 16-bit stereo with only 999 left gives 996. pos is now the audio's offset.
            uint64_t n = std::min(size, left);
            n -= n % format->block_align;
            return WavLayout{*format, pos, n};
        }
        const uint64_t padded = head.Padded();
        // A chunk before data must fit in the file at its Padded() size.
        if (padded > left)
            return std::nullopt;
        uint64_t skip = padded;
        if (head.id == riff::Tag('f', 'm', 't', ' ')) {
            // A second fmt chunk, or one shorter than the 16 base bytes, is refused.
            if (format || size < 16)
                return std::nullopt;
            uint8_t body[kFormatBodyMax] = {};
            const size_t take = static_cast<size_t>(std::min<uint64_t>(size, sizeof body));
            if (!src.Read(body, take))
                return std::nullopt;
            format = ParseFormat(body, take);
            if (!format)
                return std::nullopt;
            // Only the unread rest of the padded chunk is skipped.
            skip -= take;
        }
        if (skip > 0 && !src.Skip(skip))
            return std::nullopt;
        pos += padded;
    }
    // Reaching the end without a data chunk is a refusal.
    return std::nullopt;
}

std::optional<WavLayout> ParseWav(std::span<const uint8_t> file)
{
    SpanSource src(file);
    return ReadWavHeader(src, file.size());
}

} // namespace bass_standin
