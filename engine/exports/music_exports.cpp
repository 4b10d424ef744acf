// Music.
#include "export.h"
#include "music_player.h"

using namespace engine;

// Each export here passes its own name via __func__ and a lambda that receives the Engine and
// forwards to the api function of the same name; numeric results go through numberExport.
ENGINE_API double musicLoadMenu()
{
    return numberExport(__func__, [&](Engine& e) { return api::musicLoadMenu(e); });
}

ENGINE_API double musicSetVolume(double volume)
{
    return numberExport(__func__, [&](Engine& e) { return api::musicSetVolume(e, volume); });
}

ENGINE_API double musicStep()
{
    return numberExport(__func__, [&](Engine& e) { return api::musicStep(e); });
}

ENGINE_API double musicClear()
{
    return numberExport(__func__, [&](Engine& e) { return api::musicClear(e); });
}

// Text results go through textExport instead of numberExport, so the caller receives a const
// char*.
ENGINE_API const char* musicGetInterpreter()
{
    return textExport(__func__, [&](Engine& e) { return api::musicGetInterpreter(e); });
}

ENGINE_API const char* musicGetTitle()
{
    return textExport(__func__, [&](Engine& e) { return api::musicGetTitle(e); });
}
