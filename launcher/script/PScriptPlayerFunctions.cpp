// Script functions of the cars. Most are thin wrappers over the car and the
// level; the damage rule, the weapon cycling, the nearest-car searches, the
// opponent radar, the forward test and the model names live here.
//
// Without a level, a followed car, a car handle, physics data or a car
// simulation the functions do nothing and give their neutral answer: no
// results unless the function has a stated default.
#include "PScriptPlayerFunctions.h"

#include "NSound.h"
#include "PCamera.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PScriptArgs.h"
#include "PSoundManager.h"
#include "PStringUtil.h"
#include "PWindow.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

struct ModelName {
    const char* model;
    const char* display;
};
constexpr ModelName kModelNames[] = {
    {"audi_tt", "audi_tt"},         {"bmw", "bmw_i745"}, {"gaz_3110_main", "gaz_z110"},
    {"volswagen_toureg", "volk_t"}, {"uaz", "uaz_469"},  {"zil_130_", "zil_130"},
};
// The radar's models of each side.
constexpr const char* kLightModels[] = {"zil_130_", "uaz", "gaz_3110_main"};
constexpr const char* kDarkModels[] = {"audi_tt", "bmw", "volswagen_toureg"};

constexpr float kSearchStart = 10000.0f;

CPPlayer* Followed(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    return level ? level->GetFollowedCar() : nullptr;
}

CPCar* CarOf(CPPlayer* player)
{
    return player ? player->GetCar() : nullptr;
}

