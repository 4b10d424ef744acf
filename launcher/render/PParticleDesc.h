#pragma once
#include "PObject.h"
#include "PVector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CPGameObject;
struct LiveParticle;

// Called by a particle kind for each live particle of an emission.
using ParticleCallback = void (*)(CPGameObject* owner, LiveParticle& particle);

// One particle emission; chained records are emitted together with it.
struct PParticleDesc {
    PParticleDesc() = default;
    // Frees the chain behind this record one record at a time, so that a long
    // chain cannot exhaust the stack.
    ~PParticleDesc()
    {
        std::unique_ptr<PParticleDesc> chain = std::move(next);
        while (chain)
            chain = std::move(chain->next);
    }
    PParticleDesc(const PParticleDesc&) = delete;
    PParticleDesc& operator=(const PParticleDesc&) = delete;

    std::string name; // the particle kind
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
    float size = 0.0f;
    float parameter = 0.0f;
    float lifeTime = 0.0f; // seconds
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    std::unique_ptr<PParticleDesc> next;
    ParticleCallback callback = nullptr;
    CPObjectRef owner;
};
