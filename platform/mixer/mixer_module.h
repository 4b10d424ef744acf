#pragma once
// The mixer module's one entry, shared by the module and its loader: what a
// recording needs that maps OpenAL and FFTW.
#include "mixer.h"
#include "sound_picture.h"

#include <cstddef>
#include <memory>
#include <string>

namespace mixer {

inline constexpr const char* kMixerModule = "libpd_sound_mixer.so";
inline constexpr const char* kMixerEntry = "pd_sound_mixer_parts";

// What the module makes: Mixer::Open and SoundPicture::Make as they run in it.
struct MixerParts {
    std::unique_ptr<Mixer> (*openMixer)(std::string* why);
    std::unique_ptr<SoundPicture> (*makeSoundPicture)(int rate, size_t framesPerColumn,
                                                      SoundPictureSize size);
};
using MixerPartsFunction = const MixerParts*();

} // namespace mixer
