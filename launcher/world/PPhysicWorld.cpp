/*
 * Runs a rigid-body simulator from the kit as a task, stepped once per frame by the frame time
 * with gravity along -z. CreateSimulator must come before AddObject or AddBody; without a
 * simulator no body is made. Physic records get rigid, particle or animated bodies, and a body's
 * user data is its game object, which the terrain query and the collision callback read back.
 * Removed bodies are parked far below and deactivated. Contacts with material 1 on side A dent the
 * objects, throw sparks within a per-frame budget and may play a slam sound for the followed car.
 */
#include "PPhysicWorld.h"

#include "NSound.h"
#include "PCar.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PMathConstants.h"
#include "PParticleDesc.h"
#include "PRandom.h"
#include "PSoundManager.h"
#include "PTerrainTables.h"
#include "ne_common.h"

#include <algorithm>
#include <cmath>

namespace {

// Z is up: the simulator's gravity and the sparks' fall both use (0, 0, kGravity).
constexpr float kGravity = -9.8f;
constexpr float kFriction = 0.2f;
constexpr float kRestitution = 0.0f;
constexpr int32_t kResponseImpulseAndCallback = 3;

neV3 ToNe(const Vector3& v)
{
    return {v.x, v.y, v.z, 0.0f};
}
Vector3 FromNe(const neV3& v)
{
    return {v.x, v.y, v.z};
}

float Length(const Vector3& v)
{
    // Squared lengths under 1e-6 (a length under 0.001) count as zero, so tiny relative speeds
    // give no impact.
    const float sq = Vec3Dot(v, v);
    return sq < 1e-6f ? 0.0f : std::sqrt(sq);
}

// Zero when degenerate.
Vector3 Normalize(const Vector3& v)
{
    // A zero or overflowing length gives the zero vector instead of NaNs, so callers can scale the
    // result freely.
    const float len = std::sqrt(Vec3Dot(v, v));
    return len > 0.0f && std::isfinite(len) ? v / len : Vector3();
}

CPGameObject* AsGameObject(const CPObjectRef& object)
{
    return dynamic_cast<CPGameObject*>(object.Get());
}

// A sound of the engine's sound manager, as the cars use it.
class ManagedSound : public WorldSound {
  public:
    ManagedSound(CPObjectRef ref, CNSound* sound) : ref_(std::move(ref)), sound_(sound) {}
    bool IsPlaying() const override { return sound_->IsPlaying(); }
    void Play(int32_t start, int32_t flags) override
    {
        sound_->Play(static_cast<DWORD>(start), static_cast<DWORD>(flags));
    }
    void Reset() override { sound_->Reset(); }
    void Stop() override { sound_->Stop(); }
    void SetFrequencyScale(float scale) override { sound_->SetFrequencyScale(scale); }
    void SetVolume(float volume) override { sound_->SetVolume(volume); }

  private:
    CPObjectRef ref_;
    CNSound* sound_;
};

} // namespace

CPPhysicWorld::CPPhysicWorld(const WorldServices& services, PhysicsKit kit, PhysicWorldHooks hooks)
    : CPTask(services.core.objects), services_(services), kit_(std::move(kit)), hooks_(std::move(hooks))
{
    // No simulator exists yet; Update does nothing until CreateSimulator succeeds.
    SetPriority(kTaskPriority);
}

CPPhysicWorld::~CPPhysicWorld()
{
    // The bodies belong to the simulator, so records forget them first. Every living record that
    // still names this world as its host is then cleared, so none points at a deleted world.
    DropSimulator();
    for (CPPhysicData* data : CPPhysicData::Living(Records()))
        if (data->GetHost() == this)
            data->SetHost(nullptr);
    WithdrawTerrain();
}

void CPPhysicWorld::Update()
{
    // The spark budget is per frame: Sparks counts against it until the next Update.
    effectParticles_ = 0;
    if (simulator_)
        simulator_->Advance(services_.core.clocks.frameTime);
}

