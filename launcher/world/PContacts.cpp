// What a car touches on the game data's bonus list: bonuses it takes, the
// gloom portal, and the hazards that stay and act on every contact.
#include "NSound.h"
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
#include "PRender.h"
#include "PSoundManager.h"

#include <algorithm>
#include <cmath>

using namespace player_detail;

namespace {

// The contact test divides the summed half extents by this value, so at 3.3 the boxes must overlap
// deeply before they count as touching.
constexpr float kDefaultDivisor = 3.3f;
// Objects with a "sphera" child are tested with half extents of 3.5 in x and y, whatever their own
// bounds are.
constexpr float kSphereReach = 3.5f;
// A burst of sphere pushes holds at most 10 pushes, and it ends once 1 s of engine clock passes
// after its last push.
constexpr int32_t kMaxSpherePushes = 10;
constexpr double kSphereBurst = 1.0;
// A halo acts on a car at most once per 0.2 s of engine clock.
constexpr double kHaloInterval = 0.2;
// This is the longest halo impulse; longer pushes are scaled down to this length.
constexpr float kMaxHaloPush = 400.0f;
constexpr float kRepair = 20.0f;
constexpr float kFastOverrideStart = 2.0f;

// Rows 1 to 5 also index kBonuses, so their order must match the table's entries.
enum Row : int32_t {
    kNone = 0,
    kRepairRow,
    kFastRow,
    kSlowRow,
    kMinusRow,
    kPlusRow,
    kSphereRow,
    kPortalRow,
    kWhirlwindRow,
    kLightRow,
    kHaloRow,
};

struct BonusKind {
    const char* sparks;
    const char* sound;
    const char* message;
    const char* entry;
};

constexpr BonusKind kBonuses[] = {
    {},
    {"sparks4_remont", "chik", "remont!", "repair"},
    {"sparks4", "bonus_fast", "uskorenie!", "axel"},
    {"sparks4red", "bonus_slow", "zamedlenie!", "brake"},
    {"sparks4red", "bonus_minus", "sposobnost-1!", "minus"},
    {"sparks4", "bonus_plus", "sposobnost+1!", "plus"},
};

bool HasChild(const CPGameObject& object, const char* name)
{
    return object.FindChild(name).IsValid();
}

// Keeps the centre and the z extent, sets the x and y half extents, and recomputes both corners
// from them.
void SetHalf(PAxisBox& box, float x, float y)
{
    box.half.x = x;
    box.half.y = y;
    box.minimum = box.centre - box.half;
    box.maximum = box.centre + box.half;
}

// The object's box and divisor for the contact test; false for an object
// that has none.
bool ObjectBox(const CPGameObject& object, PAxisBox& box, float& divisor)
{
    box = object.GetBounds();
    divisor = kDefaultDivisor;
    const std::string& name = object.GetName();
    if (name == "empty") {
        // An "empty" object is tested with the box of its "v_bii" child and is skipped if it has
        // none. Its divisor of 0.8 lets the test pass while the boxes are still apart.
        const CPGameObject* whirl = AsObject(object.FindChild("v_bii"));
        if (!whirl)
            return false;
        box = whirl->GetBounds();
        divisor = 0.8f;
    }
    // Later checks override earlier ones, so a "sphera" child replaces even the x and y extents
    // taken from a "v_bii" box.
    if (HasChild(object, "sphera"))
        SetHalf(box, kSphereReach, kSphereReach);
    if (name == "fake")
        divisor = 1.0f;
    if (name == "light")
        divisor = 2.0f;
    if (name == "halo") {
        // A halo is tested with a third of its x and y extents and needs only a plain overlap
        // (divisor 1).
        SetHalf(box, box.half.x * 0.3333333f, box.half.y * 0.3333333f);
        divisor = 1.0f;
    }
    return true;
}

bool Touches(const PAxisBox& car, const PAxisBox& object, float divisor)
{
    // Compares the centre distance on each axis against the summed half extents, inclusive. For
    // example, car half x 2, object half x 1.5 and divisor 3.3 allow centres up to 3.5 / 3.3 ≈
    // 1.06 apart in x.
    const float dx = std::fabs(object.centre.x - car.centre.x);
    const float dy = std::fabs(object.centre.y - car.centre.y);
    const float dz = std::fabs(object.centre.z - car.centre.z);
    return (car.half.x + object.half.x) / divisor >= dx && (car.half.y + object.half.y) / divisor >= dy &&
           (car.half.z + object.half.z) / divisor >= dz;
}

// A spark burst and a sound at a point; true when the sound exists.
bool Announce(const WorldServices& services, const char* sparks, const char* soundName, const Vector3& at)
{
    // The sparks are spawned even when the sound is missing.
    if (CPObjectGroups* groups = services.core.objectGroups)
        groups->Spawn(sparks, at, {0.0f, 0.0f, 1.0f}, -1.0f, {}, 0);
    CPObjectRef hold;
    CNSound* sound = FindNamedSound(services, soundName, hold);
    if (!sound)
        return false;
    if (CPSoundManager* manager = services.media.sounds) {
        manager->SetSoundPosition(sound, at, {0.0f, 0.0f, 0.0f});
        manager->SetSoundDistances(sound, 0.0f, 200.0f);
    }
    // A sound that is already playing is stopped and reset so that it restarts from the beginning.
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Reset();
    }
    sound->Play(0, 0);
    return true;
}

