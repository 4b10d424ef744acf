// Mounting, aiming and firing a car's weapons, spent cases and the flame
// thrower's burning.
#include "PCar.h"
#include "PCoreParts.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PMathConstants.h"
#include "PObjectGroups.h"
#include "PParticleDesc.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PPlayerInternal.h"
#include "PPlayerLevel.h"
#include "PRandom.h"

#include <algorithm>
#include <cmath>

using namespace player_detail;

namespace {

// Radians per second added to the heavy gun's barrel angle while fire is requested.
constexpr float kBarrelSpeed = 10.5f;
// Seconds between flame-thrower damage ticks; BurnTouched runs as many ticks in one frame as the
// elapsed time covers.
constexpr float kBurnInterval = 0.2f;
constexpr float kRocketRange = 289.0f;
// Speed of every flame particle, applied after its direction is jittered.
constexpr float kFlameSpeed = 14.0f;
// Number of muzzle flares looked up per weapon, one per entry of the suffix table in ApplyWeapon.
constexpr int32_t kFlareCount = 4;

// Fields of a weapon record.
constexpr size_t kProjectilesPerShot = 0;
// Damage per projectile; also the damage of each flame tick.
constexpr size_t kDamage = 3;
// Projectiles per load: a shot costs projectiles per shot divided by this (times ammunitionFactor)
// of one ammunition unit.
constexpr size_t kProjectilesPerLoad = 5;
// Read as a float: the cooldown between shots is its reciprocal divided by fireRateFactor.
constexpr size_t kShotsPerSecond = 6;

// A record with too few numbers reads as zero instead of failing, so a short record gives zero
// damage, count or rate.
float RecordFloat(const ItemRecord& record, size_t n)
{
    return n < record.numbers.size() ? record.numbers[n].AsFloat() : 0.0f;
}

int32_t RecordInt(const ItemRecord& record, size_t n)
{
    return n < record.numbers.size() ? record.numbers[n].AsInt() : 0;
}

// D3DX matrices keep the translation in their fourth row, so this is the position the matrix
// places its object at.
Vector3 Translation(const D3DXMATRIX& m)
{
    return {m._41, m._42, m._43};
}

// With no object groups in the core the shot is dropped without a trace.
void SpawnShot(const WorldServices& services, const char* group, const Vector3& at, const Vector3& direction,
               float damage, const CPObjectRef& owner)
{
    if (CPObjectGroups* groups = services.core.objectGroups)
        groups->Spawn(group, at, direction, damage, owner, 0);
}

} // namespace

// Builds the rotation that takes +Y onto d (about the axis up × d, by acos of d.y), and first
// applies a random roll of up to spread times the random unit, spun to a random yaw around Y.
// Transforming +Y by both gives d tilted by that roll in a random direction.
Vector3 SpreadDirection(CrtRandom& random, const Vector3& d, float spread)
{
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &up, &d);
    D3DXMATRIX onto;
    D3DXMatrixRotationAxis(&onto, &axis, SafeAcos(d.y));
    const float roll = LauncherRandUnit(random) * spread;
    const float yaw = LauncherRandUnit(random) * 2.0f * kPi;
    D3DXMATRIX around;
    D3DXMatrixRotationYawPitchRoll(&around, yaw, 0.0f, roll);
    const D3DXMATRIX both = around * onto;
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &up, &both);
    return out;
}

// The case flies off along a fixed side vector turned by the weapon's orientation, at 4 plus a
// random unit of speed, and is pulled along -z; it lives 1 second plus a random unit.
void EjectSpentCase(const WorldServices& services, CPGameObject* weaponModel)
{
    if (!weaponModel)
        return;
    const D3DXMATRIX& world = weaponModel->GetWorldMatrix();
    const D3DXVECTOR3 side(-1.0f, 0.0f, 2.0f);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &side, &world);
    PParticleDesc desc;
    desc.name = "gilze";
    desc.position = Translation(world);
    desc.lifeTime = 1.0f + LauncherRandUnit(services.core.random);
    desc.velocity = v * (4.0f + LauncherRandUnit(services.core.random));
    desc.acceleration = {0.0f, 0.0f, -24.8f};
    desc.size = 0.2f;
    Spawn(services, desc);
}

// Null objects and objects already in the set are ignored, so the set holds each object once per
// frame.
void CPPlayer::AddToBurnSet(CPObject* object)
{
    if (object && !IsInBurnSet(object))
        burnSet.emplace_back(object);
}

// A linear scan comparing the raw pointers of the references.
bool CPPlayer::IsInBurnSet(const CPObject* object) const
{
    return std::any_of(burnSet.begin(), burnSet.end(),
                       [object](const CPObjectRef& r) { return r.Get() == object; });
}

