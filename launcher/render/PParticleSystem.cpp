/*
 * Implements the emitter task. Each update gathers frame time, and for each whole interval it
 * reports damage, builds a descriptor chain from the copied templates and spawns it in the
 * registry. Templates are copied at construction, so later registry changes reach only new
 * systems. Begin zeroes the timers at each start, and Clone and CopyFor make copies that are not
 * running. MakeParticleObject builds a game object from description fields and attaches a system
 * to it.
 */
#include "PParticleSystem.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PMathConstants.h"
#include "PParticleRegistry.h"
#include "PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A value in [0, 1] from the launcher's generator.
float Rand01(CrtRandom& random)
{
    return static_cast<float>(LauncherRand(random)) / 32767.0f;
}

} // namespace

CPParticleSystem::CPParticleSystem(ObjectRecords& records, const EngineClocks& clocks, CPGameObject* owner,
                                   std::vector<std::string> typeNames, PParticleRegistry* registry)
    : CPTask(records), typeNames_(std::move(typeNames)), owner_(owner), registry_(registry), clocks_(clocks)
{
    SetPriority(kDefaultPriority);
    if (registry)
        for (const std::string& name : typeNames_)
            if (const ParticleTemplate* t = registry->FindTemplate(name))
                templates_.push_back(*t);
}

CPParticleSystem::~CPParticleSystem() = default;

bool CPParticleSystem::Begin()
{
    accumulator_ = 0.0f;
    elapsed_ = 0.0f;
    return CPTask::Begin();
}

void CPParticleSystem::Update()
{
    // a0 and dropped let the closing line bring elapsed's growth to exactly the frame time.
    const float a0 = accumulator_;
    accumulator_ += clocks_.frameTime;
    // Records whether half the duration was still ahead; with no duration, such as -1, half is
    // -0.5 and this is false, so ApplyMaterial never runs.
    const bool before = duration_ * 0.5f > elapsed_;

    // An interval that is not positive would never use the time up: such a
    // system emits nothing. A tiny one is held to the per-update limit.
    int emissions = 0;
    float dropped = 0.0f;
    // The test is strict, so an accumulator exactly equal to the interval waits. With interval
    // 0.1, accumulator 0.05 and frame 0.12, the total of 0.17 gives one emission and leaves 0.07.
    while (interval_ > 0.0f && accumulator_ > interval_) {
        if (emissions == kMaxEmissionsPerUpdate) {
            // Keeps only the part under one interval: with interval 0.001 and 2 s of frame time,
            // about 1 s is left after 1000 emissions, and fmod cuts it below 0.001.
            const float rest = std::fmod(accumulator_, interval_);
            dropped = accumulator_ - rest;
            accumulator_ = rest;
            break;
        }
        ++emissions;
        if (auto* target = damageTarget_.GetAs<CPGameObject>()) {
            // Drawn from the registry's generator; a system of none hits
            // dead centre.
            Vector3 jitter(0.0f, 0.0f, 0.0f);
            if (registry_) {
                CrtRandom& random = registry_->Random();
                // Each axis is offset within [-0.5, 0.5].
                jitter.x = Rand01(random) - 0.5f;
                jitter.y = Rand01(random) - 0.5f;
                jitter.z = Rand01(random) - 0.5f;
            }
            target->ReportDamage(target->GetPositionRef(), jitter, damage_, false, false);
        }
        accumulator_ -= interval_;
        // In the example above, 0.1 is added here and 0.02 by the closing line, which makes the
        // frame's 0.12.
        elapsed_ += interval_;
        if (owner_)
            if (auto* scriptOwner = owner_->GetScriptOwner().GetAs<CPGameObject>())
                scriptOwner->ReportDamage(Vector3(0, 0, 0), Vector3(0, 0, 0), damage_, false, false);
        Emit();
        // With duration 8 and interval 0.1, End comes at the emission that pushes elapsed past 8.
        if (duration_ > 0.0f && elapsed_ > duration_)
            End();
    }

    // Half way through its lifetime the system sets its owner burning.
    if (before && !(duration_ * 0.5f > elapsed_) && owner_)
        if (auto* scriptOwner = owner_->GetScriptOwner().GetAs<CPGameObject>())
            scriptOwner->ApplyMaterial();

    // Over the whole call elapsed grows by the frame time, dropped time too.
    elapsed_ += accumulator_ - a0 + dropped;
}

void CPParticleSystem::Emit()
{
    // Without a registry there is nowhere to send what it would make.
    if (!registry_)
        return;
    CrtRandom& random = registry_->Random();
    std::unique_ptr<PParticleDesc> head;
    PParticleDesc* last = nullptr;
    for (const ParticleTemplate& t : templates_) {
        // !head is true only for the first template, so only the first descriptor gets the owner's
        // position; the others stay offsets that AddEmission adds to the head's.
        std::unique_ptr<PParticleDesc> d = MakeDescriptor(t, !head, random);
        PParticleDesc* added = d.get();
        if (!head)
            head = std::move(d);
        else
            last->next = std::move(d);
        // last keeps the tail node, so each append needs no walk.
        last = added;
    }
    // Without templates an empty descriptor goes out, which finds no kind.
    if (!head)
        head = std::make_unique<PParticleDesc>();
    registry_->Spawn(*head);
}

