#pragma once
// The meeting point of everything that starts particle effects and the
// particle kinds that keep, move and draw the particles: emitters hand it
// descriptor chains, it hands each chain's head to the kind it names. It also
// files the emission templates particle systems copy by name and the numbered
// particle-system prototypes of flames.
#include "PCoreParts.h"
#include "PDrawable.h"
#include "PParticleDesc.h"
#include "PParticleSystem.h"
#include "PRenderObject.h"
#include "PRenderParts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PMaterialManager;
class PParticleRegistry;
class PRenderQueue;

// One emission as a particle kind receives it. It lives only for the call:
// a kind copies what it keeps.
struct ParticleEmission {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
    float parameter = 0.0f;
    float size = 0.0f;
    float lifeTime = 0.0f;
    uint8_t flag1 = 0;
    float startAngle = 0.0f; // radians
    uint8_t flag2 = 0;
    std::unique_ptr<PParticleDesc> subDescriptors; // the chain after the head; positions relative to it
    ParticleCallback callback = nullptr;
    CPObjectRef owner;
    // The registry the emission came from, which starts the chain's others.
    PParticleRegistry* registry = nullptr;
};

// One particle of a kind.
struct LiveParticle {
    Vector3 position;
    Vector3 previousPosition; // before the last step
    Vector3 velocity;
    Vector3 acceleration;
    float age = 0.0f;      // seconds
    float lifeTime = 0.0f; // the particle ends once its age passes this
    float parameter = 0.0f;
    float size = 0.0f;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    float startAngle = 0.0f; // radians
    ParticleCallback callback = nullptr;
    std::unique_ptr<PParticleDesc> chain;
    CPObjectRef owner;
};

// A particle kind: receives emissions, moves its particles once per frame
// and draws them as a renderable. The base keeps and draws nothing.
class ParticleKind : public PRenderable {
  public:
    ParticleKind(CoreParts& core, const RenderParts& parts) : PRenderable(core, parts) {}
    Kind GetKind() const override { return Kind::Particles; }
    // Set by the kind while it has work; a spawn on a kind whose flag is
    // clear lists it among the registry's active kinds.
    uint8_t active = 0;

    virtual void AddEmission(ParticleEmission& emission) = 0;
    // Drops every particle.
    virtual void Reset() = 0;
    // Advances the particles by dt seconds.
    virtual void Update(float /*dt*/) {}

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    int GetVertexCount() override { return 0; }
    int GetIndexCount() override { return 0; }
    void WriteGeometry(MeshVertex*, uint16_t*, uint16_t, int) override {}
    void CopyIndices(uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {}
    CPObjectRef GetMaterial() const override { return {}; }
};

// The one kind the engine registers for every particle name: particles fly
// with constant acceleration (v += a dt, p += v dt), age, end once their age
// passes their life time, call their callback with (owner, particle) each
// update while they live, and are drawn as camera-facing quads of their size
// turned by their start angle, with the kind's material. Chained descriptors
// of an emission start particles of their own kinds, placed relative to the
// head.
class GenericParticleKind : public ParticleKind {
  public:
    // The most particles one draw can hold with 16-bit indices.
    static constexpr int kMaxDrawn = 65536 / 4;

    // A kind of the state whose parts these are; its quads face the main
    // view camera of `parts`.
    GenericParticleKind(CoreParts& core, const RenderParts& parts, CPObjectRef material = {});

    size_t GetObjectSize() const override { return sizeof(GenericParticleKind); }
    std::string GetTypeName() const override { return "GenericParticleKind"; }

    void AddEmission(ParticleEmission& emission) override;
    void Reset() override;
    void Update(float dt) override;

    // The quads face the main view camera; without it nothing is drawn.
    int GetVertexCount() override;
    int GetIndexCount() override;
    void WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int flag) override;
    CPObjectRef GetMaterial() const override { return material_; }
    void SetMaterial(const CPObjectRef& material) { material_ = material; }