void CPPhysicWorld::DropSimulator()
{
    if (!simulator_)
        return;
    // Records drop their body pointers before the simulator that owns the bodies is destroyed. The
    // parked bodies are the simulator's too, so that list goes with it.
    for (CPPhysicData* data : CPPhysicData::Living(Records()))
        if (data->GetHost() == this)
            data->ForgetBodies();
    parked_.clear();
    simulator_.reset();
}

bool CPPhysicWorld::CreateSimulator()
{
    // False without a create function or when it yields nothing. Any running simulator is dropped
    // first, with its bodies and the static mesh list.
    if (!kit_.create)
        return false;
    DropSimulator();
    staticMeshes_.clear();
    simulator_ = kit_.create(neSimulatorSizeInfo{}, ne::V(0.0f, 0.0f, kGravity));
    if (!simulator_)
        return false;
    simulator_->SetMaterial(1, kFriction, kRestitution);
    simulator_->SetMaterial(0, kFriction, kRestitution);
    // The callbacks capture this, so the simulator must go before the world, as the destructor's
    // DropSimulator ensures.
    simulator_->SetCollisionCallback([this](const neCollisionInfo& info) { OnCollision(info); });
    neCollisionTable& table = simulator_->GetCollisionTable();
    // Class 0 against terrain and class 0 against itself both get impulse and callback, so
    // OnCollision sees car-ground and car-car contacts.
    table.Set(0, neCollisionTable::kTerrain, kResponseImpulseAndCallback);
    table.Set(0, 0, kResponseImpulseAndCallback);
    simulator_->SetTerrainTriangleQueryCallback(
        [this](const neV3& lo, const neV3& hi, const int32_t*& candidates, const neTriangle*& triangles,
               const neV3*& vertices, int32_t& candidateCount, int32_t& triangleCount, neRigidBody* body) {
            TerrainQuery(lo, hi, candidates, triangles, vertices, candidateCount, triangleCount, body);
        });
    return true;
}

void CPPhysicWorld::TerrainQuery(const neV3& minBound, const neV3& maxBound, const int32_t*& candidates,
                                 const neTriangle*& triangles, const neV3*& vertices, int32_t& candidateCount,
                                 int32_t& triangleCount, neRigidBody* body)
{
    // The body's own game object supplies its ground list when its user data leads to one with
    // physic data. Otherwise the shared scratch list is used. candidates points into that list's
    // indices, which stay valid only until it is queried again.
    PhysicGroundList* list = scratchGround_.get();
    if (body)
        if (auto* object = static_cast<CPGameObject*>(body->GetUserData()))
            if (CPPhysicData* data = object->GetPhysicData())
                list = &data->GetGroundList();
    QueryTerrainTriangles(minBound, maxBound, *list, triangles, vertices, candidateCount, triangleCount);
    candidates = list->indices;
}

void CPPhysicWorld::AddCar(CPObjectRef object)
{
    CPGameObject* car = AsGameObject(object);
    // Only game objects with physic data are taken. The duplicate check files a car once however
    // often it is added. No body is made here.
    if (!car || !car->GetPhysicData())
        return;
    const bool filed =
        std::any_of(objects_.begin(), objects_.end(), [car](const CPObjectRef& o) { return o.Get() == car; });
    if (!filed)
        objects_.emplace_back(car);
    car->GetPhysicData()->SetRegistered(true);
    car->GetPhysicData()->SetHost(this);
}

void CPPhysicWorld::AddStaticMesh(CPObjectRef renderObject)
{
    if (renderObject.Get())
        staticMeshes_.push_back(renderObject);
}

void CPPhysicWorld::AddObject(CPObjectRef object, bool registered, int32_t material)
{
    CPGameObject* go = AsGameObject(object);
    if (!go || !go->GetPhysicData())
        return;
    CPPhysicData& data = *go->GetPhysicData();
    // The game object becomes the body's user data, which TerrainQuery and OnCollision cast back.
    AddBody(data, go->GetPositionRef(), go->GetRotationRef(), registered, material);
    if (data.GetAnimatedBody())
        data.GetAnimatedBody()->SetUserData(go);
    else if (data.GetRigidBody())
        data.GetRigidBody()->SetUserData(go);
}

