#pragma once
// A texture's pixel as a person reads it: red, green and blue, each widened
// to 8 bits. A 16-bit pixel is 5 bits of red, 6 of green and 5 of blue; any
// other is read as X8R8G8B8.
#include <cstdint>

struct PixelColour {
    uint32_t r = 0, g = 0, b = 0;
};

inline PixelColour ColourOfPixel(uint32_t pixel, bool r5g6b5)
{
    if (r5g6b5)
        return {((pixel >> 11) & 0x1F) * 255 / 31, ((pixel >> 5) & 0x3F) * 255 / 63,
                (pixel & 0x1F) * 255 / 31};
    return {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
}
