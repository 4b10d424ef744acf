// The audio device and sound effects.
#include "audio_effects.h"
#include "export.h"

using namespace engine;

// Each export here runs its api:: call on the one Engine through numberExport, so an exception
// stays inside the library and the caller gets a double back.
ENGINE_API double audioInit()
{
    return numberExport(__func__, [&](Engine& e) { return api::audioInit(e); });
}

ENGINE_API double audioFree()
{
    return numberExport(__func__, [&](Engine& e) { return api::audioFree(e); });
}

// k and volume go through as doubles; any rounding or range check is left to api::.
ENGINE_API double soundAdd(double k)
{
    return numberExport(__func__, [&](Engine& e) { return api::soundAdd(e, k); });
}

ENGINE_API double soundClear()
{
    return numberExport(__func__, [&](Engine& e) { return api::soundClear(e); });
}

ENGINE_API double soundPlay(double k)
{
    return numberExport(__func__, [&](Engine& e) { return api::soundPlay(e, k); });
}

ENGINE_API double soundSetVolume(double volume)
{
    return numberExport(__func__, [&](Engine& e) { return api::soundSetVolume(e, volume); });
}
