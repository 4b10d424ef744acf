#pragma once
// Script functions of the cars: the user's car and the followed car, driving
// and pushing, weapons, abilities and mana, the camera presets, and the
// opponent cars with the searches of the two sides' battles.
#include "PVector.h"

#include <lua.hpp>

#include <string>

class CPGameObject;

namespace script {

// The display name of a car model ("bmw" shows as "bmw_i745") and back; a name
// outside the six known models passes unchanged.
std::string DisplayNameOfModel(const std::string& model);
std::string ModelOfDisplayName(const std::string& display);

// The user's car.
int GetPlayerPosition(lua_State* L);
int GetPlayerDirection(lua_State* L);
int GetPlayerSpeed(lua_State* L);
int GetPlayerSlide(lua_State* L);
int GetPlayerMass(lua_State* L);
int GetPlayerDamage(lua_State* L);
int IsDead(lua_State* L);
int IsPlayerDead(lua_State* L);
int IsInGloom(lua_State* L);
int IsPlayerMoveForward(lua_State* L);
int IsPlayerMovingBackwards(lua_State* L);
int GetActiveCar(lua_State* L);
int GetNitro(lua_State* L);
int IsNitro(lua_State* L);

// Driving and pushing.
int SetCarParams(lua_State* L);
int SetBrake(lua_State* L);
int PlayerNitro(lua_State* L);
int LockPlayer(lua_State* L);
int LockPlayers(lua_State* L);
int StopPlayerCar(lua_State* L);
int PlayerApplyImpulse(lua_State* L);
int ApplyImpulse(lua_State* L);
int Jump(lua_State* L);
int ThrowPlayer(lua_State* L);
int Spawn(lua_State* L);
int KillPlayer(lua_State* L);
int DamagePlayer(lua_State* L);

// Weapons.
int PlayerShot(lua_State* L);
int SetShot(lua_State* L);
int SetMineShot(lua_State* L);
int SetCurrentWeapon(lua_State* L);
int SetPrevWeapon(lua_State* L);
int SetNextWeapon(lua_State* L);
int SetWeaponPos(lua_State* L);

// Abilities, mana, side and camera.
int ActivateAbilities(lua_State* L);
int SetAbilitiesCount(lua_State* L);
int SetMaxAbilityCount(lua_State* L);
int GetPlayerMana(lua_State* L);
int SetPlayerMana(lua_State* L);
int SetPlayerType(lua_State* L);
int SetCameraPlayer(lua_State* L);
int GetCameraPlayer(lua_State* L);
int EngineState(lua_State* L);

// Opponent cars.
int GetAICount(lua_State* L);
int GetAIPositions(lua_State* L);
int GetAIDamage(lua_State* L);
int IsDarkLeft(lua_State* L);
int IsLightLeft(lua_State* L);
int GetNearestDawnPatrolPlayer(lua_State* L);
int GetNearestDuskPatrolPlayer(lua_State* L);
int ActivateAbilitiesAI(lua_State* L);
int SetAbilitiesCountAI(lua_State* L);
int GetPlayerSpeedAI(lua_State* L);
int GetPlayerDirectionAI(lua_State* L);
int PlayerNitroAI(lua_State* L);

} // namespace script