void CPPhysicWorld::AddBody(CPPhysicData& data, const Vector3& position, const D3DXQUATERNION& rotation,
                            bool registered, int32_t material)
{
    if (!simulator_)
        return;
    // A second body would leave the first one running with callbacks into
    // this record: park it first.
    if (data.GetRigidBody() || data.GetAnimatedBody())
        RemoveBody(data);

    // A negative mass makes an animated body moved by the game, for example mass -1. Otherwise the
    // particle setting chooses a rigid particle or a full rigid body.
    const bool animated = data.GetSettings().mass < 0.0f;
    neRigidBody* rigid = nullptr;
    neAnimatedBody* kinematic = nullptr;
    if (animated)
        kinematic = simulator_->CreateAnimatedBody();
    else
        rigid =
            data.GetSettings().particle ? simulator_->CreateRigidParticle() : simulator_->CreateRigidBody();
    if (!rigid && !kinematic)
        return; // out of capacity: the object stays without a body
    data.SetRigidBody(rigid);
    data.SetAnimatedBody(kinematic);
    data.SetHost(this);

    for (PhysicShape& shape : data.GetShapes()) {
        neGeometry* geometry = rigid ? rigid->AddGeometry() : kinematic->AddGeometry();
        shape.geometry = geometry;
        if (!geometry)
            continue; // out of capacity: the shape is skipped
        const D3DXQUATERNION& q = shape.rotation;
        neT3 local;
        // The shape's rotation is conjugated (x, y and z negated) and normalized before it becomes
        // the geometry's local matrix.
        local.rot = ne::ToMatrix(ne::Normalized(neQ{-q.x, -q.y, -q.z, q.w}));
        local.pos = ToNe(shape.position);
        // A cylinder takes the diameter and size[1] as its height. A box takes size[0], size[2],
        // size[1], in that order.
        if (shape.kind == PhysicShape::kCylinder)
            geometry->SetCylinder(shape.diameter, shape.size[1]);
        else
            geometry->SetBoxSize(shape.size[0], shape.size[2], shape.size[1]);
        geometry->SetTransform(local);
        geometry->SetMaterialIndex(material);
    }

    // Only an animated body is placed here; a rigid body gets its bounds and registered flag but
    // keeps whatever position it has.
    if (kinematic) {
        kinematic->UpdateBoundingInfo();
        kinematic->SetPos(ToNe(position));
        kinematic->SetRotation(ne::Normalized(neQ{rotation.x, rotation.y, rotation.z, rotation.w}));
    } else {
        rigid->UpdateBoundingInfo();
        data.SetRegistered(registered);
    }
}

void CPPhysicWorld::RemoveBody(CPPhysicData& data)
{
    const neV3 parking = ne::V(0.0f, 0.0f, parkingDepth_);
    if (neRigidBody* rigid = data.GetRigidBody()) {
        // The body is kept, with a count of 2, moved to the parking depth and deactivated.
        parked_.push_back({rigid, nullptr, 2});
        rigid->SetPos(parking);
        rigid->Active(false, nullptr);
        data.ForgetBodies();
    } else if (neAnimatedBody* kinematic = data.GetAnimatedBody()) {
        parked_.push_back({nullptr, kinematic, 2});
        kinematic->SetPos(parking);
        kinematic->Active(false, nullptr);
        data.ForgetBodies();
    }
    // Each park goes one step deeper, wrapping back to the initial depth below the lowest, so
    // parked bodies do not pile up at one point.
    parkingDepth_ -= kParkingStep;
    if (parkingDepth_ < kLowestParkingDepth)
        parkingDepth_ = kInitialParkingDepth;
}

void CPPhysicWorld::Forget(CPPhysicData& data)
{
    // Called when a record goes: its body is parked, its owner leaves the car list and the record
    // loses its host.
    if (data.GetRigidBody() || data.GetAnimatedBody())
        RemoveBody(data);
    CPGameObject* owner = data.GetOwner();
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [owner](const CPObjectRef& o) { return o.Get() == owner; }),
                   objects_.end());
    data.SetHost(nullptr);
}

