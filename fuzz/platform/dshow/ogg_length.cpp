// The Ogg Vorbis length reader over arbitrary bytes: it either refuses them
// or gives a stream of some channels at some rate.
#include "sound_length.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t n = std::min(size, dshow_standin::kOggPageMost);
    const auto length = dshow_standin::OggVorbisLength({data, n}, {data + size - n, n});
    if (length && (length->channels == 0 || length->rate == 0))
        std::abort();
    return 0;
}
