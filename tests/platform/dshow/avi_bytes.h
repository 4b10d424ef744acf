// Films put together chunk by chunk, for the reader's tests: little-endian
// numbers, chunks padded to an even size, and lists of chunks.
#pragma once

#include <cstdint>
#include <vector>

namespace avi_bytes {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline Bytes Chunk(const char* id, const Bytes& data)
{
    Bytes b(id, id + 4);
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// A list chunk: `head` ("LIST" or "RIFF"), its type and its items.
inline Bytes List(const char* head, const char* type, const std::vector<Bytes>& items)
{
    Bytes data(type, type + 4);
    for (const Bytes& item : items)
        data.insert(data.end(), item.begin(), item.end());
    return Chunk(head, data);
}

} // namespace avi_bytes
