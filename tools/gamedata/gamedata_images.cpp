// Small images in the formats the engine reads besides the textures' TGA and
// JPEG: a PNG and an uncompressed 32-bit DDS, of sizes that are not squares
// and, for the PNG, not powers of two.
#include "gamedata.h"
#include "gamedata_bytes.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace gamedata {

namespace {

std::vector<uint8_t> Png(int w, int h)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(context);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    stbi_write_png_to_func(append, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// A DDS of one level in A8R8G8B8, its texels from `pixel` (a colour ramp
// by default).
std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t (*pixel)(uint32_t x, uint32_t y) = nullptr)
{
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    PutU32(out, 124);    // header size
    PutU32(out, 0x1007); // caps, height, width, pixel format
    PutU32(out, h);
    PutU32(out, w);
    PutU32(out, w * 4); // pitch
    PutU32(out, 0);     // depth
    PutU32(out, 0);     // levels
    for (int i = 0; i < 11; ++i)
        PutU32(out, 0);
    PutU32(out, 32);   // pixel format size
    PutU32(out, 0x41); // RGB with alpha
    PutU32(out, 0);    // no four-character code
    PutU32(out, 32);   // bits
    PutU32(out, 0x00FF0000);
    PutU32(out, 0x0000FF00);
    PutU32(out, 0x000000FF);
    PutU32(out, 0xFF000000);
    PutU32(out, 0x1000); // a texture
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    for (uint32_t i = 0; i < w * h; ++i)
        PutU32(out, pixel ? pixel(i % w, i / w) : 0xFF000000u | (i * 0x010203u & 0xFFFFFFu));
    return out;
}

// A car's drop shadow: dark under all of the car, its edges soft, and clear
// on the texture's own edge (what lies past it stays as it is).
uint32_t ShadowPixel(uint32_t x, uint32_t y)
{
    const double dx = std::fabs(static_cast<double>(x) - 15.5) / 14.5,
                 dy = std::fabs(static_cast<double>(y) - 15.5) / 14.5;
    const double inside = std::clamp((1 - std::max(dx, dy)) / 0.4, 0.0, 1.0);
    return static_cast<uint32_t>(220 * inside) << 24 | 0x282C28u;
}

} // namespace

std::vector<File> ImageFormats()
{
    return {{"data/textures/sample.png", Png(40, 24)},
            {"data/textures/sample.dds", Dds(64, 16)},
            {"data/textures/car_shadow.dds", Dds(32, 32, &ShadowPixel)}};
}

} // namespace gamedata
