#pragma once
// Reading RIFF files (waves, films): little-endian fields, chunk headers and
// the walk over the chunks of a file held in memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace riff {

inline uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t Tag(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kRiff = Tag('R', 'I', 'F', 'F');
constexpr uint32_t kList = Tag('L', 'I', 'S', 'T');
constexpr std::size_t kHeaderSize = 8;

// The eight bytes before a chunk's body: its identifier and the size of its
// body. A body of odd size is followed by one pad byte.
struct Header {
    uint32_t id = 0;
    uint32_t size = 0;
    uint64_t Padded() const { return uint64_t{size} + (size & 1); }
};

inline Header ReadHeader(const uint8_t* p)
{
    return Header{Le32(p), Le32(p + 4)};
}

struct Chunk {
    uint32_t id = 0;
    uint32_t type = 0;    // of LIST chunks: the four bytes that open the body
    std::size_t data = 0; // offset of the body (after the type for lists)
    std::size_t size = 0; // bytes of the body (without the type for lists)
};

// The chunks between begin and end of a file, each wholly inside; nullopt
// when one overruns. The pad byte of the last chunk may be missing.
std::optional<std::vector<Chunk>> Chunks(std::span<const uint8_t> file, std::size_t begin, std::size_t end);

// The chunks of the body of a file that opens with "RIFF" and the form type
// (for instance "AVI "); nullopt when it does not or its size overruns.
std::optional<std::vector<Chunk>> Form(std::span<const uint8_t> file, uint32_t form);

} // namespace riff
