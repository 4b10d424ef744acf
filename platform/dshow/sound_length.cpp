#include "sound_length.h"

#include "riff.h"

#include <array>
#include <cstring>

namespace dshow_standin {

namespace {

constexpr size_t kPageHeader = 27;
constexpr uint64_t kNoGranule = ~uint64_t{0};

// Ogg's checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, from 0.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}();

uint64_t Le64(const uint8_t* p)
{
    return uint64_t{riff::Le32(p)} | (uint64_t{riff::Le32(p + 4)} << 32);
}

// A whole page at `at` of bytes: its header, lacing and body.
struct Page {
    size_t at = 0, body = 0, size = 0; // body: offset of the body from `at`
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint8_t flags = 0;
};

// The page starting at `at`, when it is whole inside `bytes` and its
// checksum is right.
std::optional<Page> PageAt(std::span<const uint8_t> bytes, size_t at)
{
    if (bytes.size() < kPageHeader || at > bytes.size() - kPageHeader)
        return std::nullopt;
    const uint8_t* p = bytes.data() + at;
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
        return std::nullopt;
    const size_t segments = p[26];
    if (bytes.size() - at < kPageHeader + segments)
        return std::nullopt;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += p[kPageHeader + i];
    Page page{at,          kPageHeader + segments, kPageHeader + segments + body,
              Le64(p + 6), riff::Le32(p + 14),     p[5]};
    if (bytes.size() - at < page.size)
        return std::nullopt;
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size; ++i) {
        const uint8_t b = (i >= 22 && i < 26) ? 0 : p[i];
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
    }
    if (crc != riff::Le32(p + 22))
        return std::nullopt;
    return page;
}

} // namespace

std::optional<SoundLength> OggVorbisLength(std::span<const uint8_t> head, std::span<const uint8_t> tail)
{
    // The first page opens the stream and holds the identification header
    // alone: a first segment (the page has one) of 30 bytes.
    const auto first = PageAt(head, 0);
    if (!first || !(first->flags & 0x02) || head[26] == 0 || head[27] != 30)
        return std::nullopt;
    const uint8_t* id = head.data() + first->body;
    if (id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0 || riff::Le32(id + 7) != 0 || (id[29] & 1) == 0)
        return std::nullopt;
    SoundLength length;
    length.channels = id[11];
    length.rate = riff::Le32(id + 12);
    if (length.channels == 0 || length.rate == 0)
        return std::nullopt;
    // The last whole page of the stream that ends a packet.
    for (size_t at = tail.size() >= kPageHeader ? tail.size() - kPageHeader + 1 : 0; at-- > 0;) {
        const auto page = PageAt(tail, at);
        if (page && page->serial == first->serial && page->granule != kNoGranule) {
            length.frames = page->granule;
            return length;
        }
    }
    return std::nullopt;
}

} // namespace dshow_standin
