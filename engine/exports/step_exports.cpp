// The race step, its restart and the car sounds.
#include "car_sounds.h"
#include "export.h"
#include "race_step.h"

using namespace engine;

ENGINE_API double step()
{
    return numberExport(__func__, [&](Engine& e) { return api::step(e); });
}

ENGINE_API double restart()
{
    return numberExport(__func__, [&](Engine& e) { return api::restart(e); });
}

ENGINE_API double updateSounds()
{
    return numberExport(__func__, [&](Engine& e) { return api::updateSounds(e); });
}
