#pragma once
// The scene object of one car in a race: the user's car, every computer
// opponent and every traffic car. It carries the car's model and children
// (wheels, rear lights, weapon models and their muzzle flares), holds the
// car simulation in its car slot, and adds what a racing car needs on top of
// it: driving inputs and locks, life and damage, weapons, the bonuses and
// hazards it touches, the engine temperature, the drift and direction hints
// for the interface, the reset onto the track and its drop shadow.
//
// What tells the user's car from the others is data: side flag 8, the
// track-guided flag and whether it is the level's followed car.
#include "PGameData.h"
#include "PGameObject.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CPCar;
class CPCamera;
class CPLine;
class PRenderQueue;
class CPSpline;
struct LiveParticle;
struct PParticleDesc;

// A stand-in for the description loader the cars use, filed in the services
// (LauncherContext::playerServices) by start-up or a test.
struct PlayerServices {
    // Loads a description ("shadow.rdf") as a game object of a material group
    // that the caller keeps; empty when it cannot. Without it the car loads
    // its shadow through the description loader and keeps it.
    std::function<CPObjectRef(const std::string& name, int32_t group)> loadDescription;
};

class CPPlayer : public CPGameObject {
  public:
    // Side flags.
    static constexpr int32_t kLightSide = 1;
    static constexpr int32_t kDarkSide = 2;
    static constexpr int32_t kAllHazards = 4; // takes no bonus or portal, every hazard acts
    static constexpr int32_t kUserCar = 8;

    // Weapon kinds; anything not in the table is kNoShot.
    enum WeaponKind : int32_t {
        kTracer = 0,
        kTracerTwin = 1,
        kHeavyGun = 2,
        kSmallRocket = 3,
        kRocket = 4,
        kPlasma = 5,
        kShotgun = 6,
        kGauss = 7,
        kFlame = 8,
        kNoShot = 9,
    };
    static int32_t KindOfWeapon(const std::string& name);

    static constexpr float kDefaultHeatingRate = 0.1f;
    static constexpr float kDefaultCoolingRate = 0.2f;

    // A car of the running level of `services`, whose parts it uses.
    explicit CPPlayer(const WorldServices& services);
    ~CPPlayer() override;

    // The parts the car was made with.
    const WorldServices& Services() const { return services_; }

    // Set-up by the level loader.
    void SetName(const std::string& name) { carModelName = name; }
    // Replaces every side bit. The user's car alone is given a side; it then
    // takes its engine rates from the catalogue record of its driven engine.
    void SetSide(int32_t side);
    int32_t GetSideFlags() const { return sideFlags; }
    // Clears the dead and death-reported flags and builds the drop shadow
    // from "shadow.rdf" with the car's shadow texture.
    void CreateShadow();

    // The car simulation; null without one. No reference is taken.
    CPCar* GetCar() const;
    // The car's velocity as it keeps it (x, y, z and the spare word); zeros
    // without a car.
    Vector4 GetVelocity() const;
    // The engine, skid and nitro sound volumes of a car that plays sounds.
    void SetCarSoundVolume(float volume);

    // The per-frame update.
    void Update(float dt);
    // Queues the car, and its shadow within 100 units of the eye, when the
    // chase camera's main view sees it; runs the reset fade of the followed
    // car.
    void Draw(PRenderQueue* queue, CPCamera* camera);

    // Driving.
    void SetDriveInput(float throttle, float steering);
    // A lock closes the throttle and holds the car on its brake until it is
    // lifted.
    void SetLocked(bool locked);
    // A driver waiting for the start holds the car on its brake, or lets it
    // go; a locked car's brake stays as its lock has it.
    void HoldOnBrake(bool hold);
    void BlockThrottle(float, float);
    void SetNitro(float strength);
    void SetBrakeLights(bool on);
    // The impulse at a world point on the rigid body of the car's owner.
    void ApplyImpulse(const Vector3& point, const Vector3& impulse);
    void ResetOnTrack(bool force);

    // Bonuses and hazards touched this update.
    void HandleContacts();

    // Weapons.
    void ApplyWeapon();
    void UpdateWeapon(const Vector3& aimPoint, CPObjectRef target);
    // The trigger: held only with a weapon selected and ammunition left.
    void SetShot(bool on);
    // Remembers an object touched by flames until the next weapon update.
    void AddToBurnSet(CPObject* object);
    bool IsInBurnSet(const CPObject* object) const;

    // The engine's heating and cooling rates, per second.
    float HeatingRate() const;
    float CoolingRate() const;

