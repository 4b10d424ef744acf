#pragma once
// The mix for a program that records only now and then: OpenAL, FFTW and
// the picture of the sound live in a module of their own, loaded at the
// first recording. A run that records nothing maps none of them. Decoding
// and writing sound files (libsndfile) stays with the program.
#include "mixer.h"
#include "sound_picture.h"

#include <memory>
#include <string>

namespace mixer {

// A mixer made by the module (Mixer::Open there); null with *why when the
// module cannot be loaded or the mix cannot be opened.
std::unique_ptr<Mixer> OpenModuleMixer(std::string* why);
// A picture of a recording made by the module (SoundPicture::Make there);
// null with *why when the module cannot be loaded.
std::unique_ptr<SoundPicture> MakeModuleSoundPicture(int rate, size_t framesPerColumn, std::string* why,
                                                     SoundPictureSize size = {});

// Whether the module is loaded in this process.
bool MixerModuleLoaded();

} // namespace mixer
