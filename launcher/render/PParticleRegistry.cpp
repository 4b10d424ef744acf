/*
 * Routes particle emissions from emitters to named particle kinds, and implements the generic kind
 * that moves and draws particles. Spawn turns a descriptor chain's head into an emission. It lists
 * the named kind as active when the kind's flag is clear, then hands the emission over. The kind
 * stores the particle and spawns the chain's other descriptors back through the registry, one
 * level deep. Each frame the updater task calls Update, which steps every listed kind once and
 * drops those left idle. The registry owns kinds, prototypes and templates; the active list only
 * refers to kinds held in the type map.
 */
#include "PParticleRegistry.h"

#include "PCamera.h"
#include "PCoreParts.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PMathConstants.h"
#include "PRandom.h"
#include "PRender.h"
#include "PRenderParts.h"
#include "PRenderQueue.h"

#include <algorithm>
#include <cmath>

void FileParticleRegistry(RenderParts& parts, PParticleRegistry* registry)
{
    // Only a flame source that still points at the previously filed registry is cleared, so a
    // source filed by other code is left alone.
    if (PParticleRegistry* filed = parts.particles; filed && filed->Core().flames == filed)
        filed->Core().flames = nullptr;
    parts.particles = registry;
    if (registry)
        registry->Core().flames = registry;
}

// ---------------------------------------------------------------------------
// The generic kind

GenericParticleKind::GenericParticleKind(CoreParts& core, const RenderParts& parts, CPObjectRef material)
    : ParticleKind(core, parts), material_(std::move(material))
{
}

void GenericParticleKind::AddEmission(ParticleEmission& e)
{
    // Set before the particle is stored, so the registry's next Spawn on this kind does not list
    // it again; Update clears it once no particle is left.
    active = 1;
    LiveParticle p;
    p.position = e.position;
    p.previousPosition = e.position;
    p.velocity = e.velocity;
    p.acceleration = e.acceleration;
    p.lifeTime = e.lifeTime;
    p.parameter = e.parameter;
    p.size = e.size;
    p.flag1 = e.flag1;
    p.flag2 = e.flag2;
    p.startAngle = e.startAngle;
    p.callback = e.callback;
    p.owner = e.owner;

    // The rest of the chain starts particles of its own kinds, each placed
    // relative to the head.
    if (PParticleRegistry* registry = e.registry)
        for (const PParticleDesc* d = e.subDescriptors.get(); d; d = d->next.get()) {
            // Each sub-descriptor is copied alone with its next cut, so the particle it spawns
            // carries no chain and the fan-out stops at one level. Adding the head's position
            // makes it world-space: an offset (0,0,1) on a head at (5,5,0) lands at (5,5,1).
            PParticleDesc one;
            PParticleRegistry::CopyDescriptorChain(one, *d);
            one.next.reset();
            one.position += e.position;
            registry->Spawn(one);
        }
    // Moved only after the loop has read the chain, which leaves the emission's pointer empty.
    p.chain = std::move(e.subDescriptors);

    // A callback may spawn while the particles are being stepped: those wait.
    if (updating_)
        incoming_.push_back(std::move(p));
    else
        particles_.push_back(std::move(p));
}

void GenericParticleKind::Reset()
{
    particles_.clear();
    incoming_.clear();
    // Clearing the flag lets the next Spawn list this kind again.
    active = 0;
}

void GenericParticleKind::Update(float dt)
{
    updating_ = true;
    size_t i = 0;
    while (i < particles_.size()) {
        LiveParticle& p = particles_[i];
        p.previousPosition = p.position;
        // Velocity is updated first, then position uses the new velocity: with a=(0,0,-9.8), v=0
        // and dt=0.1, v.z becomes -0.98 and the particle moves -0.098.
        p.velocity += p.acceleration * dt;
        p.position += p.velocity * dt;
        p.age += dt;
        // Skipped on the step whose age passes the life time, so a callback never sees a particle
        // past its end.
        if (p.callback && !(p.age > p.lifeTime))
            p.callback(p.owner.GetAs<CPGameObject>(), p);
        if (p.age > p.lifeTime) {
            // Swap-and-pop: the last particle takes slot i and i stays put, so it is still stepped
            // in this pass; particles_ does not keep its order.
            if (i + 1 != particles_.size())
                particles_[i] = std::move(particles_.back());
            particles_.pop_back();
        } else {
            ++i;
        }
    }
    // While updating_ was true, AddEmission never touched particles_, which kept the reference p
    // valid; spawned particles join only now and are first stepped next frame.
    updating_ = false;
    for (LiveParticle& p : incoming_)
        particles_.push_back(std::move(p));
    incoming_.clear();
    // A cleared flag is what lets the registry drop this kind from its active list.
    active = particles_.empty() ? 0 : 1;
}

