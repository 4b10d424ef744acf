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

// A smooth wave of period `period` texels, -1 to 1.
double Wave(double t, double period)
{
    return std::sin(2 * 3.14159265358979 * t / period);
}

uint32_t Opaque(double r, double g, double b)
{
    auto c = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// A level's colour map, laid once over the whole ground (about 12 units a
// texel): meadows from green to olive, with darker fields and patches of
// bare brown earth.
uint32_t LandColour(uint32_t x, uint32_t y)
{
    const double fields = Wave(x, 12) * Wave(y + 5, 9) + 0.6 * Wave(x + y, 7);
    const double earth = std::max(0.0, Wave(x * 2 + 7, 23) * Wave(y * 3 + 2, 29) - 0.4) * 2;
    return Opaque(100 + 30 * fields + 70 * earth, 150 + 35 * fields - 30 * earth,
                  60 + 15 * fields + 10 * earth);
}

// The detail map, repeated every 5 units over the colour map at twice its
// brightness: grey around a half, with blades and clods.
uint32_t LandDetail(uint32_t x, uint32_t y)
{
    const uint32_t h = (x * 73856093u ^ y * 19349663u) % 2654435761u;
    const double grain = static_cast<double>(h % 61) - 30 + 15 * Wave(x + 3 * y, 16);
    return Opaque(128 + grain, 128 + grain * 1.2, 128 + grain * 0.8);
}

// The lightning bolt's cracked glow.
uint32_t BoltPixel(uint32_t x, uint32_t y)
{
    const double d = std::fabs(static_cast<double>(x) - 15.5 - 6 * Wave(y, 16)) / 16;
    const double glow = std::clamp(1 - d * 3, 0.0, 1.0);
    return static_cast<uint32_t>(255 * glow) << 24 | 0xC0D8FFu;
}

} // namespace

std::vector<File> ImageFormats()
{
    std::vector<File> files = {{"data/textures/sample.png", Png(40, 24)},
                               {"data/textures/sample.dds", Dds(64, 16)},
                               {"data/textures/car_shadow.dds", Dds(32, 32, &ShadowPixel)},
                               {"data/textures/razlom.dds", Dds(32, 32, &BoltPixel)}};
    for (const char* level : {"level1", "level2"}) {
        files.push_back({std::string("data/textures/") + level + "/color.dds", Dds(256, 256, &LandColour)});
        files.push_back({std::string("data/textures/") + level + "/detail1.dds", Dds(64, 64, &LandDetail)});
    }
    return files;
}

} // namespace gamedata