// Adds to the owner's burn set whatever the ray from previous to position hits (the owner
// excluded) and every object within size of position other than the owner. When anything is added
// this way, age is set to 1000 for the caller.
void FlameHit(CPPlayer* owner, const Vector3& position, const Vector3& previous, float size, float& age)
{
    if (!owner)
        return;
    std::vector<CPObjectRef> near;
    player_level::CollectObjectsNear(owner->Services(), position, size, near);

    RayQuery ray;
    ray.ignored = owner;
    const Vector3 move = position - previous;
    ray.origin = previous;
    ray.length = std::sqrt(Vec3Dot(move, move));
    D3DXVec3Normalize(&ray.direction, &move);
    if (player_level::CrossRay(owner->Services(), ray) && ray.hitObject.IsValid()) {
        owner->AddToBurnSet(ray.hitObject.Get());
        age = 1000.0f;
    }
    bool other = false;
    for (const CPObjectRef& x : near) {
        if (x.Get() == owner || !x.IsValid())
            continue;
        owner->AddToBurnSet(x.Get());
        other = true;
    }
    if (other)
        age = 1000.0f;
}

// Fire is requested only with a mounted slot and ammunition left; starting the flame thrower
// zeroes its timer so the first burn tick falls due on the next update.
void CPPlayer::SetShot(bool on)
{
    fireRequest = on && weaponIndex >= 0 && !weaponEmpty;
    if (fireRequest && weaponKind == kFlame)
        burnTimer = 0.0f;
}

// Nothing changes for a dead car. The old model is hidden before the slot is read, so an empty or
// bad slot leaves no weapon visible.
void CPPlayer::ApplyWeapon()
{
    if (dead)
        return;
    Show(weaponModel, false);
    // Only three slots exist: any other index mounts nothing.
    if (weaponIndex < 0 || weaponIndex > 2) {
        weaponModel.Reset();
    } else {
        const GameData* data = Services().world.gameData;
        weaponName = data ? data->drivenCar.weapon[weaponIndex] : std::string();
        const ItemRecord* record = data ? data->weapons.Find(weaponName) : nullptr;
        // An empty name, a missing model or a missing record leaves no weapon mounted and skips
        // the final re-aim.
        weaponModel = weaponName.empty() ? CPObjectRef() : FindChild(weaponName);
        if (!weaponModel.IsValid() || !record) {
            weaponModel.Reset();
            return;
        }
        Show(weaponModel, true);
        weaponRecord = *record;
        // Flares are named after the weapon: the plain name and three suffixed ones; a missing one
        // gives an empty reference and is handled when firing.
        const std::string flare = "flare_" + weaponName;
        const char* suffixes[kFlareCount] = {"", "_01", "_02", "_03"};
        for (int32_t i = 0; i < kFlareCount; ++i) {
            flares[i] = FindChild(flare + suffixes[i]);
            Show(flares[i], false);
        }
        // Starting at the last flare means the first shot moves to index 0, the unsuffixed flare.
        flareIndex = 3;
        weaponKind = KindOfWeapon(weaponName);
        // A slot whose ammunition is negative mounts as empty.
        if (ammunition[weaponIndex] < 0.0f)
            weaponEmpty = true;
    }
    // Turns the new model toward the last aim point with no target.
    UpdateWeapon(aimPoint, {});
}

// Order matters each frame: flames burn what they touched since the last call, the burn set is
// emptied for new contacts, then the weapon is aimed and may fire.
void CPPlayer::UpdateWeapon(const Vector3& aim, CPObjectRef target)
{
    if (dead)
        return;
    aimPoint = aim;
    CPGameObject* model = AsObject(weaponModel);
    if (!model)
        return;
    if (weaponKind == kFlame)
        BurnTouched();
    burnSet.clear();
    if (weaponKind == kHeavyGun && fireRequest)
        SpinBarrel(*model);
    float elevation = 0.0f;
    const Vector3 d = AimWeapon(*model, aim, target, elevation);
    FireWhenReady(d, elevation);
}

// The flame thrower burns what its flames touched, on a fixed tick.
void CPPlayer::BurnTouched()
{
    // The timer keeps falling while no tick is due; a tick is due once it reaches zero.
    burnTimer -= Services().core.clocks.frameTime;
    if (burnTimer > 0.0f)
        return;
    const float damagePerShot = RecordFloat(weaponRecord, kDamage);
    // Catches up on missed ticks: a timer of -0.45 s applies the same burn set three times (-0.45,
    // -0.25, -0.05) before it rises to 0.15.
    do {
        for (const CPObjectRef& ref : burnSet) {
            auto* burning = AsObject(ref);
            if (!burning)
                continue;
            const Vector3 at = burning->GetPositionRef();
            burning->ReportDamage(at, at - GetPositionRef(), damagePerShot, false, false);
            burning->AttachFlame(1.0f);
        }
        burnTimer += kBurnInterval;
    } while (burnTimer <= 0.0f);
}