    // Fields, in the order the car keeps them.
    CPObjectRef shadow;
    float resetCooldown = 0.0f;
    bool fadeIn = false;
    bool fadeOut = false;
    float fadeTimer = 0.0f;
    float burnTimer = 0.0f;
    // Scales the mine stock in the HUD's mine count; nothing sets it.
    float mineFactor = 1.0f;
    // Mines left, shown by the HUD while mines are available; nothing sets it.
    int32_t mineStock = 0;
    float barrelAngle = 0.0f;
    float steeringInput = 0.0f;
    float throttleInput = 0.0f;
    int32_t weaponIndex = 0;
    std::string weaponName;
    bool weaponEmpty = false;
    bool minesEmpty = false;
    float engineTemperature = 0.0f;
    CPObjectRef weaponModel;
    CPObjectRef flares[4];
    int32_t flareIndex = 0;
    std::string mineTypeName;
    float driftTime = 0.0f;
    Vector3 aimPoint;
    float ammunition[3] = {1.0f, 1.0f, 1.0f};
    ItemRecord weaponRecord;
    ItemRecord mineRecord;
    bool mineRequest = false;
    bool minesAvailable = false;
    bool fireRequest = false;
    int32_t weaponKind = 0;
    float fireCooldown = 0.0f;
    ItemRecord engineRecord;
    float life = 100000.0f;
    // Objects touched by flames since the last burn tick, each once.
    std::vector<CPObjectRef> burnSet;
    float ammunitionFactor = 1.0f;
    float fireRateFactor = 1.0f;
    bool deathReported = false;
    bool locked = false;
    bool throttleBlocked = false;
    bool overrideOn = false;
    float overrideTimer = 0.0f;
    int32_t abilityCount = 0;
    float lossTimer = 0.0f;
    bool lossReported = false;
    int32_t sphereHitCount = 0;
    double lastSphereHitTime = 0.0;
    Vector3 pushDirection;
    double lastHaloTime = 0.0;
    std::string carModelName;
    float gloomBlurTimer = 0.0f;
    bool gloomBlur = false;
    int32_t sideFlags = 0;
    float damage = 0.0f;
    float smokeTimer = 0.0f;
    bool inGloom = false;
    float gloomTimer = 0.0f;
    bool braking = false;
    float brakingTimer = 0.0f;
    float slamTimer = 0.0f;
    bool trackGuided = false;
    int32_t cameraMin = 0;
    int32_t cameraMax = 0;
    bool dead = false;

  private:
    // The steps of the per-frame update, in their order.
    void UpdateWreck(CPCar* car, float dt);
    void UpdateLoss(float dt);
    void UpdateTrackHints(const CPCar* car);
    void UpdateGloomBlur(float dt);
    void UpdateGloom(float dt);
    void UpdateBrakingBonus(CPCar* car, float dt);
    void UpdateEngineTemperature(float dt);
    void PassControls(CPCar* car);
    void EndOverride(CPCar* car, float dt);
    void UpdateSlamSound(float dt);
    // The steps of the reset onto the track.
    bool NeedsReset(bool force);
    bool FindResetSpot(const CPLine* node, float side, float nodeHeading, Vector3& spot);
    void StopBody();
    bool ApplyBonus(CPGameObject* object, int32_t row);
    // What the hazards and the gloom portal of the contact table do to the car.
    void EnterGloom(const Vector3& portal);
    void PushBySphere(const Vector3& sphere);
    void LiftByWhirlwind();
    void HoldByLight();
    void RepelByHalo(CPGameObject& halo);
    void BurnTouched();
    void SpinBarrel(CPGameObject& model);
    Vector3 AimWeapon(CPGameObject& model, const Vector3& aim, CPObjectRef target, float& elevation);
    void FireWhenReady(const Vector3& d, float elevation);
    void FireShot(const Vector3& aim, float elevation);

    WorldServices services_;
};

// One spent case thrown from a weapon model, through the particles of
// `services`.
void EjectSpentCase(const WorldServices& services, CPGameObject* weaponModel);
// The flame particles' callback: whatever a flame touches besides its own
// car joins the car's burn set, and the flame ends there.
void FlameHitCallback(CPGameObject* owner, LiveParticle& particle);
// The flame test itself, on the particle's position, its position before the
// last step, its size and its age (set to 1000 to end it).
void FlameHit(CPPlayer* owner, const Vector3& position, const Vector3& previous, float size, float& age);
// A direction at most spread radians off d, in a random direction around it.
Vector3 SpreadDirection(CrtRandom& random, const Vector3& d, float spread);
