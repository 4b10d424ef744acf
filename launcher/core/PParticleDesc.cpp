/*
 * Frees the next chain in a loop, avoiding one nested destructor per link.
 */
#include "PParticleDesc.h"

PParticleDesc::~PParticleDesc()
{
    std::unique_ptr<PParticleDesc> chain = std::move(next);
    while (chain)
        chain = std::move(chain->next);
}