void CPPlayer::SpinBarrel(CPGameObject& model)
{
    // The angle grows without bound; it is only fed to the rotation.
    barrelAngle += Services().core.clocks.frameTime * kBarrelSpeed;
    if (CPGameObject* barrel = AsObject(model.GetChild("stvol"))) {
        const D3DXVECTOR3 axis(0.0f, 1.0f, 0.0f);
        D3DXMATRIX spin;
        D3DXMatrixRotationAxis(&spin, &axis, barrelAngle);
        D3DXQUATERNION q;
        D3DXQuaternionRotationMatrix(&q, &spin);
        barrel->SetRotation(q);
    }
}

// The model turns toward the aim point; rockets rise on their ballistic
// elevation. Gives the shot's direction from the mount (level unless the
// target is a physical body).
Vector3 CPPlayer::AimWeapon(CPGameObject& model, const Vector3& aim, CPObjectRef target, float& elevation)
{
    // The target counts as physical only when it has physic data with a rigid body.
    const CPGameObject* aimed = AsObject(target);
    const CPPhysicData* targetPhysics = aimed ? aimed->GetPhysicData() : nullptr;
    const bool physical = targetPhysics && targetPhysics->GetRigidBody();
    const D3DXMATRIX& world = GetWorldMatrix();
    D3DXVECTOR3 mount;
    // The mount is the model's position carried into world space by the car's matrix; the car's
    // forward is its local -Y.
    D3DXVec3TransformCoord(&mount, &model.GetPositionRef(), &world);
    const D3DXVECTOR3 ahead(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &ahead, &world);
    // For a physical target the height aimed at is the centre of its part bounds instead of the
    // aim point's.
    Vector3 d(aim.x - mount.x, aim.y - mount.y,
              (physical ? aimed->GetPartBounds().centre.z : aim.z) - mount.z);
    D3DXVECTOR2 a(d.x, d.y);
    D3DXVECTOR2 f(forward.x, forward.y);
    D3DXVec2Normalize(&a, &a);
    D3DXVec2Normalize(&f, &f);
    // c is the cosine and s the 2D cross product of the aim and forward directions on the ground
    // plane; the sign of s picks which way the model turns, so yaw lies between -pi and pi.
    const float c = a.x * f.x + a.y * f.y;
    const float s = a.x * f.y - a.y * f.x;
    const float yaw = SafeAcos(c) * (s > 0.0f ? -1.0f : 1.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, yaw);
    elevation = 0.0f;
    if (weaponKind == kRocket) {
        // Horizontal distance sets the rise: at 0 it is pi/2, at about 14.74 k is 0.5 and the rise
        // is pi/2 - pi/12 = 5pi/12, and from about 29.49 on k clamps to 1 and the rise is pi/4.
        const float k = std::min(1.0f, 9.8f * std::sqrt(d.x * d.x + d.y * d.y) / kRocketRange);
        elevation = kPi / 2.0f - 0.5f * std::asin(k);
        D3DXMATRIX rise;
        D3DXMatrixRotationX(&rise, -elevation);
        // The rise is applied before the turn, so the model tilts about its own X axis and then
        // swings to the yaw.
        turn = rise * turn;
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &turn);
    model.SetRotation(q);
    // The returned direction is level for all but physical targets.
    if (!physical)
        d.z = 0.0f;
    model.UpdateTransform();
    return d;
}

