// The AVI reader over arbitrary bytes: a film it accepts has every frame
// inside the input at its full size, and decoding each frame stays inside
// the input and the picture.
#include "avi_reader.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> file(data, size);
    const auto film = dshow_standin::ParseAvi(file);
    if (!film)
        return 0;
    if (film->width == 0 || film->height == 0 || film->width > dshow_standin::kAviMaxSide ||
        film->height > dshow_standin::kAviMaxSide || film->frames.empty() || film->usPerFrame == 0)
        std::abort();
    const size_t frameSize = film->Stride() * film->height;
    for (const auto& f : film->frames)
        if (f.offset > size || f.size > size - f.offset || (f.size != 0 && f.size != frameSize))
            std::abort();
    std::vector<uint8_t> picture(size_t{film->width} * film->height * 4);
    for (size_t i = 0; i < film->frames.size() && i < 16; ++i)
        dshow_standin::DecodeAviFrame(file, *film, i, picture.data(), size_t{film->width} * 4);
    return 0;
}
