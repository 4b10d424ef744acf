#include "PPlayer.h"

// The particle's fields come with the particle registry.
void FlameHitCallback(CPGameObject*, LiveParticle&) {}
