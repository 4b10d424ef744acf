/*
 * Runs one car's game object each frame. Update first settles the wreck and the loss, then, unless
 * the car is dead, steps the track hints, the gloom, the braking bonus, engine heat, the controls,
 * the contacts, the override and the slam sound, in that order. The input setters only store
 * values or touch the car directly; PassControls hands the stored throttle and steering on each
 * frame, so the lock and the throttle block act through those fields. Messages go by target name
 * through the services' command dispatcher and particles through their registry; when either
 * service is absent, that effect is skipped. The car is the game object's car slot cast to CPCar,
 * and most steps tolerate its absence.
 */
#include "PPlayer.h"

#include "PCar.h"
#include "PCommand.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PParticleDesc.h"
#include "PParticleRegistry.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayerInternal.h"
#include "PPlayerLevel.h"
#include "PRandom.h"
#include "PRender.h"
#include "PSoundManager.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace player_detail {

// Without a command dispatcher in the services the command is dropped silently.
void Send(const WorldServices& services, const std::string& target, const std::string& command,
          const std::string& params)
{
    if (CPCommandDispatcher* dispatcher = services.core.commands)
        dispatcher->SendCommandByName(target, command, params);
}

// Without a particle registry the emission is dropped silently.
void Spawn(const WorldServices& services, const PParticleDesc& desc)
{
    if (PParticleRegistry* registry = services.render.particles)
        registry->Spawn(desc);
}

// Null when the reference is empty or holds something other than a game object.
CPGameObject* AsObject(const CPObjectRef& ref)
{
    return dynamic_cast<CPGameObject*>(ref.Get());
}

void Show(const CPObjectRef& object, bool visible)
{
    if (CPGameObject* o = AsObject(object))
        o->SetVisible(visible);
}

// The manager's reference is stored in hold, and the caller keeps hold in scope while it uses the
// returned pointer. The result is null without a manager, without that sound, or when the object
// is not a CNSound.
CNSound* FindNamedSound(const WorldServices& services, const std::string& name, CPObjectRef& hold)
{
    CPSoundManager* manager = services.media.sounds;
    hold = manager ? manager->GetSound(name) : CPObjectRef();
    return dynamic_cast<CNSound*>(hold.Get());
}

} // namespace player_detail

using namespace player_detail;

namespace {

// In radians. A path node whose heading differs from the path angle by more than this gets a turn
// arrow.
constexpr float kThirtyDegrees = 0.5235988f;
constexpr float kHotEngine = 0.8f;
constexpr float kSmokeInterval = 0.5f;
constexpr float kGloomTime = 15.0f;
constexpr float kBrakingTime = 4.0f;
constexpr float kBrakingSlowSpeed = 10.0f;
constexpr float kOverrideTime = 4.0f;
constexpr float kSlamInterval = 0.5f;
constexpr float kDefeatFrom = 3.0f;
constexpr float kDefeatUntil = 20.0f;
// Any value above kDefeatUntil works here: once the timer is parked past the window, the defeat is
// never sent again.
constexpr float kLossTimerParked = 666.0f;
constexpr int32_t kHintNodesAhead = 4;

// Corners of the oriented box by the signs of their offsets (x, y, z).
constexpr int kCornerMMM = 0;
constexpr int kCornerPPM = 2;
constexpr int kCornerMPM = 3;
constexpr int kCornerPPP = 6;
constexpr int kCornerMPP = 7;

// A unit vector in the ground plane; heading 0 gives (1, 0, 0), and heading pi/2 gives about (0,
// 1, 0).
Vector3 Turned(float heading)
{
    return {std::cos(heading), std::sin(heading), 0.0f};
}

} // namespace

// Names must match exactly, case included; any other name is kNoShot.
int32_t CPPlayer::KindOfWeapon(const std::string& name)
{
    if (name == "lgun" || name == "mgun" || name == "mgun2x")
        return kTracer;
    if (name == "lgun2x")
        return kTracerTwin;
    if (name == "hmgun")
        return kHeavyGun;
    if (name == "ssrlauncher")
        return kSmallRocket;
    if (name == "rlauncher")
        return kRocket;
    if (name == "plasma")
        return kPlasma;
    if (name == "shotgun" || name == "autoshotgun")
        return kShotgun;
    if (name == "gauss")
        return kGauss;
    if (name == "firethrower")
        return kFlame;
    return kNoShot;
}

