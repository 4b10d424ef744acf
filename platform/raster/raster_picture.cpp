/*
 * Reads single pixels of an RGBA picture and writes a whole picture as an opaque PNG through stb's
 * image writer.
 */
#include "raster_picture.h"

#include <stb_image_write.h>

#include <cstring>

namespace raster {

uint32_t Picture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    // The stored alpha byte is dropped and replaced by full opacity; bytes 10, 20, 30 give
    // 0xFF0A141E.
    return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

bool WritePng(const std::string& path, const Picture& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    // Written opaque: the back buffer's alpha is not part of the picture.
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    // Each four-byte pixel gives up its first three bytes, so the alpha byte never reaches the
    // file.
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        std::memcpy(&rgb[i * 3], &picture.rgba[i * 4], 3);
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, rgb.data(), picture.width * 3) != 0;
}

} // namespace raster
