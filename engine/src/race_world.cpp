/*
 * Ties freeing the world's engine sounds to the engine's destruct steps.
 */
#include "race_world.h"

#include "car_models.h"

namespace engine {

RaceWorld::RaceWorld(Engine& e)
{
    e.addDestructStep(kDestructEngineSounds, [this] { freeEngineSounds(*this); });
}

} // namespace engine