CPPlayer::CPPlayer(const WorldServices& services)
    : CPGameObject(services.core.objects, "PLAYER"), services_(services)
{
}

CPPlayer::~CPPlayer() = default;

// The engine record is copied only for the user's car. Without game data or a matching engine, the
// earlier record stays.
void CPPlayer::SetSide(int32_t side)
{
    sideFlags = side;
    if (!(side & kUserCar))
        return;
    if (GameData* data = Services().world.gameData)
        if (const ItemRecord* engine = data->engines.Find(data->drivenCar.engine))
            engineRecord = *engine;
}

namespace {

// Field n of an engine record when it is a positive rate.
bool EngineRate(const ItemRecord& record, size_t n, float& rate)
{
    if (record.numbers.size() <= n)
        return false;
    const float value = record.numbers[n].AsFloat();
    // The negated comparison also rejects NaN, and isfinite rejects infinity. On any rejection
    // rate is left untouched, so the caller's default stands.
    if (!(value > 0.0f) || !std::isfinite(value))
        return false;
    rate = value;
    return true;
}

} // namespace

// Field 3 of the engine record overrides the default only for the user's car, and only when it is
// a positive finite number.
float CPPlayer::HeatingRate() const
{
    float rate = kDefaultHeatingRate;
    if (sideFlags & kUserCar)
        EngineRate(engineRecord, 3, rate);
    return rate;
}

// Field 4 of the engine record, under the same rules as HeatingRate.
float CPPlayer::CoolingRate() const
{
    float rate = kDefaultCoolingRate;
    if (sideFlags & kUserCar)
        EngineRate(engineRecord, 4, rate);
    return rate;
}

CPCar* CPPlayer::GetCar() const
{
    return dynamic_cast<CPCar*>(CPGameObject::GetCar().Get());
}

Vector4 CPPlayer::GetVelocity() const
{
    const CPCar* car = GetCar();
    if (!car)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {car->velocity.x, car->velocity.y, car->velocity.z, car->velocity.w};
}

// Only cars that play sounds are touched; each missing sound of the three is skipped.
void CPPlayer::SetCarSoundVolume(float volume)
{
    CPCar* car = GetCar();
    if (!car || !car->sounds)
        return;
    for (const auto& sound : {car->engineSound, car->skidSound, car->nitroSound})
        if (sound)
            sound->SetVolume(volume);
}

// Ignored while locked. While the throttle is blocked, steering is still taken but the throttle is
// stored as 0.
void CPPlayer::SetDriveInput(float throttle, float steering)
{
    if (locked)
        return;
    steeringInput = steering;
    throttleInput = throttleBlocked ? 0.0f : throttle;
}

// Locking zeroes the car's throttle at once while keeping its steering, and the brake hold follows
// the lock either way.
void CPPlayer::SetLocked(bool on)
{
    locked = on;
    CPCar* car = GetCar();
    if (!car)
        return;
    if (on)
        car->SetControls(0.0f, steeringInput);
    car->holdBrake = on;
}

// Ignored while locked, so the hold that SetLocked set is not released from here.
void CPPlayer::HoldOnBrake(bool hold)
{
    CPCar* car = GetCar();
    if (car && !locked)
        car->holdBrake = hold;
}

// The parameters are unused. The block lasts until EndOverride clears it.
void CPPlayer::BlockThrottle(float, float)
{
    throttleBlocked = true;
    if (!locked)
        throttleInput = 0.0f;
}

// Nitro is forced to 0 while locked or when none is left. A zero strength also stops the nitro
// sound.
void CPPlayer::SetNitro(float strength)
{
    CPCar* car = GetCar();
    if (!car)
        return;
    const float value = locked || car->nitroAmount == 0.0f ? 0.0f : strength;
    car->nitroStrength = value;
    if (value == 0.0f && car->sounds && car->nitroSound)
        car->nitroSound->Stop();
}

// During the braking bonus only the rear flares are switched, because UpdateBrakingBonus holds the
// car's brake itself.
void CPPlayer::SetBrakeLights(bool on)
{
    if (locked)
        return;
    if (braking) {
        Show(GetChild("lflarerear"), on);
        Show(GetChild("rflarerear"), on);
    } else if (CPCar* car = GetCar()) {
        car->SetBrake(on);
    }
}

