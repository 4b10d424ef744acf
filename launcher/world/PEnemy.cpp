/*
 * Runs one enemy from its animations and the hits it takes. SetAnimation stores the request in
 * animation and passes it to the owner object. OnAnimationStopped chains the next animation from
 * the name that just ended (melee, the fire loop, death), and OnEnemyAttack turns the current
 * animation's name into a melee blow or a shot at the current level's followed car, the only
 * target. OnEnemyDeath takes damage; on the first fatal hit it pays the reward and calls
 * SendDeathReport, which sends its report at most once. EnterState maps a key through stateTable
 * and restarts stateClock.
 */
#include "PEnemy.h"

#include "NSound.h"
#include "PCommand.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PObjectGroups.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PRayQuery.h"
#include "PSoundManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float Rand01(CrtRandom& random)
{
    // Scales a LauncherRand draw by 1/32767.
    return static_cast<float>(LauncherRand(random)) / 32767.0f;
}

void SpawnFrom(const WorldServices& services, const std::string& group, const Vector3& at,
               const Vector3& direction)
{
    if (CPObjectGroups* groups = services.core.objectGroups)
        groups->Spawn(group, at, direction, -1.0f, CPObjectRef(), 0);
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

Vector3 Turn(const Vector3& v, const D3DXMATRIX& m)
{
    Vector3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

CPGameObject* FollowedCar(const WorldServices& services)
{
    CPLevel* level = CurrentLevel(services.core);
    return level ? level->GetFollowedCar() : nullptr;
}

std::string Format(const char* format, float a, float b = 0, float c = 0)
{
    // Text longer than 95 characters is cut off, and printf ignores any unused trailing arguments.
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

void WorldEnemyController::SetAnimation(const std::string& animationName, bool once, bool restart,
                                        int32_t reportKey)
{
    // A request with the same name is not sent again unless restart is set.
    if (animationName == animation.name && !restart)
        return;
    AnimationRequest request;
    request.name = animationName;
    request.speed = 1.0f;
    // A one-shot play gets reportKey as its report frame; a looping play (count 0) gets −1.
    request.playCount = once ? 1 : 0;
    request.reportFrame = once ? reportKey : -1;
    request.startOffset = 0.0f;
    // The request is stored even without an owner, so the name checks below still see it.
    animation = request;
    if (owner)
        owner->SetAnimation(request, false);
}

void WorldEnemyController::EnterState(uint32_t key)
{
    stateClock = 0;
    const auto found = stateTable.find(key);
    // An unknown key gives state 0, and the clock restarts either way.
    state = found == stateTable.end() ? 0 : found->second;
}

void WorldEnemyController::OnAnimationStopped()
{
    // The name is copied because the SetAnimation calls below replace animation.name.
    const std::string ended = animation.name;
    if (ended == "melee1" || ended == "melee2") {
        // The record holds two melee animations; any other count would pick
        // outside them (or divide by zero).
        const int32_t count = std::clamp(meleeCount, 1, 2);
        // With count 2, this picks melee1 or melee2 at random and plays it from the start.
        const int32_t i = 1 + LauncherRand(services_.core.random) % count;
        meleeName = "melee" + std::to_string(i);
        SetAnimation(meleeName, true, true, melee[i - 1].reportKey);
        if (listener)
            listener();
    } else if (ended == "fire") {
        // fire keeps looping only while firing is 1; fire_in starts that loop, and fire_out ends
        // it and moves the enemy to state key 1.
        if (firing == 1) {
            SetAnimation("fire", true, true, fire.reportKey);
            if (listener)
                listener();
        }
    } else if (ended == "fire_in") {
        SetAnimation("fire", true, true, fire.reportKey);
        firing = 1;
    } else if (ended == "fire_out") {
        EnterState(1);
        firing = 0;
    } else if (ended == "death1" || ended == "death2") {
        if (owner)
            owner->SetCollision(false);
        deathClear = 0;
    }
    // Every stopped animation clears pending, even one not listed above.
    pending = false;
}

Vector3 WorldEnemyController::TurnToFacing(const Vector3& offset) const
{
    Vector3 f = frame.GetZAxis();
    f.z = 0.0f;
    const float length = D3DXVec3Length(&f);
    float angle = 0.0f;
    if (length > 0.0f) {
        f /= length;
        // Example: rest forward (0,1,0) and facing (1,0,0) give acos(0) = π/2. The 2D cross term
        // 0·0 − 1·1 is negative, so the angle becomes −π/2, and offset (0,2,0) turns to (2,0,0). A
        // facing with no horizontal part leaves the offset unturned.
        angle = std::acos(std::clamp(Vec3Dot(f, restForward), -1.0f, 1.0f));
        if (f.y * restForward.x - f.x * restForward.y < 0.0f)
            angle = -angle;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    return {offset.x * c - offset.y * s, offset.x * s + offset.y * c, offset.z};
}

void WorldEnemyController::OnEnemyAttack()
{
    // Nobody to attack without a followed car.
    CPGameObject* target = FollowedCar(services_);
    if (!owner || !target)
        return;
    const Vector3 enemy = owner->GetPositionRef();
    const Vector3 targetAt = target->GetPositionRef();
    const Vector3 toTarget = Normalised(targetAt - enemy);
    // The attack is chosen by the current animation's name; any other name does nothing.
    if (animation.name == "melee1")
        MeleeBlow(0, enemy, toTarget);
    else if (animation.name == "melee2")
        MeleeBlow(1, enemy, toTarget);
    else if (animation.name == "fire")
        Shoot(enemy, targetAt);
}

void WorldEnemyController::MeleeBlow(int index, const Vector3& enemy, const Vector3& toTarget)
{
    const MeleeRecord& record = melee[index];
    CPGameObject* target = FollowedCar(services_);

    RayQuery ray;
    ray.ignored = owner;
    // The ray leaves at a fixed height of 1.5 and points toward the target in the horizontal
    // plane; its length is that of the reach vector.
    ray.origin = {enemy.x, enemy.y, 1.5f};
    ray.direction = Normalised({toTarget.x, toTarget.y, 0.0f});
    ray.length = D3DXVec3Length(&record.reach);
    bool reached = false;
    if (CPLevel* level = CurrentLevel(services_.core)) {
        level->CrossRay(ray);
        CPGameObject* struck = ray.hitObject.GetAs<CPGameObject>();
        // The hit object is climbed to its root, so a hit on any part of the target car counts.
        while (struck && struck->GetParentObject())
            struck = struck->GetParentObject();
        reached = struck && struck == target;
    }

    const Vector3 blow = TurnToFacing(record.reach) + enemy;
    const Vector3 push = TurnToFacing(record.pushDirection);

    // A melee1 blow from an "explosion" enemy blows the enemy up instead: it spawns an explosion,
    // enters state key 4 and sends the death report. No damage is dealt here, whether or not the
    // target was reached.
    if (index == 0 && weaponKind == "explosion") {
        SpawnFrom(services_, "rocket_exp2", blow, toTarget);
        EnterState(4);
        SendDeathReport();
        return;
    }
    if (!reached)
        return;
    if (CPSoundManager* manager = services_.media.sounds) {
        const std::string sound = sounds[index == 0 ? "hit1" : "hit2"];
        if (auto* effect = manager->GetSound(sound).GetAs<CNSound>()) {
            if (effect->IsPlaying()) {
                effect->Stop();
                effect->Reset();
            }
            effect->Play(0, 0);
        }
    }
    // The push is applied at the blow point, and the damage is reported even when the target has
    // no physics body.
    const Vector3 impulse = push * record.pushStrength;
    if (CPPhysicData* physics = target->GetPhysicData())
        if (neRigidBody* body = physics->GetRigidBody())
            body->ApplyImpulse({impulse.x, impulse.y, impulse.z}, {blow.x, blow.y, blow.z});
    target->ReportDamage(blow, blow, record.damage, false, false);
}

void WorldEnemyController::Shoot(const Vector3& enemy, const Vector3& target)
{
    const Vector3 muzzle = TurnToFacing(fire.muzzleOffset) + enemy;
    // Aims 0.3 above the target's position.
    const Vector3 aim = Normalised(target + Vector3(0.0f, 0.0f, 0.3f) - muzzle);

    // Q turns the y axis onto the aim; each spread shot leans from y by a
    // random angle up to the spread in a random azimuth, then Q turns it.
    auto spread = [&](float amount) {
        const Vector3 axis(aim.z, 0.0f, -aim.x);
        D3DXMATRIX q;
        D3DXMatrixRotationAxis(&q, &axis, std::acos(std::clamp(aim.y, -1.0f, 1.0f)));
        const float roll = Rand01(services_.core.random) * amount;
        const float yaw = Rand01(services_.core.random) * kTwoPi;
        D3DXMATRIX b;
        D3DXMatrixRotationYawPitchRoll(&b, yaw, 0.0f, roll);
        return Turn(Turn({0.0f, 1.0f, 0.0f}, b), q);
    };

    if (weaponKind == "hmgun") {
        SpawnFrom(services_, "trasser22", muzzle, spread(0.1f));
    } else if (weaponKind == "rocket") {
        const char* shot = "plazma_shot2";
        // Every third rocket shot is a random pick between a rocket and a plasma shot; the other
        // shots are plasma shots.
        if (++rocketCounter >= 3) {
            rocketCounter = 0;
            shot = LauncherRand(services_.core.random) % 2 == 0 ? "srocket2" : "plazma_shot2";
        }
        SpawnFrom(services_, shot, muzzle, aim);
    } else if (weaponKind == "plasma") {
        SpawnFrom(services_, "plazma_shot2", muzzle, aim);
    } else if (weaponKind == "mgun" || weaponKind == "lgun") {
        SpawnFrom(services_, "trasser21", muzzle, aim);
    } else if (weaponKind == "shotgun") {
        // A shotgun fires 8 pellets, each leaning up to 0.4 rad from the aim. Weapon kinds not
        // listed here fire nothing.
        for (int i = 0; i < 8; ++i)
            SpawnFrom(services_, "trasser23", muzzle, spread(0.4f));
    }
}

void WorldEnemyController::OnEnemyDeath(const Vector3& position, const Vector3& direction, float amount,
                                        bool noEffects, bool oilOnly)
{
    // A damageProof enemy ignores every hit.
    if (damageProof)
        return;
    hit = true;
    // An oilOnly hit harms only an enemy whose blood kind is "oil1". The blood spawns against the
    // hit direction, scaled by the amount.
    if (!oilOnly || bloodKind == "oil1") {
        health -= amount;
        if (!noEffects)
            SpawnFrom(services_, bloodKind, position, -direction * amount);
    }
    if (health > 0.0f)
        return;

    // dead is set only after this block, so the reward, kill count and gibs come once; later fatal
    // hits only enter state key 4 again.
    if (!dead) {
        if (GameData* data = services_.world.gameData) {
            data->money += static_cast<float>(reward);
            if (CPCommandDispatcher* dispatcher = services_.core.commands)
                dispatcher->SendCommandByName("gamemenu", "change_money", Format("%.2f", data->money));
            data->kills += 1;
        }
        if (gibs && bloodKind == "blood1" && owner) {
            owner->SetVisible(false);
            const Vector3 at = owner->GetPositionRef() + Vector3(0.0f, 0.0f, gibHeight);
            // There are 5 to 9 gibs, and each direction is the previous one turned again by a new
            // random rotation.
            const int count = 5 + LauncherRand(services_.core.random) % 5;
            Vector3 g(0.0f, 0.0f, 1.0f);
            for (int i = 0; i < count; ++i) {
                const float roll = Rand01(services_.core.random) * kTwoPi;
                const float pitch = Rand01(services_.core.random) * kTwoPi;
                const float yaw = Rand01(services_.core.random) * kTwoPi;
                D3DXMATRIX m;
                D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
                g = Turn(g, m);
                SpawnFrom(services_, LauncherRand(services_.core.random) % 2 ? "gib1" : "gib2", at, g);
            }
        }
        SendDeathReport();
    }
    dead = true;
    EnterState(4);
}

void WorldEnemyController::SendDeathReport()
{
    // The report is sent once per enemy unless suppressed. The message is the name followed by
    // x,y,z with two decimals, or zeros when there is no owner.
    if (deathReportSuppressed || deathReported)
        return;
    const Vector3 at = owner ? owner->GetPositionRef() : Vector3(0.0f, 0.0f, 0.0f);
    if (CPCommandDispatcher* dispatcher = services_.core.commands)
        dispatcher->SendCommandByCategory("level", "enemy_death",
                                          name + "," + Format("%.2f,%.2f,%.2f", at.x, at.y, at.z));
    deathReported = true;
}