float BodyMass(const CPPlayer& player)
{
    const CPPhysicData* physics = player.GetPhysicData();
    const neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    // Returns 0 without physics data or a body, which makes every mass-scaled impulse in this file
    // zero.
    return body ? body->GetMass() : 0.0f;
}

// The row of the contact table for an object the car touches: bonuses only
// for a car that takes them, hazards only for the sides they act on.
Row ContactRow(const CPGameObject& object, int32_t sideFlags, bool haloReady)
{
    // kAllHazards turns off bonus taking and makes both kinds of hazard act, while kDarkSide or
    // kLightSide alone enables one kind. Bonus children are checked before "sphera", so an object
    // with both counts as a bonus for a car that takes bonuses.
    const bool takesBonuses = !(sideFlags & CPPlayer::kAllHazards);
    const bool darkHazards = sideFlags & (CPPlayer::kDarkSide | CPPlayer::kAllHazards);
    const bool lightHazards = sideFlags & (CPPlayer::kLightSide | CPPlayer::kAllHazards);
    const std::string& name = object.GetName();
    if (takesBonuses && name == "bonus_remont")
        return kRepairRow;
    if (takesBonuses && HasChild(object, "glow3"))
        return kFastRow;
    if (takesBonuses && HasChild(object, "glow2"))
        return kSlowRow;
    if (takesBonuses && HasChild(object, "glow6"))
        return kMinusRow;
    if (takesBonuses && HasChild(object, "glow4"))
        return kPlusRow;
    if (HasChild(object, "sphera"))
        return darkHazards ? kSphereRow : kNone;
    if (takesBonuses && HasChild(object, "portal_a"))
        return kPortalRow;
    if (HasChild(object, "v_bii"))
        return lightHazards ? kWhirlwindRow : kNone;
    if (name == "light")
        return darkHazards ? kLightRow : kNone;
    if (name == "halo")
        return lightHazards && haloReady ? kHaloRow : kNone;
    return kNone;
}

} // namespace