// The impulse goes to the body of the car's owner when the car has one, otherwise to this object's
// body. It is skipped without physics data or a rigid body.
void CPPlayer::ApplyImpulse(const Vector3& point, const Vector3& impulse)
{
    const CPCar* car = GetCar();
    CPGameObject* owner = car && car->GetOwner() ? car->GetOwner() : this;
    CPPhysicData* physics = owner->GetPhysicData();
    if (neRigidBody* body = physics ? physics->GetRigidBody() : nullptr)
        body->ApplyImpulse({impulse.x, impulse.y, impulse.z, 0.0f}, {point.x, point.y, point.z, 0.0f});
}

namespace {

void EmitSmoke(const WorldServices& services, const Vector3& position)
{
    PParticleDesc desc;
    desc.name = "smoke3car";
    desc.position = position;
    desc.velocity.z = 3.0f + 0.4f * LauncherRandUnit(services.core.random);
    desc.velocity.x = 1.7f * LauncherRandUnit(services.core.random);
    desc.velocity.y = 1.7f * LauncherRandUnit(services.core.random);
    desc.acceleration = {0.0f, 0.0f, -1.0f};
    desc.size = 1000.0f;
    desc.parameter = 1.0f;
    desc.lifeTime = 2.5f;
    desc.flag1 = 1;
    Spawn(services, desc);
}

// Sparks in the +y half of the car's oriented box.
void EmitGloomSparks(const WorldServices& services, const CPBoundingBox& box)
{
    const int32_t rate = services.core.settings.RateBase;
    if (rate <= 0)
        return;
    // The count is 2.4 times RateBase: a rate of 25 gives 60 sparks, a rate of 10 gives 24. A
    // non-positive rate gives none and never reaches the division.
    const int32_t count = static_cast<int32_t>(60.0f / (25.0f / static_cast<float>(rate)));
    const Vector3& top = box.GetCorner(kCornerPPP);
    const Vector3& topLeft = box.GetCorner(kCornerMPP);
    const Vector3 e1 = box.GetCorner(kCornerPPM) - top;
    const Vector3 e2 = box.GetCorner(kCornerMPM) - topLeft;
    const Vector3 e3 = box.GetCorner(kCornerMMM) - box.GetCorner(kCornerMPM);
    for (int32_t i = 0; i < count; ++i) {
        const float r1 = LauncherRandUnit(services.core.random);
        const float r2 = LauncherRandUnit(services.core.random);
        const float r3 = LauncherRandUnit(services.core.random);
        const float r4 = LauncherRandUnit(services.core.random);
        // p slides along the edge from corner PPP to PPM, and q along the edge from MPP to MPM.
        // Blending them by r4 and moving up to half of e3 (from MPM towards MMM) keeps each spark
        // in the +y half of the box.
        const Vector3 p = top + e1 * r1;
        const Vector3 q = topLeft + e2 * r2;
        PParticleDesc desc;
        desc.name = "iskra3blue";
        desc.position = p + (q - p) * r4 + e3 * (0.5f * r3);
        desc.size = 0.2f;
        desc.parameter = 0.5f;
        desc.lifeTime = 0.1f + 0.5f * LauncherRandUnit(services.core.random);
        desc.flag1 = 1;
        Spawn(services, desc);
    }
}

// A missing object counts as hidden.
bool IsHidden(const CPObjectRef& object)
{
    const CPGameObject* o = AsObject(object);
    return !o || !o->IsVisible();
}

} // namespace

// UpdateWreck and UpdateLoss run before the dead check, so a wreck keeps smoking and the loss
// timer keeps counting after the car dies. Every later step is skipped once dead is set.
void CPPlayer::Update(float dt)
{
    CPCar* car = GetCar();
    UpdateWreck(car, dt);
    UpdateLoss(dt);
    if (dead)
        return;

    if (trackGuided)
        UpdateTrackHints(car);
    ResetOnTrack(false);
    if (resetCooldown > 0.0f)
        resetCooldown -= dt;

    UpdateGloomBlur(dt);
    UpdateGloom(dt);
    UpdateBrakingBonus(car, dt);
    UpdateEngineTemperature(dt);
    PassControls(car);
    HandleContacts();
    EndOverride(car, dt);
    UpdateSlamSound(dt);
}