void CPPhysicWorld::RemoveObject(CPObjectRef object)
{
    CPGameObject* go = AsGameObject(object);
    if (!go)
        return;
    // The body is kept but deactivated. Its shapes get material 0, and OnCollision ignores
    // contacts whose side A is not material 1.
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [go](const CPObjectRef& o) { return o.Get() == go; }),
                   objects_.end());
    CPPhysicData* data = go->GetPhysicData();
    if (!data)
        return;
    data->SetRegistered(false);
    for (PhysicShape& shape : data->GetShapes())
        if (shape.geometry)
            shape.geometry->SetMaterialIndex(0);
    if (data->GetRigidBody())
        data->GetRigidBody()->Active(false, nullptr);
    if (data->GetAnimatedBody())
        data->GetAnimatedBody()->Active(false, nullptr);
}

void CPPhysicWorld::CreateCar(CPObjectRef object, bool sounds)
{
    CPGameObject* go = AsGameObject(object);
    if (!go)
        return;
    // The game object adopts the car and owns it. Setup runs before the sound flag is stored.
    auto owned = std::make_unique<CPCar>(go, *this);
    CPCar* car = owned.get();
    go->Adopt(std::move(owned));
    go->SetCar(car);
    car->Setup(sounds);
    car->sounds = sounds;
    if (!sounds)
        return;
    // Without a hook the sounds come from the engine's sound manager, as the
    // hooks' comment promises (they were never loaded before: the race was
    // silent).
    auto load = hooks_.loadSound;
    // The hook wins; without one the sound manager's cache is used, and with neither the car stays
    // silent. The nitro sound is loaded with reload 0, the engine and skid sounds with 1.
    if (!load && services_.media.sounds)
        load = [this](const std::string& file, int32_t mode, int32_t reload) -> std::shared_ptr<WorldSound> {
            CPObjectRef ref = services_.media.sounds->GetCache().Load(file, mode, reload != 0);
            auto* sound = ref.GetAs<CNSound>();
            return sound ? std::make_shared<ManagedSound>(ref, sound) : nullptr;
        };
    if (load) {
        car->engineSound = load("main.wav", 0, 1);
        car->skidSound = load("vizg.wav", 0, 1);
        car->nitroSound = load("nitro.wav", 0, 0);
    }
}

void CPPhysicWorld::SetCarControls(CPObjectRef object, float throttle, float steering)
{
    CPGameObject* go = AsGameObject(object);
    // Nothing happens when the object is no game object or its car is not a CPCar.
    if (auto* car = go ? dynamic_cast<CPCar*>(go->GetCar().Get()) : nullptr)
        car->SetControls(throttle, steering);
}

void CPPhysicWorld::Dent(CPGameObject* object, const Vector3& point, float amount) const
{
    if (!object || !object->GetRenderObject() || !hooks_.deform)
        return;
    // The dent points from the contact point toward the object's centre; a contact at the centre
    // gives a zero direction.
    hooks_.deform(object->GetRenderObject(), point, Normalize(object->GetPositionRef() - point), amount);
}

void CPPhysicWorld::PlaySlam() const
{
    if (!hooks_.findSound)
        return;
    WorldSound* sound = hooks_.findSound("slam");
    // An already playing slam is not restarted, so a burst of contacts plays it once.
    if (!sound || sound->IsPlaying())
        return;
    sound->Play(0, 0);
}

