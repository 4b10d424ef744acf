/*
 * Loads the mixer module on first use and forwards mixer and sound-picture creation to the
 * function table its entry returns. Parts runs the load once per process through std::call_once
 * and keeps both the table and the load error, so a failed load is not retried and every later
 * caller gets the same reason in *why.
 */
#include "mixer_open.h"

#include "mixer_module.h"
#include "module_loader.h"

#include <mutex>

namespace mixer {

namespace {

struct Module {
    const MixerParts* parts = nullptr;
    std::string error;
};

const MixerParts* Parts(std::string* why)
{
    static std::once_flag once;
    static Module module;
    std::call_once(once, [] {
        auto* entry = reinterpret_cast<MixerPartsFunction*>(
            standin::OpenModuleEntry("the mixer's module", kMixerModule, kMixerEntry, &module.error));
        if (entry)
            module.parts = entry();
    });
    if (!module.parts)
        *why = module.error;
    return module.parts;
}

} // namespace

std::unique_ptr<Mixer> OpenModuleMixer(std::string* why)
{
    const MixerParts* parts = Parts(why);
    return parts ? parts->openMixer(why) : nullptr;
}

std::unique_ptr<SoundPicture> MakeModuleSoundPicture(int rate, size_t framesPerColumn, std::string* why,
                                                     SoundPictureSize size)
{
    const MixerParts* parts = Parts(why);
    return parts ? parts->makeSoundPicture(rate, framesPerColumn, size) : nullptr;
}

bool MixerModuleLoaded()
{
    return standin::ModuleLoaded(kMixerModule);
}

} // namespace mixer