int GenericParticleKind::DrawnCount() const
{
    // Without a camera there are no axes to build quads from, so zero vertices and indices are
    // reported and WriteGeometry writes nothing.
    if (!Parts().viewCamera)
        return 0;
    // Capped at kMaxDrawn, 16384 quads or 65536 vertices; particles past the cap stay alive but
    // are not drawn.
    return static_cast<int>(std::min<size_t>(particles_.size(), kMaxDrawn));
}

int GenericParticleKind::GetVertexCount()
{
    // Four corners per quad.
    return DrawnCount() * 4;
}

int GenericParticleKind::GetIndexCount()
{
    // Two triangles of three indices per quad.
    return DrawnCount() * 6;
}

void GenericParticleKind::WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int)
{
    const int n = DrawnCount();
    if (n == 0)
        return;
    // The camera's right and up axes, in world space.
    const D3DXMATRIX& view = Parts().viewCamera->inverseView;
    const Vector3 right(view._11, view._12, view._13);
    const Vector3 up(view._21, view._22, view._23);
    // Corner k has unit offsets (-1,-1), (1,-1), (1,1), (-1,1) going around the quad; kOrder
    // splits it into triangles 0-2-1 and 0-3-2.
    static constexpr float kU[4] = {0, 1, 1, 0};
    static constexpr float kV[4] = {0, 0, 1, 1};
    static constexpr float kX[4] = {-1, 1, 1, -1};
    static constexpr float kY[4] = {-1, -1, 1, 1};
    static constexpr uint16_t kOrder[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < n; ++i) {
        const LiveParticle& p = particles_[static_cast<size_t>(i)];
        // Offsets are scaled by size, so the quad spans 2*size: with startAngle 0 and size 0.5,
        // corner 1 sits 0.5 along right and 0.5 down.
        const float c = std::cos(p.startAngle) * p.size;
        const float s = std::sin(p.startAngle) * p.size;
        for (int k = 0; k < 4; ++k) {
            // The corner turned by the start angle in the camera's plane.
            const float x = kX[k] * c - kY[k] * s;
            const float y = kX[k] * s + kY[k] * c;
            const Vector3 w = p.position + right * x + up * y;
            MeshVertex& v = vertexDst[i * 4 + k];
            // Reset first, so fields not set below take MeshVertex's defaults.
            v = MeshVertex{};
            v.x = w.x;
            v.y = w.y;
            v.z = w.z;
            v.diffuse = 0xFFFFFFFF;
            v.u0 = kU[k];
            v.v0 = kV[k];
        }
        for (int k = 0; k < 6; ++k)
            indexDst[i * 6 + k] = static_cast<uint16_t>(baseVertex + i * 4 + kOrder[k]);
    }
}

// ---------------------------------------------------------------------------
// The registry

PParticleRegistry::PParticleRegistry(CoreParts& core, const RenderParts& parts)
    : core_(core), parts_(parts), updater_(std::make_unique<CPObjUpdater>(core.objects))
{
    updater_->SetPriority(kUpdatePriority);
    // The updater runs UpdateFrame with the priority that orders it among the kernel's tasks.
    updater_->SetTarget(this, &PParticleRegistry::UpdateFrame);
}

PParticleRegistry::~PParticleRegistry()
{
    // A kernel still listing the task drops it at its next frame, and must
    // not find it freed.
    if (CPKernel* kernel = core_.kernel; kernel && kernel->Contains(updater_.get())) {
        // End stops the task, and release hands it to the object registry's pending list instead
        // of letting unique_ptr destroy it here.
        updater_->End();
        ObjectRegistry::AddPendingObject(updater_.release());
    }
    // References in the active list go before the kinds they point at in types_.
    activeTypes_.clear();
    prototypes_.clear();
    types_.clear();
}