Vector3 Normalized(const Vector3& v)
{
    Vector3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

void PushVector(lua_State* L, const Vector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}

Vector3 ArgVector(lua_State* L, int first)
{
    return Vector3(ArgFloat(L, first), ArgFloat(L, first + 1), ArgFloat(L, first + 2));
}

void Send(lua_State* L, const char* name, const char* command)
{
    if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
        dispatcher->SendCommandByName(name, command, "");
}

// Rewinds the named sound when it plays, then plays it; a missing sound is
// skipped.
void PlayEffect(lua_State* L, const char* name)
{
    CPSoundManager* manager = ScriptContext(L).sounds;
    if (!manager)
        return;
    const CPObjectRef hold = manager->GetSound(name);
    if (CNSound* sound = hold.GetAs<CNSound>()) {
        if (sound->IsPlaying()) {
            sound->Stop();
            sound->Reset();
        }
        sound->Play(0, 0);
    }
}

// Steps the car's weapon index backwards (-1) or forwards (+1) to the next
// filled slot of the driven car's three weapon slots.
void CycleWeapon(lua_State* L, CPPlayer& car, int step)
{
    const GameData* data = ScriptContext(L).gameData;
    const int32_t before = car.weaponIndex;
    const std::string* slots = data ? data->drivenCar.weapon : nullptr;
    const bool anyFilled = slots && (!slots[0].empty() || !slots[1].empty() || !slots[2].empty());
    if (!anyFilled) {
        car.weaponIndex = -1;
    } else {
        int32_t index = before;
        do {
            index += step;
            // Any index outside the three slots wraps to the end the step comes to.
            if (index < 0 || index > 2)
                index = step > 0 ? 0 : 2;
        } while (slots[index].empty());
        car.weaponIndex = index;
    }
    PlayEffect(L, car.weaponIndex == before ? "undo_weapon" : "change_weapon");
    car.ApplyWeapon();
}

bool IsOneOf(const std::string& name, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (name == names[i])
            return true;
    return false;
}

// The number and the car of the nearest car to a point among the candidates,
// or a null car when none lies within the search start.
struct Nearest {
    CPPlayer* car = nullptr;
    float distance = kSearchStart;
};

float DistanceTo(CPPlayer& car, const Vector3& point)
{
    const Vector3 d = car.GetPositionRef() - point;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

int PushNearest(lua_State* L, const Nearest& best)
{
    if (!best.car)
        return 0;
    PushVector(L, best.car->GetPositionRef());
    PushObject(L, best.car);
    lua_pushnumber(L, best.distance);
    return 5;
}

// 1 when one of the first five opponents has the side bit and damage below 100.
int SideLeft(lua_State* L, int32_t side)
{
    int found = 0;
    if (CPLevel* level = CurrentLevel(ScriptContext(L))) {
        const size_t n = std::min<size_t>(level->GetOpponents().size(), CPLevel::kRacingOpponents);
        for (size_t i = 0; i < n && !found; ++i) {
            CPPlayer* car = level->GetOpponents()[i].Get();
            found = car && (car->GetSideFlags() & side) && car->damage < 100.0f;
        }
    }
    lua_pushnumber(L, found);
    return 1;
}

} // namespace

std::string DisplayNameOfModel(const std::string& model)
{
    for (const ModelName& m : kModelNames)
        if (model == m.model)
            return m.display;
    return model;
}

std::string ModelOfDisplayName(const std::string& display)
{
    for (const ModelName& m : kModelNames)
        if (display == m.display)
            return m.model;
    return display;
}

// ----- the user's car -----

int GetPlayerPosition(lua_State* L)
{
    CPPlayer* car = Followed(L);
    PushVector(L, car ? car->GetPositionRef() : Vector3(0.0f, 0.0f, 0.0f));
    return 3;
}

int GetPlayerDirection(lua_State* L)
{
    CPPlayer* car = Followed(L);
    if (!car)
        return 0;
    PushVector(L, Forward(*car));
    return 3;
}

int GetPlayerSpeed(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    lua_pushnumber(L, level ? level->GetFollowedCarSpeed() : 0.0f);
    return 1;
}

int GetPlayerSlide(lua_State* L)
{
    lua_pushnumber(L, 1.0);
    return 1;
}

// The mass of the physics data of the given object, or of the followed car
// without an argument.
int GetPlayerMass(lua_State* L)
{
    if (lua_gettop(L) >= 1) {
        auto* object = ArgObject<CPGameObject>(L, 1);
        const CPPhysicData* physics = object ? object->GetPhysicData() : nullptr;
        lua_pushnumber(L, physics ? physics->GetSettings().mass : 0.0f);
        return 1;
    }
    CPPlayer* car = Followed(L);
    const CPPhysicData* physics = car ? car->GetPhysicData() : nullptr;
    if (!physics)
        return 0;
    lua_pushnumber(L, physics->GetSettings().mass);
    return 1;
}

int GetPlayerDamage(lua_State* L)
{
    CPPlayer* car = Followed(L);
    if (!car)
        return 0;
    lua_pushnumber(L, car->damage);
    return 1;
}

int IsDead(lua_State* L)
{
    CPPlayer* car = Followed(L);
    lua_pushboolean(L, car ? car->dead : true);
    return 1;
}

// Without a name, whether the followed car is wrecked; with a display name,
// whether the first opponent of that model is, else the followed car when it
// is of that model.
int IsPlayerDead(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPPlayer* followed = Followed(L);
    if (!level)
        return 0;
    std::string display;
    if (!ArgString(L, 1, display)) {
        if (!followed)
            return 0;
        lua_pushboolean(L, followed->damage >= 100.0f);
        return 1;
    }
    const std::string model = ModelOfDisplayName(display);
    for (const CPRef<CPPlayer>& ref : level->GetOpponents()) {
        CPPlayer* car = ref.Get();
        if (car && car->carModelName == model) {
            lua_pushboolean(L, car->damage >= 100.0f);
            return 1;
        }
    }
    lua_pushboolean(L, followed && followed->carModelName == model && followed->damage >= 100.0f);
    return 1;
}

int IsInGloom(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    lua_pushboolean(L, car && car->inGloom);
    return 1;
}

// True while the followed car moves within 90 degrees of the chase camera's
// line of sight.
int IsPlayerMoveForward(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPPlayer* car = Followed(L);
    CPCamera* camera = level ? level->GetCamera().Get() : nullptr;
    CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    if (!car || !view)
        return 0;
    const Vector3 eye = view->GetEyeRef();
    const Vector3 look = camera->inCarView ? camera->inCarLookAt : camera->targetPoint;
    const Vector4 v = car->GetVelocity();
    const Vector3 a = Normalized(Vector3(v.x, v.y, v.z));
    const Vector3 b = Normalized(look - eye);
    const float angle = SafeAcos(Vec3Dot(a, b));
    lua_pushboolean(L, angle + kHalfPi <= kPi);
    return 1;
}

int IsPlayerMovingBackwards(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushboolean(L, level->IsPlayerMovingBackwards());
    return 1;
}

int GetActiveCar(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    PushString(L, DisplayNameOfModel(data->playerName));
    return 1;
}

int GetNitro(lua_State* L)
{
    CPCar* car = CarOf(Followed(L));
    if (!car)
        return 0;
    lua_pushnumber(L, car->nitroAmount);
    return 1;
}

int IsNitro(lua_State* L)
{
    CPCar* car = CarOf(Followed(L));
    if (!car)
        return 0;
    lua_pushboolean(L, car->nitroAmount > 0.0f && car->nitroStrength > 0.0f);
    return 1;
}

// ----- driving and pushing -----

int SetCarParams(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->SetDriveInput(ArgFloat(L, 2), ArgFloat(L, 3));
    return 0;
}

int SetBrake(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->SetBrakeLights(lua_toboolean(L, 2) != 0);
    return 0;
}

int PlayerNitro(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (CPPlayer* car = Followed(L); car && !level->IsGameOver())
        car->SetNitro(ArgFloat(L, 1));
    return 0;
}

int LockPlayer(lua_State* L)
{
    if (CPPlayer* car = Followed(L))
        car->SetLocked(lua_toboolean(L, 1) != 0);
    return 0;
}

int LockPlayers(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const bool locked = lua_toboolean(L, 1) != 0;
    if (level->GetFollowedCar())
        level->GetFollowedCar()->SetLocked(locked);
    for (const CPRef<CPPlayer>& car : level->GetOpponents())
        if (car)
            car->SetLocked(locked);
    return 0;
}

int StopPlayerCar(lua_State* L)
{
    if (CPPlayer* car = Followed(L)) {
        const Vector4 v = car->GetVelocity();
        car->ApplyImpulse(car->GetPositionRef(), Vector3(v.x, v.y, v.z) * -4.0f);
    }
    return 0;
}

// (point, impulse) with more than three arguments, else (impulse) at the
// followed car's position.
int PlayerApplyImpulse(lua_State* L)
{
    CPPlayer* car = Followed(L);
    if (!car)
        return 0;
    if (lua_gettop(L) > 3)
        car->ApplyImpulse(ArgVector(L, 1), ArgVector(L, 4));
    else
        car->ApplyImpulse(car->GetPositionRef(), ArgVector(L, 1));
    return 0;
}

int ApplyImpulse(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->ApplyImpulse(car->GetPositionRef(), ArgVector(L, 2));
    return 0;
}

int Jump(lua_State* L)
{
    auto* object = ArgObject<CPGameObject>(L, 1);
    CPPhysicData* physics = object ? object->GetPhysicData() : nullptr;
    neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    if (!body)
        return 0;
    const Vector3 impulse = ArgVector(L, 2);
    const Vector3& at = object->GetPositionRef();
    body->ApplyImpulse({impulse.x, impulse.y, impulse.z, 0.0f}, {at.x, at.y, at.z, 0.0f});
    return 0;
}

// Lifts the tail of a light-side car: an upward push behind its centre.
int ThrowPlayer(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    if (!car || !(car->GetSideFlags() & CPPlayer::kLightSide))
        return 0;
    const CPPhysicData* physics = car->GetPhysicData();
    if (!physics)
        return 0;
    const Vector3 f = Forward(*car);
    const Vector3 p = car->GetPositionRef();
    const float m = physics->GetSettings().mass;
    if (car->carModelName == "zil_130_")
        car->ApplyImpulse(p - f * 2.0f, Vector3(0.0f, 0.0f, m * 31.25f));
    else
        car->ApplyImpulse(p - f, Vector3(0.0f, 0.0f, m * 62.5f));
    return 0;
}

int Spawn(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->ResetOnTrack(true);
    return 0;
}

// Takes the car out of the race: hidden, without collisions and out of the
// physics world.
int KillPlayer(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    CPPhysicData* physics = car ? car->GetPhysicData() : nullptr;
    if (!physics)
        return 0;
    car->SetVisible(false);
    car->SetCollision(false);
    physics->RemoveFromWorld();
    if (CPPhysicWorld* world = ScriptContext(L).physicWorld)
        world->RemoveObject(CPObjectRef(car));
    return 0;
}

// Takes the amount (times the damage factor) off the car's life; false once
// the life has run out, which "main" hears once per car.
int DamagePlayer(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    if (!car) {
        lua_pushboolean(L, true);
        return 1;
    }
    const GameData* data = ScriptContext(L).gameData;
    const float x = ArgFloat(L, 2) * (data ? data->damageFactor : 1.0f);
    if (car->life > 20.0f && car->life - x <= 20.0f)
        Send(L, "main", "say_critical");
    car->life -= x;
    if (car->life >= 0.0f) {
        Send(L, "gamemenu", "update_game_interface");
        lua_pushboolean(L, true);
        return 1;
    }
    car->life = 0.0f;
    Send(L, "gamemenu", "update_game_interface");
    if (!car->deathReported) {
        if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
            dispatcher->SendCommandByCategory("main", "player_dead", "");
        car->deathReported = true;
    }
    lua_pushboolean(L, false);
    return 1;
}

// ----- weapons -----

int PlayerShot(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->RequestFire();
    return 0;
}

int SetShot(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->SetShot(lua_toboolean(L, 2) != 0);
    return 0;
}

int SetMineShot(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->mineRequest = lua_toboolean(L, 2) && car->minesAvailable && !car->minesEmpty;
    return 0;
}

int SetCurrentWeapon(lua_State* L)
{
    const std::string name = ArgStrictString(L, 2);
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->weaponModel = car->FindChild(name);
    return 0;
}

int SetPrevWeapon(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        CycleWeapon(L, *car, -1);
    return 0;
}

int SetNextWeapon(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        CycleWeapon(L, *car, +1);
    return 0;
}

int SetWeaponPos(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->SetWeaponPos(ArgVector(L, 1), CPObjectRef(ArgObjectBase(L, 4)));
    return 0;
}

// ----- abilities, mana, side and camera -----

int ActivateAbilities(lua_State* L)
{
    CPPlayer* car = Followed(L);
    const GameData* data = ScriptContext(L).gameData;
    if (!car || !data)
        return 0;
    lua_pushnumber(L, car->abilityCount);
    lua_pushnumber(L, data->maxAbilityCount);
    return 2;
}

int SetAbilitiesCount(lua_State* L)
{
    if (CPPlayer* car = Followed(L))
        car->abilityCount = ArgInt(L, 1);
    return 0;
}

int SetMaxAbilityCount(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->maxAbilityCount = ArgInt(L, 1);
    return 0;
}

int GetPlayerMana(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->mana);
    return 1;
}