void CPPlayer::HandleContacts()
{
    // Nothing happens before the race starts or without game data.
    GameData* data = Services().world.gameData;
    if (!data || !player_level::RaceStarted(Services()))
        return;
    // For the "uaz" model, the part bounds stand in for the object's bounds.
    const PAxisBox& carBox = carModelName == "uaz" ? GetPartBounds() : GetBounds();

    std::vector<BonusEntry>& list = data->bonuses;
    // i advances only when the entry stays, because erasing moves the next entry into slot i.
    for (size_t i = 0; i < list.size();) {
        // Held for the whole test: taking the bonus erases its entry.
        const CPObjectRef held = list[i].object;
        CPGameObject* object = AsObject(held);
        PAxisBox box;
        float divisor = 0.0f;
        // Entries with no object, no contact box or no overlap are passed over.
        if (!object || !ObjectBox(*object, box, divisor) || !Touches(carBox, box, divisor)) {
            ++i;
            continue;
        }
        // The halo counts as ready once at least kHaloInterval has passed since the last halo
        // push.
        const Row row = ContactRow(*object, sideFlags,
                                   Services().core.clocks.engineClock - lastHaloTime >= kHaloInterval);
        const Vector3& at = object->GetPositionRef();
        bool consumed = false;
        // Bonuses and the portal are used once and leave the list whatever ApplyBonus returns.
        // Hazards stay and act again on every call while the car touches them.
        switch (row) {
        case kRepairRow:
        case kFastRow:
        case kSlowRow:
        case kMinusRow:
        case kPlusRow:
            ApplyBonus(object, row);
            consumed = true;
            break;
        case kPortalRow:
            EnterGloom(at);
            consumed = true;
            break;
        case kSphereRow:
            PushBySphere(at);
            break;
        case kWhirlwindRow:
            LiftByWhirlwind();
            break;
        case kLightRow:
            HoldByLight();
            break;
        case kHaloRow:
            RepelByHalo(*object);
            break;
        case kNone:
            break;
        }
        if (consumed)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void CPPlayer::EnterGloom(const Vector3& portal)
{
    Announce(Services(), "sparks4_gloom", "enter_sumrak", portal);
    inGloom = true;
    gloomTimer = 0.0f;
    // Only the user's car gets the message. The followed car gets motion blur and holds traffic;
    // any other car that is not the user's is hidden.
    if (sideFlags & kUserCar)
        Send(Services(), "game_interface", "show_message", "uron_x2!");
    if (player_level::FollowedCar(Services()) == this) {
        if (PRender* render = Services().render.render) {
            render->SetMotionBlur(0.3f);
            render->SetBlurAlpha(150);
        }
        gloomBlur = true;
        gloomBlurTimer = 0.0f;
        player_level::HoldTraffic(Services());
    } else if (!(sideFlags & kUserCar)) {
        SetVisible(false);
    }
    Send(Services(), "main", "update_bonus_list", "gloom");
}

void CPPlayer::PushBySphere(const Vector3& sphere)
{
    // lastSphereHitTime is stamped only on a push, so once all 10 pushes are spent, the burst
    // resets 1 s after the tenth one.
    if (Services().core.clocks.engineClock - lastSphereHitTime >= kSphereBurst)
        sphereHitCount = 0;
    if (sphereHitCount >= kMaxSpherePushes)
        return;
    CPCar* car = GetCar();
    const Vector3& carAt = GetPositionRef();
    const float mass = BodyMass(*this);
    const float speed = car ? car->speed : 0.0f;
    // Speed 50 and mass 20 give 50 × 2.4 × 20 × 0.1 = 240; speed 100 would give 480, which is
    // capped at 300.
    const float strength = std::min(300.0f, speed * 2.4f * mass * 0.1f);
    if (sphereHitCount == 0)
        pushDirection = {carAt.x - sphere.x, carAt.y - sphere.y, 0.0f};
    if (car)
        car->ApplyImpulse(carAt, {strength * pushDirection.x, strength * pushDirection.y, 2.0f * mass});
    ++sphereHitCount;
    lastSphereHitTime = Services().core.clocks.engineClock;
}

void CPPlayer::LiftByWhirlwind()
{
    const float mass = BodyMass(*this);
    if (CPCar* car = GetCar())
        car->ApplyImpulse(GetPositionRef(), {0.0f, 0.0f, 1.5f * mass});
    const CPPhysicData* physics = GetPhysicData();
    if (neRigidBody* body = physics ? physics->GetRigidBody() : nullptr)
        body->SetAngularMomentum({0.0f, 0.0f, 30.0f * mass, 0.0f});
}

void CPPlayer::HoldByLight()
{
    // Each contact restarts the override timer at 0.
    SetLocked(true);
    overrideOn = true;
    overrideTimer = 0.0f;
}

void CPPlayer::RepelByHalo(CPGameObject& halo)
{
    const Vector3& carAt = GetPositionRef();
    Vector3 d = halo.GetPositionRef() - carAt;
    D3DXVec3Normalize(&d, &d);
    // acos gives an unsigned angle from −y in 0..π, so halos at the same angle on either side of
    // the −y axis give the same wall direction.
    const float angle = SafeAcos(Vec3Dot(d, {0.0f, -1.0f, 0.0f}));
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle + kPi / 2.0f);
    const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
    PParticleDesc wall;
    wall.name = "wall";
    // The wall particle starts one unit from the car toward the halo and moves flat (z is 0).
    wall.position = carAt + d;
    D3DXVec3TransformNormal(&wall.velocity, &back, &turn);
    wall.velocity.z = 0.0f;
    wall.size = 4.0f;
    wall.parameter = 0.4f + 1.8f * LauncherRandUnit(Services().core.random);
    wall.lifeTime = 0.5f;
    wall.flag1 = 1;
    Spawn(Services(), wall);
    // The push runs from the halo's box centre to the car at 100 per unit of distance. A car 3
    // units away gets 300; one 5 units away gets 500, which is cut to 400.
    Vector3 push = (carAt - halo.GetBounds().centre) * 100.0f;
    if (Vec3Dot(push, push) > kMaxHaloPush * kMaxHaloPush) {
        D3DXVec3Normalize(&push, &push);
        push *= kMaxHaloPush;
    }
    ApplyImpulse(carAt, push);
    // Stamped here so that ContactRow's halo check blocks the next push for 0.2 s.
    lastHaloTime = Services().core.clocks.engineClock;
}

bool CPPlayer::ApplyBonus(CPGameObject* object, int32_t row)
{
    // row must be 1 to 5, the rows that have table entries.
    const BonusKind& kind = kBonuses[row];
    // Repair, fast and slow act only when their sound exists, while minus and plus act either way.
    // The return value tells the caller whether the sound existed.
    const bool sound = Announce(Services(), kind.sparks, kind.sound, object->GetPositionRef());
    const bool user = sideFlags & kUserCar;
    CPCar* car = GetCar();
    bool message = true;
    switch (row) {
    case kRepairRow:
        if (sound)
            damage = std::max(0.0f, damage - kRepair);
        break;
    case kFastRow:
        if (sound) {
            throttleBlocked = true;
            // Drive input goes to zero while the current steering is kept.
            SetDriveInput(0.0f, steeringInput);
            overrideOn = true;
            overrideTimer = kFastOverrideStart;
        }
        break;
    case kSlowRow:
        // A slow bonus shows its message only when its sound exists; the other bonuses always show
        // theirs to the user's car.
        message = sound;
        if (sound) {
            const CPObjectRef left = GetChild("lflarerear");
            const CPObjectRef right = GetChild("rflarerear");
            const CPGameObject* l = AsObject(left);
            const bool leftHidden = !l || !l->IsVisible();
            if (car)
                car->SetBrake(true);
            if (leftHidden) {
                Show(left, false);
                Show(right, false);
            }
        }
        break;
    case kMinusRow:
        if (abilityCount > 0) {
            --abilityCount;
            Send(Services(), "game_interface", "redraw_abilities", "");
        }
        break;
    case kPlusRow: {
        const GameData* data = Services().world.gameData;
        // Abilities rise only while below the game data's maximum, and minus stops at 0.
        if (data && abilityCount < data->maxAbilityCount) {
            ++abilityCount;
            Send(Services(), "game_interface", "redraw_abilities", "");
        }
        break;
    }
    default:
        break;
    }
    if (user && message)
        Send(Services(), "game_interface", "show_message", kind.message);
    if (row == kSlowRow && sound) {
        braking = true;
        brakingTimer = 0.0f;
    }
    // The bonus list update is sent for every bonus, whether or not its effect applied.
    Send(Services(), "main", "update_bonus_list", kind.entry);
    return sound;
}