    std::vector<LiveParticle>& GetParticles() { return particles_; }

  private:
    int DrawnCount() const;

    std::vector<LiveParticle> particles_;
    std::vector<LiveParticle> incoming_; // spawned by callbacks during an update
    bool updating_ = false;
    CPObjectRef material_;
};

class PParticleRegistry : public FlameSource {
  public:
    // A registry whose update task runs in the core's kernel with its frame
    // time, and whose kinds face the view camera of the render parts.
    PParticleRegistry(CoreParts& core, const RenderParts& parts);
    ~PParticleRegistry() override;
    PParticleRegistry(const PParticleRegistry&) = delete;
    // The parts of the state it lives in; its kinds draw for the render parts.
    CoreParts& Core() const { return core_; }
    const RenderParts& Parts() const { return parts_; }
    // The generator its particles draw from: the state's.
    CrtRandom& Random() const { return core_.random; }
    PParticleRegistry& operator=(const PParticleRegistry&) = delete;

    // Starts one emission from the head of a chain; the chain is copied, so
    // the caller may free it at once. A name no kind carries spawns nothing.
    void Spawn(const PParticleDesc& head);
    // Resets every kind and empties the active list.
    void Clear();
    // Copies the source into the destination and rebuilds the rest of the
    // chain with new descriptors; callback and owner stay the destination's,
    // and the copies after the first have none.
    static void CopyDescriptorChain(PParticleDesc& destination, const PParticleDesc& source);

    // One frame of every active kind, each once; then kinds that went idle
    // leave the active list.
    void Update(float dt);
    // The task that runs Update with the frame time, after the emitters (the
    // frame pass draws the kinds that have live particles); the
    // program adds it to the kernel.
    static constexpr int32_t kUpdatePriority = 6000;
    CPTask* GetUpdateTask() const { return updater_.get(); }

    // Files a kind under its name, replacing an earlier one.
    void RegisterType(const std::string& name, std::unique_ptr<ParticleKind> type);
    ParticleKind* GetType(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<ParticleKind>>& GetTypes() const { return types_; }
    const std::vector<CPObjectRef>& GetActiveTypes() const { return activeTypes_; }

    void SetTemplate(const std::string& name, const ParticleTemplate& t) { templates_[name] = t; }
    const ParticleTemplate* FindTemplate(const std::string& name) const;

    // Files a prototype under the next number, which it returns.
    int32_t AddPrototype(std::unique_ptr<CPParticleSystem> prototype);
    size_t GetPrototypeCount() const { return prototypes_.size(); }
    // A copy of prototype flameType; null for a number no prototype has.
    std::unique_ptr<CPObject> MakeFlame(int32_t flameType) override;

  private:
    void UpdateFrame();

    CoreParts& core_;
    const RenderParts& parts_;
    std::unique_ptr<CPObjUpdater> updater_;
    std::vector<std::unique_ptr<CPParticleSystem>> prototypes_;
    std::map<std::string, std::unique_ptr<ParticleKind>> types_;
    std::vector<CPObjectRef> activeTypes_;
    std::map<std::string, ParticleTemplate> templates_;
};

// The material type of the particle kinds: drawn with the scene's main view,
// after the scenery and the fire material.
constexpr int kParticleMaterialType = 100;

// Fills a registry with what the engine's data and game world use: a generic
// kind for every particle name (its material: "particle.fx" with the texture
// "particle_<name>.tga", when the material manager exists), the emission
// templates that descriptions name, and the flame prototypes by number.
// The kinds' materials come from the manager (none without one).
void RegisterEngineParticles(PParticleRegistry& registry, PMaterialManager* materials);

// Files `registry` (whose owner keeps it) as the parts' registry and as the
// source of flames of its core parts; null files none.
void FileParticleRegistry(RenderParts& parts, PParticleRegistry* registry);
