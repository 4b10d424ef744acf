#include "raster_picture.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstring>

namespace raster {

uint32_t Picture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

std::string EncodePng(const Picture& picture)
{
    std::string bytes;
    if (picture.width <= 0 || picture.height <= 0)
        return bytes;
    // Written opaque: the back buffer's alpha is not part of the picture.
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        std::memcpy(&rgb[i * 3], &picture.rgba[i * 4], 3);
    const auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (stbi_write_png_to_func(append, &bytes, picture.width, picture.height, 3, rgb.data(),
                               picture.width * 3) == 0)
        bytes.clear();
    return bytes;
}

bool WritePng(const std::string& path, const Picture& picture)
{
    const std::string bytes = EncodePng(picture);
    if (bytes.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace raster