void CPPhysicWorld::OnCollision(const neCollisionInfo& info)
{
    // The crash timer gains frame time once per frame, on that frame's first contact; frames
    // without contacts add nothing.
    if (frameMark_ != services_.core.clocks.frameCounter) {
        frameMark_ = services_.core.clocks.frameCounter;
        carCrashTimer_ += services_.core.clocks.frameTime;
    }
    if (info.materialIdA != 1)
        return;
    auto* objA = static_cast<CPGameObject*>(info.userDataA);
    const Vector3 cpA = FromNe(info.worldContactPointA);
    const Vector3 cpB = FromNe(info.worldContactPointB);
    const Vector3 normal = FromNe(info.collisionNormal);
    const float speed = Length(FromNe(info.relativeVelocity));
    CPGameObject* followed = hooks_.followedCar ? hooks_.followedCar() : nullptr;

    if (info.materialIdB == 0) {
        // Against material 0, speed 50 gives a dent of 0.4 and RateBase × 0.2 sparks. For a
        // velocity of (10, 0, 0), away is (-10, 0, 4.5) normalized, about (-0.91, 0, 0.41), then
        // scaled by 10. Non-finite counts become 0, and large ones are capped at 1e6.
        const float impact = speed * 0.008f;
        Dent(objA, cpA, impact);
        Vector3 v;
        if (objA && objA->GetCar().Get() && hooks_.carVelocity)
            v = hooks_.carVelocity(objA);
        const Vector3 away = Normalize({-v.x, -v.y, 0.45f * std::max(std::fabs(v.x), std::fabs(v.y))});
        const float sparks = static_cast<float>(services_.core.settings.RateBase) * impact * 0.5f;
        Sparks(cpA, normal, away * 10.0f,
               std::isfinite(sparks) ? static_cast<int32_t>(std::min(sparks, 1e6f)) : 0);
        if (objA && objA == followed)
            PlaySlam();
    } else if (info.materialIdB == 1) {
        auto* objB = static_cast<CPGameObject*>(info.userDataB);
        const Vector3 vA = info.bodyA ? FromNe(info.bodyA->GetVelocity()) : Vector3();
        const Vector3 vB = info.bodyB ? FromNe(info.bodyB->GetVelocity()) : Vector3();
        // Car against car dents both ten times harder than against the ground. Sparks and the slam
        // come at most once per kCarCrashSparkInterval, aimed back from the faster body's
        // velocity, and the slam plays only when that faster car is the followed one.
        const float amount = speed * 0.08f;
        Dent(objA, cpA, amount);
        Dent(objB, cpB, amount);
        if (carCrashTimer_ > kCarCrashSparkInterval) {
            const bool aFaster = Vec3Dot(vA, vA) > Vec3Dot(vB, vB);
            const Vector3 u = Normalize(aFaster ? vA : vB);
            Sparks(cpA, normal, {-2.0f * u.x, -2.0f * u.y, 2.0f * (u.z + 1.0f)},
                   services_.core.settings.RateBase);
            CPGameObject* faster = aFaster ? objA : objB;
            if (faster && faster == followed)
                PlaySlam();
            carCrashTimer_ = 0.0f;
        }
    }
}

void CPPhysicWorld::Sparks(const Vector3& position, const Vector3&, const Vector3& base, int32_t count)
{
    // The count is cut to what is left of the frame's budget; a spent budget gives zero or less,
    // and the loop does not run.
    count = std::min(count, kEffectParticleBudget - effectParticles_);
    for (int32_t i = 0; i < count; ++i) {
        ++effectParticles_;
        const float r1 = LauncherRandUnit(services_.core.random);
        const float r2 = LauncherRandUnit(services_.core.random);
        const float theta = static_cast<float>(LauncherRand(services_.core.random) % 360) * kDegrees;
        const float phi = static_cast<float>(LauncherRand(services_.core.random) % 45) * kDegrees;
        const float r3 = LauncherRandUnit(services_.core.random);
        const float k = 0.5f + 5.5f * r3;
        // The random draws and the budget count happen even without a spawn hook, so the random
        // sequence does not depend on it.
        if (!hooks_.spawn)
            continue;
        PParticleDesc desc;
        desc.name = "iskra";
        desc.position = position;
        // Base plus a horizontal random direction of length sin(phi) × k, with phi below 45
        // degrees and k = 0.5 + 5.5 × r3.
        desc.velocity =
            base + Vector3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), 0.0f) * k;
        desc.acceleration = base * r2 + Vector3(0.0f, 0.0f, kGravity);
        desc.size = 0.01f + 0.02f * r1;
        desc.parameter = 0.0f;
        desc.lifeTime = 1.0f;
        desc.flag1 = 1;
        desc.flag2 = 1;
        hooks_.spawn(desc);
    }
}
