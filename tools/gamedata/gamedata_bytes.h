/*
 * Appends 16- and 32-bit integers and floats to a byte vector, least significant byte first,
 * whatever the host's byte order.
 */
#pragma once
// Little-endian writers the binary families share.
#include <cstdint>
#include <cstring>
#include <vector>

namespace gamedata {

inline void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    PutU32(out, static_cast<uint32_t>(v));
}
inline void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits = 0;
    // Copies the float's bit pattern unchanged, so 1.0f goes out as 00 00 80 3F.
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

} // namespace gamedata