void PParticleRegistry::Spawn(const PParticleDesc& head)
{
    ParticleEmission e;
    e.registry = this;
    e.position = head.position;
    e.velocity = head.velocity;
    e.acceleration = head.acceleration;
    e.parameter = head.parameter;
    e.size = head.size;
    e.lifeTime = head.lifeTime;
    e.flag1 = head.flag1;
    // Whole degrees 0..359 turned into radians; every spawn draws again, so each sub-descriptor's
    // particle gets its own angle.
    e.startAngle = static_cast<float>(LauncherRand(core_.random) % 360) * kDegrees;
    e.flag2 = head.flag2;
    if (head.next) {
        e.subDescriptors = std::make_unique<PParticleDesc>();
        // Copies the tail, not the head, so the sub chain starts at the second descriptor.
        CopyDescriptorChain(*e.subDescriptors, *head.next);
    }
    e.callback = head.callback;
    e.owner = head.owner;

    ParticleKind* type = GetType(head.name);
    // An unknown name drops the whole emission, chain included, so the chain's kinds get nothing.
    if (!type)
        return;
    // A kind may be listed again until it sets its flag.
    if (!type->active)
        activeTypes_.emplace_back(type);
    type->AddEmission(e);
}

void PParticleRegistry::CopyDescriptorChain(PParticleDesc& destination, const PParticleDesc& source)
{
    PParticleDesc* to = &destination;
    const PParticleDesc* from = &source;
    // Walks both chains together, allocating a destination node only when the source has a next
    // one.
    for (;;) {
        to->name = from->name;
        to->position = from->position;
        to->velocity = from->velocity;
        to->acceleration = from->acceleration;
        to->size = from->size;
        to->parameter = from->parameter;
        to->lifeTime = from->lifeTime;
        to->flag1 = from->flag1;
        to->flag2 = from->flag2;
        if (!from->next) {
            // Discards any tail the destination already had, so it ends where the source does.
            to->next.reset();
            return;
        }
        to->next = std::make_unique<PParticleDesc>();
        to = to->next.get();
        from = from->next.get();
    }
}

void PParticleRegistry::Clear()
{
    for (auto& [name, type] : types_)
        type->Reset();
    activeTypes_.clear();
}

void PParticleRegistry::Update(float dt)
{
    // Indexed: a callback may spawn, which may list a kind.
    std::vector<ParticleKind*> done;
    // size() is read on each pass, so kinds listed by callbacks during the loop are stepped this
    // same frame; done skips a kind listed twice.
    for (size_t i = 0; i < activeTypes_.size(); ++i) {
        auto* type = static_cast<ParticleKind*>(activeTypes_[i].Get());
        if (std::find(done.begin(), done.end(), type) != done.end())
            continue;
        done.push_back(type);
        type->Update(dt);
    }
    // Only kinds whose flag is clear leave the list.
    std::erase_if(activeTypes_,
                  [](const CPObjectRef& t) { return !static_cast<ParticleKind*>(t.Get())->active; });
}

void PParticleRegistry::UpdateFrame()
{
    Update(core_.clocks.frameTime);
}

void PParticleRegistry::RegisterType(const std::string& name, std::unique_ptr<ParticleKind> type)
{
    // References to the old kind leave the active list before the map entry is replaced or erased,
    // which destroys that kind.
    if (auto it = types_.find(name); it != types_.end())
        std::erase_if(activeTypes_, [&](const CPObjectRef& t) { return t.Get() == it->second.get(); });
    if (type)
        types_[name] = std::move(type);
    else
        types_.erase(name);
}

ParticleKind* PParticleRegistry::GetType(const std::string& name) const
{
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

const ParticleTemplate* PParticleRegistry::FindTemplate(const std::string& name) const
{
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : &it->second;
}

int32_t PParticleRegistry::AddPrototype(std::unique_ptr<CPParticleSystem> prototype)
{
    prototypes_.push_back(std::move(prototype));
    // The new prototype's index: 0 for the first one.
    return static_cast<int32_t>(prototypes_.size() - 1);
}

std::unique_ptr<CPObject> PParticleRegistry::MakeFlame(int32_t flameType)
{
    // Negative, past-the-end and empty slots give null; the caller receives a copy, never the
    // prototype itself.
    if (flameType < 0 || static_cast<size_t>(flameType) >= prototypes_.size() || !prototypes_[flameType])
        return nullptr;
    return prototypes_[flameType]->Clone();
}
