#pragma once
// A picture in memory and the project's PNG writer (stb's image writer).
#include <cstdint>
#include <string>
#include <vector>

namespace raster {

// One picture: RGBA bytes, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // The pixel at (x, y) as 0xFFRRGGBB (a picture is opaque: the back
    // buffer's alpha is not shown); 0 outside.
    uint32_t At(int x, int y) const;
};

// Writes the picture as a PNG file; false when it cannot.
bool WritePng(const std::string& path, const Picture& picture);

} // namespace raster
