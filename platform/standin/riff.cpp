/*
 * Walks the chunk headers in a range of the span and rejects any chunk whose body runs past the
 * range. Form checks the file's opening header and hands its body to Chunks.
 */
#include "riff.h"

namespace riff {

std::optional<std::vector<Chunk>> Chunks(std::span<const uint8_t> f, std::size_t begin, std::size_t end)
{
    std::vector<Chunk> out;
    std::size_t pos = begin;
    while (pos < end) {
        if (end - pos < kHeaderSize)
            return std::nullopt;
        const Header h = ReadHeader(&f[pos]);
        // Compared against what is left of the range rather than adding to pos, so a size near the
        // 32-bit limit cannot wrap the offset.
        if (h.size > end - pos - kHeaderSize)
            return std::nullopt;
        Chunk c;
        c.id = h.id;
        c.data = pos + kHeaderSize;
        c.size = h.size;
        if (c.id == kList) {
            if (h.size < 4)
                return std::nullopt;
            c.type = Le32(&f[c.data]);
            c.data += 4;
            c.size -= 4;
        }
        out.push_back(c);
        pos += kHeaderSize + h.size;
        // When the pad byte after the last chunk is missing, the walk ends here instead of
        // failing.
        if (h.size & 1) {
            if (pos >= end)
                break;
            ++pos;
        }
    }
    return out;
}

std::optional<std::vector<Chunk>> Form(std::span<const uint8_t> f, uint32_t form)
{
    if (f.size() < 12 || Le32(&f[0]) != kRiff || Le32(&f[8]) != form)
        return std::nullopt;
    const uint32_t size = Le32(&f[4]);
    // The body must hold at least the form type. The size counts from byte 8, so the chunks run
    // from byte 12 to byte 8 + size.
    if (size < 4 || size > f.size() - kHeaderSize)
        return std::nullopt;
    return Chunks(f, 12, kHeaderSize + std::size_t{size});
}

} // namespace riff
