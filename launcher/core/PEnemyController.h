#pragma once
#include "PEngineSettings.h"
#include "PObject.h"
#include "PVector.h"

// The behaviour of an enemy, held by its game object, which hands it the
// events of its animations and the damage it takes. The game world builds it.
class EnemyController {
  public:
    // An enemy of the game whose settings these are.
    explicit EnemyController(const EngineSettings& settings) : settings_(&settings) {}
    virtual ~EnemyController() = default;
    // What the damage the owner takes is multiplied by.
    float DamageFactor() const { return settings_->DamageFactor; }
    // An animation of the owner stopped: continue the sequence.
    virtual void OnAnimationStopped() = 0;
    // An animation of the owner reached its report key: strike.
    virtual void OnEnemyAttack() = 0;
    // Damage taken, already multiplied by the damage factor.
    virtual void OnEnemyDeath(const Vector3& point, const Vector3& direction, float amount, bool noEffects,
                              bool oilOnly) = 0;

  private:
    const EngineSettings* settings_;
};
