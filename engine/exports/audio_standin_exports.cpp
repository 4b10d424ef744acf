// Not the library's own exports: the controls of the audio stand-in linked
// into it, for the program that stands in for the game. The stand-in's clock
// moves only when told (the real audio library plays in real time), and a
// recording of what plays is asked for here.
#include "bass_standin.h"
#include "export.h"

#include <cmath>
#include <string>

namespace {

std::string g_recordWhy;

} // namespace

// Starts recording the mix into the WAV file at path: 1, else 0 with the
// reason in audioStandInRecordWhy.
ENGINE_API double audioStandInRecord(const char* path) noexcept
{
    try {
        g_recordWhy.clear();
        return bass_standin::StartMix(std::string(engine::arg(path)), false, &g_recordWhy) ? 1 : 0;
    } catch (...) {
        g_recordWhy = "out of memory";
        return 0;
    }
}

ENGINE_API const char* audioStandInRecordWhy() noexcept
{
    return g_recordWhy.c_str();
}

// Moves the stand-in's clock on by ms (0 to 60000 milliseconds; anything
// else is ignored): what became due plays, and is mixed when recording.
ENGINE_API double audioStandInAdvance(double ms) noexcept
{
    if (!(ms >= 0 && ms <= 60000))
        return 0;
    try {
        bass_standin::Advance(static_cast<uint32_t>(ms));
        return 1;
    } catch (...) {
        return 0;
    }
}

// Ends the recording: the frames written, or -1 when nothing was recording
// or the file could not be written (the reason in audioStandInRecordWhy).
ENGINE_API double audioStandInRecordEnd() noexcept
{
    try {
        const double frames = static_cast<double>(bass_standin::MixedFrames());
        return bass_standin::EndMix(&g_recordWhy) ? frames : -1;
    } catch (...) {
        return -1;
    }
}
