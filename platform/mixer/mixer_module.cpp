// The entry of the mixer's module (mixer_open.h loads it).
#include "mixer_module.h"

extern "C" __attribute__((visibility("default"))) const mixer::MixerParts* pd_sound_mixer_parts()
{
    static constexpr mixer::MixerParts kParts{&mixer::Mixer::Open, &mixer::SoundPicture::Make};
    return &kParts;
}