int SetPlayerMana(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->mana = ArgInt(L, 1);
    return 0;
}

// The side the next level gives the user's car: 10 dark, 9 light.
int SetPlayerType(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->playerSide = lua_toboolean(L, 1) ? 10 : 9;
    return 0;
}

int SetCameraPlayer(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->SetCameraMode(lua_toboolean(L, 1) ? 1 : 0);
    return 0;
}

int GetCameraPlayer(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushnumber(L, level->GetCameraPreset());
    return 1;
}

// Shows or hides the screen's window named after the driven car's engine.
int EngineState(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    const GameData* data = ScriptContext(L).gameData;
    if (!screen || !data || data->drivenCar.engine.empty())
        return 0;
    const auto found = screen->windowTable.find(data->drivenCar.engine);
    if (found != screen->windowTable.end() && found->second)
        found->second->SetVisible(lua_toboolean(L, 2) != 0);
    return 0;
}

// ----- opponent cars -----

// Reports one result without pushing it.
int GetAICount(lua_State* L)
{
    return ReturnTop(L, 1);
}

// The radar: for each entry of the opponent positions the screen point of its
// dot (moved off the screen when it falls outside the radar) and whether it
// is of the followed car's side. Pushes 3 x entries, then the table.
int GetAIPositions(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPPlayer* followed = Followed(L);
    CPCamera* camera = level ? level->GetCamera().Get() : nullptr;
    const GameData* data = ScriptContext(L).gameData;
    if (!followed || !camera || !data)
        return 0;
    const auto& entries = data->opponentPositions;
    const float scale = std::max(level->GetWidth(), level->GetDepth());
    const float w = static_cast<float>(ScriptContext(L).settings.ScreenWidth);
    const Vector3 p = followed->GetPositionRef();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, camera->heading - kHalfPi);
    const int32_t side = followed->GetSideFlags();

    const int count = static_cast<int>(entries.size());
    lua_pushnumber(L, 3.0 * count);
    lua_createtable(L, 3 * count, 0); // sized once: the radar runs every frame
    int key = 0;
    for (const auto& [name, xy] : entries) {
        const Vector3 offset(xy.first - p.x, -(xy.second - p.y), 0.0f);
        Vector3 r;
        D3DXVec3TransformCoord(&r, &offset, &turn);
        const float x = r.x * (1.0f / scale) * 100.0f * 5.0f;
        const float y = r.y * (1.0f / scale) * 100.0f * 5.0f;
        float sx = (w - 109.0f) + x;
        const float sy = y + 100.0f;
        if (sx < w - 205.0f || sy > 200.0f)
            sx = w + 50.0f;
        const bool ownSide = ((side & CPPlayer::kLightSide) && IsOneOf(name, kLightModels, 3)) ||
                             ((side & CPPlayer::kDarkSide) && IsOneOf(name, kDarkModels, 3));
        lua_pushnumber(L, sx);
        lua_rawseti(L, -2, ++key);
        lua_pushnumber(L, sy);
        lua_rawseti(L, -2, ++key);
        lua_pushboolean(L, ownSide);
        lua_rawseti(L, -2, ++key);
    }
    return 2;
}

