// The WAV header reader over arbitrary bytes: it either refuses them or
// places whole frames of audio inside the input.
#include "wav_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto layout = bass_standin::ParseWav({data, size});
    if (layout) {
        const auto& l = *layout;
        if (l.data_offset > size || l.data_size > size - l.data_offset || l.format.block_align == 0 ||
            l.data_size % l.format.block_align != 0 || l.format.rate == 0 || l.format.channels == 0)
            std::abort();
    }
    return 0;
}
