#pragma once
// An enemy's behaviour: the record its game object holds and hands the ends
// and report keys of its animations and the damage it takes. It chains the
// attack animations, turns each report key into a melee blow, an explosion
// or shots at the followed car, and turns damage into health loss, blood or
// oil, gibs, the kill reward and the "enemy_death" report to the level.
#include "PDrawable.h"
#include "PEnemyController.h"
#include "PTransformation.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

class CPGameObject;

// The game object's EnemyController, filled in by whoever makes the enemy.
class WorldEnemyController : public EnemyController {
  public:
    struct MeleeRecord {
        int32_t reportKey = 0;
        Vector3 reach{0, 0, 0};         // from the enemy to the blow, in the rest pose
        Vector3 pushDirection{0, 0, 0}; // in the rest pose
        float pushStrength = 0;
        float damage = 0;
    };
    struct FireRecord {
        int32_t reportKey = 0;
        Vector3 muzzleOffset{0, 0, 0}; // in the rest pose
    };

    // The behaviour of an enemy of the running level of `services`, whose
    // parts it uses.
    explicit WorldEnemyController(const WorldServices& services, CPGameObject* enemy = nullptr)
        : EnemyController(services.core.settings), owner(enemy), services_(services)
    {
    }

    // Asks the owner for the animation, played once (with its report key) or
    // looped; the name it already plays is asked again only on restart.
    void SetAnimation(const std::string& name, bool once, bool restart, int32_t reportKey);

    // The owner's animation ended: the next one of the sequence.
    void OnAnimationStopped() override;
    // The owner's animation reached its report key: a melee blow, an
    // explosion or shots, by the animation's name.
    void OnEnemyAttack() override;
    // Damage (already times the damage factor): health, blood or oil, and at
    // the end the reward, the gibs and the death report, once.
    void OnEnemyDeath(const Vector3& position, const Vector3& direction, float amount, bool noEffects,
                      bool oilOnly) override;

    // The rotation about z that turns the rest forward onto the owner's
    // facing (its frame's z axis, flattened), applied to a rest-pose offset.
    Vector3 TurnToFacing(const Vector3& offset) const;

    // Fields, in the order of the enemy's record.
    std::function<void()> listener; // told after an attack animation is asked again
    int32_t state = 0;
    uint32_t stateClock = 0;
    std::unordered_map<uint32_t, int32_t> stateTable; // a key not entered gives 0
    PTransformation frame;
    CPGameObject* owner = nullptr;
    Vector3 restForward{0, 1, 0};
    float health = 0;
    std::string weaponKind;
    int32_t meleeCount = 1; // 1 or 2
    float gibHeight = 0;
    AnimationRequest animation;
    std::string bloodKind;
    bool hit = false;
    std::string meleeName;
    MeleeRecord melee[2];
    FireRecord fire;
    int32_t deathClear = 0;
    int32_t firing = 0;
    bool damageProof = false;
    bool gibs = false;
    std::string name;
    std::map<std::string, std::string> sounds; // "hit1", "hit2" -> sound name
    bool pending = false;
    int32_t reward = 0;
    int32_t rocketCounter = 0;
    bool dead = false;
    bool deathReportSuppressed = false;
    bool deathReported = false;

  private:
    WorldServices services_;

    void EnterState(uint32_t key);
    void MeleeBlow(int index, const Vector3& enemy, const Vector3& toTarget);
    void Shoot(const Vector3& enemy, const Vector3& target);
    void SendDeathReport();
};