// A destroyed car that is locked brakes, hides its rear flares, smokes and
// stops updating.
void CPPlayer::UpdateWreck(CPCar* car, float dt)
{
    // Update calls this every frame, so once the car is dead the smoke comes every 0.5 s, unless
    // the side carries any kAllHazards bit. Nothing here clears dead.
    if (!(damage >= 100.0f && locked))
        return;
    if (car)
        car->SetBrake(true);
    Show(GetChild("lflarerear"), false);
    Show(GetChild("rflarerear"), false);
    SetVisible(true);
    if (!(sideFlags & kAllHazards)) {
        smokeTimer += dt;
        if (smokeTimer >= kSmokeInterval) {
            EmitSmoke(Services(), GetPositionRef());
            smokeTimer = 0.0f;
        }
    }
    dead = true;
}

// The loss of the user's car is told once; the defeat follows within its
// window of the loss timer.
void CPPlayer::UpdateLoss(float dt)
{
    // With dt of 1 each frame the timer reads 1, 2, then 3, and the defeat is sent on the third
    // frame. The timer is then parked at 666, so the defeat is sent once.
    if (!(damage >= 100.0f && (sideFlags & kUserCar)))
        return;
    if (!lossReported) {
        Send(Services(), "game_interface", "show_message", "proigrish!");
        Send(Services(), "jeep", "game_over", "");
        lossReported = true;
    }
    lossTimer += dt;
    if (lossTimer >= kDefeatFrom && lossTimer <= kDefeatUntil) {
        Send(Services(), "main", "defeat", "");
        lossTimer = kLossTimerParked;
    }
}

// The gloom's screen effect on the followed car, and its end.
void CPPlayer::UpdateGloomBlur(float dt)
{
    // After 15 s the blur is switched off and the traffic released. This timer is not reset here.
    if (!gloomBlur)
        return;
    gloomBlurTimer += dt;
    if (!(gloomBlurTimer >= kGloomTime))
        return;
    gloomBlur = false;
    if (PRender* render = Services().render.render) {
        render->SetMotionBlur(0.0f);
        render->SetBlurAlpha(255);
    }
    player_level::ReleaseTraffic(Services());
}

// In the gloom a car is seen only from the gloom.
void CPPlayer::UpdateGloom(float dt)
{
    // This car is visible only while the followed car is in the gloom too. The followed car emits
    // no sparks of its own while the camera preset is non-zero. When the gloom ends, only cars
    // that are not the user's are made visible again.
    if (!inGloom)
        return;
    CPPlayer* followed = player_level::FollowedCar(Services());
    if (followed && followed->inGloom) {
        SetVisible(true);
        if (!(followed == this && player_level::CameraPreset(Services()) != 0))
            EmitGloomSparks(Services(), GetOwnBox());
    } else {
        SetVisible(false);
    }
    gloomTimer += dt;
    if (gloomTimer >= kGloomTime) {
        inGloom = false;
        if (!(sideFlags & kUserCar))
            SetVisible(true);
    }
}

// The slow-down bonus brakes the car until its time is up or the car is slow.
void CPPlayer::UpdateBrakingBonus(CPCar* car, float dt)
{
    if (!braking)
        return;
    const CPObjectRef left = GetChild("lflarerear");
    const CPObjectRef right = GetChild("rflarerear");
    const bool leftHidden = IsHidden(left);
    if (car)
        car->SetBrake(true);
    // The right flare is hidden whenever the left one is, so the two stay matched.
    if (leftHidden) {
        Show(left, false);
        Show(right, false);
    }
    brakingTimer += dt;
    const Vector4 v = GetVelocity();
    float speedSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // Very small squared speeds count as 0 instead of being passed to sqrt.
    const float speed = speedSq < 0.000001f ? 0.0f : std::sqrt(speedSq);
    if (brakingTimer >= kBrakingTime || speed < kBrakingSlowSpeed) {
        braking = false;
        // A car without a left rear flare counts as showing no brake light.
        if (IsHidden(GetChild("lflarerear")) && car)
            car->SetBrake(false);
    }
}