int GetAIDamage(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    std::string display;
    if (!level || !ArgString(L, 1, display))
        return 0;
    const std::string model = ModelOfDisplayName(display);
    float damage = 0.0f;
    for (const CPRef<CPPlayer>& car : level->GetOpponents()) {
        if (car && car->carModelName == model) {
            damage = car->damage;
            break;
        }
    }
    lua_pushnumber(L, damage);
    return 1;
}

int IsDarkLeft(lua_State* L)
{
    return SideLeft(L, CPPlayer::kDarkSide);
}

int IsLightLeft(lua_State* L)
{
    return SideLeft(L, CPPlayer::kLightSide);
}

// The nearest light-side car to the point among the first 5 opponents (20
// when wide, which also takes any car with side flag 4), then the followed
// car when it is strictly nearer.
int GetNearestDawnPatrolPlayer(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const Vector3 point = ArgVector(L, 1);
    const bool wide = lua_toboolean(L, 4) != 0;
    const size_t n = std::min<size_t>(level->GetOpponents().size(), wide ? 20 : 5);
    Nearest best;
    for (size_t i = 0; i < n; ++i) {
        CPPlayer* car = level->GetOpponents()[i].Get();
        if (!car)
            continue;
        const int32_t side = car->GetSideFlags();
        const bool candidate = ((side & CPPlayer::kLightSide) && car->damage < 100.0f) ||
                               (wide && (side & CPPlayer::kAllHazards));
        if (!candidate)
            continue;
        const float d = DistanceTo(*car, point);
        if (d <= best.distance)
            best = {car, d};
    }
    if (CPPlayer* car = level->GetFollowedCar(); car && (car->GetSideFlags() & CPPlayer::kLightSide)) {
        const float d = DistanceTo(*car, point);
        if (d < best.distance)
            best = {car, d};
    }
    return PushNearest(L, best);
}

