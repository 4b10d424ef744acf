#pragma once
// Particle emitters: a game object's particle system turns its emission
// templates into particle descriptors at a fixed interval and hands them to
// the particle registry. It holds and draws no particle itself.
#include "PCoreParts.h"
#include "PDrawable.h"
#include "PKernel.h"
#include "PParticleDesc.h"
#include "PVector.h"
#include "crt_random.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPGameObject;
class PParticleRegistry;

// One emission, filed in the registry by name and copied into the systems
// that name it.
struct ParticleTemplate {
    float lifeTime = 0.0f;               // seconds; the descriptor's life time
    float parameter = 0.0f;              // passed on
    Vector3 direction{0.0f, 0.0f, 1.0f}; // unit axis of the emission cone
    float speed = 0.0f;                  // length of the start velocity
    Vector3 acceleration{0.0f, 0.0f, 0.0f};
    float size = 0.0f;
    uint8_t flag1 = 0;
    std::string typeName;             // the particle kind that receives the descriptor
    int32_t coneAngle = 0;            // degrees, the full opening; 0 emits along the direction
    Vector3 spread{0.0f, 0.0f, 0.0f}; // half extents of the start-position box
};

// The drawable of a particle game object, and a task the owner's activation
// adds to the kernel.
class CPParticleSystem : public CPTask, public GameDrawable {
  public:
    // No update emits more often than this; a longer backlog is dropped.
    static constexpr int kMaxEmissionsPerUpdate = 1000;

    // Copies the registry's template of each name, in order; a name without a
    // template is kept but adds none. Its emissions go to the registry (none
    // without one); it emits with the frame time of the clocks.
    CPParticleSystem(ObjectRecords& records, const EngineClocks& clocks, CPGameObject* owner,
                     std::vector<std::string> typeNames, PParticleRegistry* registry);
    ~CPParticleSystem() override;

    size_t GetObjectSize() const override { return sizeof(CPParticleSystem); }
    std::string GetTypeName() const override { return "CPParticleSystem"; }

    // Restarts the accumulator and the elapsed time, even when running.
    bool Begin() override;
    // Emits once for every interval of frame time gathered.
    void Update() override;
    uint32_t GetTaskData() const override { return 1; }

    // A new system with this one's owner, names, templates, interval,
    // duration, damage and damage target; not running. The engine's
    // references never own, so the copy is handed over as an owned object.
    std::unique_ptr<CPParticleSystem> Clone() const;

    // One emission: a chain of one descriptor per template, spawned at once.
    void Emit();
    // The descriptor of one template; only the first of an emission carries
    // the owner's world position.
    std::unique_ptr<PParticleDesc> MakeDescriptor(const ParticleTemplate& t, bool addOwnerPosition,
                                                  CrtRandom& random) const;

    // An interval that is not positive emits nothing.
    void SetInterval(float seconds) { interval_ = seconds; }
    float GetInterval() const { return interval_; }
    // 0 or less: no limit.
    void SetDuration(float seconds) { duration_ = seconds; }
    float GetDuration() const { return duration_; }
    void SetDamage(float damage) { damage_ = damage; }
    float GetDamage() const { return damage_; }
    void SetDamageTarget(const CPObjectRef& target) { damageTarget_ = target; }
    CPObjectRef GetDamageTarget() const { return damageTarget_; }

    float GetAccumulator() const { return accumulator_; }
    float GetElapsed() const { return elapsed_; }
    const std::vector<ParticleTemplate>& GetTemplates() const { return templates_; }
    const std::vector<std::string>& GetTypeNames() const { return typeNames_; }
    CPGameObject* GetOwner() const { return owner_; }

    // The game object's side.
    std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const override;
    void SetOwner(CPGameObject* owner) override { owner_ = owner; }

  private:
    std::vector<ParticleTemplate> templates_;
    std::vector<std::string> typeNames_;
    float accumulator_ = 0.0f;
    float interval_ = 0.5f;
    float duration_ = -1.0f;
    float elapsed_ = 0.0f;
    float damage_ = 0.0f;
    CPObjectRef damageTarget_;
    CPGameObject* owner_;
    PParticleRegistry* registry_;
    const EngineClocks& clocks_;
};

// The game object of a "psystem" entry of an object description, from its
// fields: name, parent, x, y, z, interval, then the particle names (missing
// fields read as empty, numbers as 0). The parent is the caller's to find.
// Null for snow ("snow", "snow2", "snow3") while the weather of the core's
// settings is off. Its emissions go to the registry.
std::unique_ptr<CPGameObject> MakeParticleObject(CoreParts& core, const std::vector<std::string>& fields,
                                                 PParticleRegistry* registry);
