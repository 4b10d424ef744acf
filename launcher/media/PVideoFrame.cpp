#include "PVideoFrame.h"

#include <algorithm>
#include <cstring>

uint32_t NextPowerOfTwo(uint32_t n)
{
    uint32_t p = 2;
    while (p <= n && p < 0x80000000u)
        p <<= 1;
    return p;
}

void CopyVideoFrame(const uint8_t* source, size_t sourcePitch, uint32_t width, uint32_t height,
                    const VideoTarget& target)
{
    if (!source || !target.bits)
        return;
    const uint32_t w = std::min(width, target.width);
    const uint32_t h = std::min(height, target.height);
    if (target.format == VideoFormat::X8R8G8B8) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(target.bits + target.pitch * y, source + sourcePitch * y, size_t{w} * 4);
        return;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = source + sourcePitch * y;
        uint8_t* d = target.bits + target.pitch * y;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
            const auto pixel = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            d[2 * x] = static_cast<uint8_t>(pixel);
            d[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
        }
    }
}