// Fires when asked and cooled down, paying the shot's share of a load;
// the weapon runs empty when the next shot could not be paid.
void CPPlayer::FireWhenReady(const Vector3& d, float elevation)
{
    // The cooldown keeps falling between shots, so a weapon that waited long enough fires on the
    // first frame it is asked.
    fireCooldown -= Services().core.clocks.frameTime;
    if (weaponEmpty || !fireRequest || !(fireCooldown < 0.0f))
        return;
    const float perLoad = static_cast<float>(RecordInt(weaponRecord, kProjectilesPerLoad));
    const int32_t perShot = RecordInt(weaponRecord, kProjectilesPerShot);
    // A zero projectiles-per-load gives a non-finite cost, which never fires. With 1 projectile
    // per shot, 4 per load and a factor of 1 the cost is 0.25: ammunition of 0.5 fires and leaves
    // 0.25, and the next shot fires and leaves 0.
    const float cost = static_cast<float>(perShot) / (perLoad * ammunitionFactor);
    float& ammo = ammunition[weaponIndex];
    const float left = ammo - cost;
    if (std::isfinite(cost) && ammo >= cost) {
        Show(flares[flareIndex], false);
        flareIndex = (flareIndex + 1) % kFlareCount;
        Show(flares[flareIndex], true);
        FireShot(d, elevation);
        // A weapon kind that spawns nothing pays no ammunition and keeps the cooldown where it
        // was.
        if (weaponKind != kNoShot) {
            fireCooldown = 1.0f / (fireRateFactor * RecordFloat(weaponRecord, kShotsPerSecond));
            ammo = left;
        }
    }
    // The weapon goes empty when what is left could not pay another shot, including after a failed
    // attempt; in the example above that is after the second shot.
    if (!(left >= cost))
        weaponEmpty = true;
    // The interface is told of every attempt past the gate, whether or not a shot went out.
    Send(Services(), "gamemenu", "update_game_interface", "");
}

void CPPlayer::FireShot(const Vector3& aim, float elevation)
{
    CPGameObject* model = AsObject(weaponModel);
    Vector3 d;
    // Normalised here, so every kind but the shotgun spawns along a unit direction.
    D3DXVec3Normalize(&d, &aim);
    // A weapon whose current muzzle flare is missing fires from the model.
    const CPObjectRef& flare = flares[flareIndex];
    const CPGameObject* muzzle = AsObject(flare) ? AsObject(flare) : model;
    const Vector3 at = Translation(muzzle->GetWorldMatrix());
    const float damagePerShot = RecordFloat(weaponRecord, kDamage);
    switch (weaponKind) {
    case kTracer:
    case kTracerTwin:
        SpawnShot(Services(), "trasser11", at, d, damagePerShot, weaponModel);
        EjectSpentCase(Services(), model);
        break;
    case kHeavyGun:
        // The heavy gun's round leaves within a spread of 0.1 around the aim.
        SpawnShot(Services(), "trasser12", at, SpreadDirection(Services().core.random, d, 0.1f),
                  damagePerShot, weaponModel);
        EjectSpentCase(Services(), model);
        break;
    case kSmallRocket:
        SpawnShot(Services(), "srocket1", at, d, damagePerShot, weaponModel);
        break;
    case kRocket:
        // The rocket is given its elevation angle in place of a z component.
        SpawnShot(Services(), "rocket1", at, {d.x, d.y, elevation}, damagePerShot, weaponModel);
        break;
    case kPlasma:
        // Unlike the others, this spawns with a zero position and a fixed -Y direction, owned by
        // the current flare when it exists or else by the weapon model.
        SpawnShot(Services(), "plazma", {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, damagePerShot,
                  AsObject(flare) ? flare : weaponModel);
        break;
    case kShotgun: {
        // The shotgun's pellets aim downward with a fixed z of -0.2 on the normalised direction,
        // each spread by up to 0.4, with one spent case per pellet; the count is the record's
        // projectiles per shot.
        d.z = -0.2f;
        const int32_t count = RecordInt(weaponRecord, kProjectilesPerShot);
        for (int32_t i = 0; i < count; ++i) {
            SpawnShot(Services(), "trasser13", at, SpreadDirection(Services().core.random, d, 0.4f),
                      damagePerShot, weaponModel);
            EjectSpentCase(Services(), model);
        }
        break;
    }
    case kGauss:
        SpawnShot(Services(), "gauss1", at, d, damagePerShot, weaponModel);
        break;
    case kFlame: {
        PParticleDesc flame;
        flame.name = "firethrower";
        flame.position = at;
        // Each flame lives 0.8 s plus up to 0.3 times a random unit; its direction is turned by a
        // small random yaw, pitch and roll, each the random unit times 0.2 minus 0.1, before being
        // scaled to kFlameSpeed.
        flame.lifeTime = 0.8f + 0.3f * LauncherRandUnit(Services().core.random);
        const float roll = LauncherRandUnit(Services().core.random) * 0.2f - 0.1f;
        const float pitch = LauncherRandUnit(Services().core.random) * 0.2f - 0.1f;
        const float yaw = LauncherRandUnit(Services().core.random) * 0.2f - 0.1f;
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
        D3DXVec3TransformNormal(&flame.velocity, &d, &turn);
        flame.velocity *= kFlameSpeed;
        flame.callback = &FlameHitCallback;
        flame.owner = this;
        Spawn(Services(), flame);
        break;
    }
    default:
        break;
    }
}