// The same for the dark side: the first 5 opponents, no damage test.
int GetNearestDuskPatrolPlayer(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const Vector3 point = ArgVector(L, 1);
    const size_t n = std::min<size_t>(level->GetOpponents().size(), CPLevel::kRacingOpponents);
    Nearest best;
    for (size_t i = 0; i < n; ++i) {
        CPPlayer* car = level->GetOpponents()[i].Get();
        if (!car || !(car->GetSideFlags() & CPPlayer::kDarkSide))
            continue;
        const float d = DistanceTo(*car, point);
        if (d <= best.distance)
            best = {car, d};
    }
    if (CPPlayer* car = level->GetFollowedCar(); car && (car->GetSideFlags() & CPPlayer::kDarkSide)) {
        const float d = DistanceTo(*car, point);
        if (d < best.distance)
            best = {car, d};
    }
    return PushNearest(L, best);
}

int ActivateAbilitiesAI(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    if (!car)
        return 0;
    lua_pushnumber(L, car->abilityCount);
    return 1;
}

int SetAbilitiesCountAI(lua_State* L)
{
    if (auto* car = ArgObject<CPPlayer>(L, 1))
        car->abilityCount = ArgInt(L, 2);
    return 0;
}

int GetPlayerSpeedAI(lua_State* L)
{
    auto* object = ArgObject<CPGameObject>(L, 1);
    const CPObjectRef hold = object ? object->GetCar() : CPObjectRef();
    const CPCar* car = hold.GetAs<CPCar>();
    if (!car)
        return 0;
    lua_pushnumber(L, car->speed);
    return 1;
}

int GetPlayerDirectionAI(lua_State* L)
{
    auto* car = ArgObject<CPGameObject>(L, 1);
    if (!car)
        return 0;
    PushVector(L, Forward(*car));
    return 3;
}

// (car) or (car, strength) set the nitro strength; a third value blocks the
// throttle instead.
int PlayerNitroAI(lua_State* L)
{
    auto* car = ArgObject<CPPlayer>(L, 1);
    if (!car)
        return 0;
    if (lua_gettop(L) >= 3)
        car->BlockThrottle(ArgFloat(L, 2), ArgFloat(L, 3));
    else
        car->SetNitro(ArgFloat(L, 2));
    return 0;
}

} // namespace script