std::unique_ptr<PParticleDesc>
CPParticleSystem::MakeDescriptor(const ParticleTemplate& t, bool addOwnerPosition, CrtRandom& random) const
{
    auto d = std::make_unique<PParticleDesc>();
    d->name = t.typeName;
    d->acceleration = t.acceleration;
    d->lifeTime = t.lifeTime;
    d->parameter = t.parameter;
    d->size = t.size;
    d->flag1 = t.flag1;

    // Uniform in [-spread, spread] on each axis: Rand01 0.75 with spread.x 0.3 gives 0.15.
    d->position.x = Rand01(random) * 2.0f * t.spread.x - t.spread.x;
    d->position.y = Rand01(random) * 2.0f * t.spread.y - t.spread.y;
    d->position.z = Rand01(random) * 2.0f * t.spread.z - t.spread.z;

    D3DXMATRIX w;
    // The matrix supplies the translation and the velocity's orientation; without an owner the
    // identity leaves both unchanged.
    if (owner_)
        w = owner_->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&w);
    // The spread offset stays in world axes; only the matrix's translation is added.
    if (addOwnerPosition) {
        d->position.x += w._41;
        d->position.y += w._42;
        d->position.z += w._43;
    }

    // Whole-degree draws: azimuth is 0..359 and polar is 0..|q|-1, where q is half the cone. A
    // cone of 40 gives polar 0..19 degrees; a cone of 0 or 1 gives q 0, straight along the axis.
    const float azimuth = static_cast<float>(LauncherRand(random) % 360) * kDegrees;
    const int32_t q = t.coneAngle / 2;
    const float polar = q != 0 ? static_cast<float>(LauncherRand(random) % std::abs(q)) * kDegrees : 0.0f;
    // A vector of length speed inside the cone around +z.
    Vector3 v(std::cos(azimuth) * std::sin(polar) * t.speed, std::sin(azimuth) * std::sin(polar) * t.speed,
              std::cos(polar) * t.speed);

    // Carry +z onto the template's direction.
    const Vector3 axis(-t.direction.y, t.direction.x, 0.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, std::acos(std::clamp(t.direction.z, -1.0f, 1.0f)));
    D3DXVec3TransformCoord(&v, &v, &turn);
    // Applies the owner's rotation and scale but not its translation.
    D3DXVec3TransformNormal(&d->velocity, &v, &w);
    return d;
}

std::unique_ptr<CPParticleSystem> CPParticleSystem::Clone() const
{
    // The constructor looks the templates up again; the line below overwrites them.
    auto copy = std::make_unique<CPParticleSystem>(Records(), clocks_, owner_, typeNames_, registry_);
    copy->interval_ = interval_;
    copy->duration_ = duration_;
    copy->damage_ = damage_;
    copy->damageTarget_ = damageTarget_;
    // This system's templates, even when the registry has changed since.
    copy->templates_ = templates_;
    return copy;
}

std::unique_ptr<CPObject> CPParticleSystem::CopyFor(CPGameObject* owner) const
{
    std::unique_ptr<CPParticleSystem> copy = Clone();
    // The only difference from Clone's copy.
    copy->owner_ = owner;
    return copy;
}

std::unique_ptr<CPGameObject> MakeParticleObject(CoreParts& core, const std::vector<std::string>& fields,
                                                 PParticleRegistry* registry)
{
    auto field = [&fields](size_t i) -> const std::string& {
        // Fields past the end read as one static empty string, since the lambda returns a
        // reference that must outlive the call.
        static const std::string empty;
        return i < fields.size() ? fields[i] : empty;
    };
    const std::string& name = field(0);
    if (core.settings.WeatherEnabled == 0 && (name == "snow" || name == "snow2" || name == "snow3"))
        return nullptr;
    auto object = std::make_unique<CPGameObject>(core.objects, name);
    std::vector<std::string> names;
    // Fields from 6 on are the particle names, in order; field 1 is not read here.
    for (size_t i = 6; i < fields.size(); ++i)
        names.push_back(fields[i]);
    auto system = std::make_unique<CPParticleSystem>(core.objects, core.clocks, object.get(),
                                                     std::move(names), registry);
    system->SetInterval(static_cast<float>(std::atof(field(5).c_str())));
    // The object takes ownership of the system as its render object.
    object->SetRenderObject(std::move(system), kRenderParticles);
    object->SetShadowCaster(false);
    object->SetBoundingBox(CPBoundingBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
    object->SetPosition(Vector3(static_cast<float>(std::atof(field(2).c_str())),
                                static_cast<float>(std::atof(field(3).c_str())),
                                static_cast<float>(std::atof(field(4).c_str()))));
    return object;
}
