/*
 * Passes a live particle's position, previous position, size and age to FlameHit, with the owner
 * cast to a player.
 */
#include "PParticleRegistry.h"
#include "PPlayer.h"

void FlameHitCallback(CPGameObject* owner, LiveParticle& particle)
{
    // The dynamic_cast gives null when the owner is not a CPPlayer.
    FlameHit(dynamic_cast<CPPlayer*>(owner), particle.position, particle.previousPosition, particle.size,
             particle.age);
}
