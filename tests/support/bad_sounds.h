#pragma once
// Sound files the mix must refuse with a reason, each made from a good
// one-channel 16-bit WAV with one header field wrong: the channel count, the
// rate, the sample format, the data size or the frames' length.
#include "wavgen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct BadSound {
    std::string name;
    std::vector<uint8_t> file;
};

inline std::vector<BadSound> BadSoundFiles()
{
    return {
        {"0 channels", wavgen::WithFields(1, 0, 44100, 16, 400, 400)},
        {"9 channels", wavgen::WithFields(1, 9, 44100, 16, 396, 396)},
        {"0 Hz", wavgen::WithFields(1, 1, 0, 16, 400, 400)},
        {"10 MHz", wavgen::WithFields(1, 1, 10000000, 16, 400, 400)},
        {"a data size past the file", wavgen::WithFields(1, 1, 44100, 16, 4000, 400)},
        {"a truncated frame", wavgen::WithFields(1, 2, 44100, 16, 402, 402)},
        {"an unknown sample format", wavgen::WithFields(0x1234, 1, 44100, 16, 400, 400)},
    };
}

} // namespace testsupport