// The engine heats while the throttle is open and cools otherwise; crossing
// the hot mark either way is told to the game menu.
void CPPlayer::UpdateEngineTemperature(float dt)
{
    // The temperature is clamped to 0..1. At 0.75, with a heating rate of 0.1 and dt 0.5, it
    // reaches 0.8 and "1" is sent once. Falling below 0.8 sends "0".
    const float before = engineTemperature;
    if (throttleInput != 0.0f)
        engineTemperature = std::min(1.0f, engineTemperature + dt * HeatingRate());
    else
        engineTemperature = std::max(0.0f, engineTemperature - dt * CoolingRate());
    if (before < kHotEngine && engineTemperature >= kHotEngine)
        Send(Services(), "gamemenu", "engine_temp", "1");
    else if (before >= kHotEngine && engineTemperature < kHotEngine)
        Send(Services(), "gamemenu", "engine_temp", "0");
}

// The driving inputs go to the car through the physics world when there is one.
void CPPlayer::PassControls(CPCar* car)
{
    // The world's SetCarControls ignores objects without a car.
    if (CPPhysicWorld* world = Services().world.physicWorld)
        world->SetCarControls(CPObjectRef(this), throttleInput, steeringInput);
    else if (car)
        car->SetControls(throttleInput, steeringInput);
}

// The end of a timed override: the lock and the throttle block go, and the
// brake is pulsed.
void CPPlayer::EndOverride(CPCar* car, float dt)
{
    // The override ends only when its timer is strictly over 4 s. The brake is then switched on
    // and straight off.
    if (!overrideOn)
        return;
    overrideTimer += dt;
    if (!(overrideTimer > kOverrideTime))
        return;
    SetLocked(false);
    throttleBlocked = false;
    overrideTimer = 0.0f;
    overrideOn = false;
    if (car) {
        car->SetBrake(true);
        car->SetBrake(false);
    }
}

// A track-guided car stops and rewinds the slam sound at each interval.
void CPPlayer::UpdateSlamSound(float dt)
{
    // The timer grows even when the car is not track-guided, so turning guidance on rewinds the
    // sound at once.
    slamTimer += dt;
    if (!(trackGuided && slamTimer > kSlamInterval))
        return;
    CPObjectRef slam;
    if (CNSound* sound = FindNamedSound(Services(), "slam", slam)) {
        sound->Stop();
        sound->Reset();
    }
    slamTimer = 0.0f;
}

// Without a path or a node hint, or when the chain ends within four nodes, no arrow message is
// sent. For a = (1, 0) and b = (0, 1) the angle is 90°, which is over 30°, and the cross product
// is 1, so the arrow is 1.
void CPPlayer::UpdateTrackHints(const CPCar* car)
{
    CPLine* node = player_level::PathNodeHint(Services());
    if (!player_level::Path(Services()) || !node)
        return;
    const bool reversed = player_level::Reversed(Services());
    // Ahead is the way the race runs: along the next-node links, or the
    // previous ones in a reversed race.
    for (int32_t i = 0; i < kHintNodesAhead && node; ++i)
        node = reversed ? node->prev : node->next;
    if (!node)
        return;
    const Vector3 a = Turned(player_level::PathAngle(Services()));
    const Vector3 b = Turned(node->heading);
    int32_t arrow = 0;
    if (std::fabs(SafeAcos(Vec3Dot(a, b))) > kThirtyDegrees)
        arrow = a.x * b.y - b.x * a.y > 0.0f ? 1 : -1;

    // Drift time counts the frame time while the car slides and steers. When the drift stops,
    // anything over 0.5 s is reported in whole tenths: 1.37 becomes 1.3.
    if (car && car->slide > 0.0f && car->steering != 0.0f) {
        driftTime += Services().core.clocks.frameTime;
    } else {
        if (driftTime > 0.5f) {
            const std::string& label =
                Services().world.gameData ? Services().world.gameData->GetText("drift_time") : std::string();
            const float shown = std::floor(driftTime * 10.0f) * 0.1f;
            // snprintf truncates the message to 255 characters.
            char text[256];
            std::snprintf(text, sizeof text, "time,%s,%f", label.c_str(), static_cast<double>(shown));
            Send(Services(), "game_interface", "bonus_points2", text);
        }
        driftTime = 0.0f;
    }
    Send(Services(), "game_interface", "update_arrows", std::to_string(arrow));
}
