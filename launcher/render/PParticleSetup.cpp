/*
 * Fills a registry with the engine's particle kinds, its emission templates and one flame
 * prototype. Kinds are registered first for the world names, then for each template's kind, each
 * name once. Templates are filed under their own names, which may differ from their kind. The
 * flame is built last because its constructor copies the templates it names from the registry at
 * that moment.
 */
#include "PParticleRegistry.h"
#include "PResourceManagers.h"

#include <string>

namespace {

// Emission templates by the particle names of description entries and flames.
struct NamedTemplate {
    const char* name;
    ParticleTemplate t;
};

ParticleTemplate Make(const char* kind, float lifeTime, float size, float speed, Vector3 direction,
                      int32_t cone, Vector3 acceleration, Vector3 spread, float parameter = 1.0f)
{
    ParticleTemplate t;
    t.typeName = kind;
    t.lifeTime = lifeTime;
    t.size = size;
    t.speed = speed;
    t.direction = direction;
    t.coneAngle = cone;
    t.acceleration = acceleration;
    t.spread = spread;
    t.parameter = parameter;
    // Every template made here gets flag1 1; parameter defaults to 1.
    t.flag1 = 1;
    return t;
}

const NamedTemplate kTemplates[] = {
    {"fire", Make("fire", 0.8f, 0.6f, 1.5f, {0, 0, 1}, 40, {0, 0, 1.0f}, {0.3f, 0.3f, 0.1f})},
    {"smoke", Make("smoke", 2.5f, 1.0f, 1.0f, {0, 0, 1}, 30, {0, 0, 0.5f}, {0.3f, 0.3f, 0.1f})},
    {"sparks", Make("sparks", 0.6f, 0.1f, 4.0f, {0, 0, 1}, 120, {0, 0, -9.8f}, {0.1f, 0.1f, 0.1f})},
    {"drop", Make("drop", 1.5f, 0.05f, 12.0f, {0, 0, -1}, 4, {0, 0, 0}, {20, 20, 2})},
    {"flake", Make("flake", 6.0f, 0.1f, 1.0f, {0, 0, -1}, 30, {0, 0, 0}, {20, 20, 2})},
    {"flake2", Make("flake", 6.0f, 0.2f, 0.6f, {0, 0, -1}, 50, {0, 0, 0}, {30, 30, 2})},
};

// The names the game world spawns by, besides the templates' kinds.
const char* const kWorldKinds[] = {"gilze", "firethrower", "smoke3car", "iskra3blue",
                                   "wall",  "iskra",       "pil_"};

} // namespace

void RegisterEngineParticles(PParticleRegistry& registry, PMaterialManager* materials)
{
    auto addKind = [&registry, materials](const std::string& name) {
        // An already registered name keeps its kind, so an earlier registration is not replaced,
        // and flake2, whose kind is flake, adds no second kind.
        if (registry.GetType(name))
            return;
        CPObjectRef material;
        if (materials)
            material =
                materials->GetMaterial(kParticleMaterialType, "particle.fx", {"particle_" + name + ".tga"});
        registry.RegisterType(
            name, std::make_unique<GenericParticleKind>(registry.Core(), registry.Parts(), material));
    };
    for (const char* name : kWorldKinds)
        addKind(name);
    for (const NamedTemplate& n : kTemplates) {
        // Filed under the entry's name, so "flake2" is found by that name while its descriptors go
        // to the flake kind.
        registry.SetTemplate(n.name, n.t);
        addKind(n.t.typeName);
    }

    // Flame 0: a burning object, fire and smoke for eight seconds.
    auto burning =
        std::make_unique<CPParticleSystem>(registry.Core().objects, registry.Core().clocks, nullptr,
                                           std::vector<std::string>{"fire", "smoke"}, &registry);
    // An interval of 0.1 over 8 seconds gives about 80 emissions of one fire and one smoke
    // descriptor each.
    burning->SetInterval(0.1f);
    burning->SetDuration(8.0f);
    registry.AddPrototype(std::move(burning));
}
