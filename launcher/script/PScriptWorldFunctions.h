#pragma once
// Script functions of the world's objects: placing, turning, finding and
// copying game objects, their boxes and speeds; shots, explosions and the
// lightning bolt; rays into the scene and from the screen; the push-away
// around a point; walks along the track path; and where and what the mission's
// enemies are.
//
// What needs the current level, the followed car or an object and finds none
// does nothing and gives no results (or the row's neutral answer).
#include <lua.hpp>

namespace script {

// Objects and transforms.
int SetPosition(lua_State* L);
int GetPosition(lua_State* L);
int SetRotation(lua_State* L);
int GetBBoxInfo(lua_State* L);
int GetObjectSpeed(lua_State* L);
int IsRigid(lua_State* L);
int CheckVisible(lua_State* L);
int SetObjectVisible(lua_State* L);
int FindObject(lua_State* L);
int Clone(lua_State* L);
int StartAnimation(lua_State* L);

// Shots, explosions and lightning.
int Shot(lua_State* L);
int Explosion(lua_State* L);
int DirectionalExplosion(lua_State* L);
int SmartBomb(lua_State* L);
int StartLighting(lua_State* L);
int UpdateTrasser(lua_State* L);
int DrawLine(lua_State* L);

// Rays and contacts.
int CrossPlayerRay(lua_State* L);
int CrossInterfaceRay(lua_State* L);
int CheckIntersection(lua_State* L);

// The track path.
int GetPlayerSplineAngle(lua_State* L);
int GetSplineLineCount(lua_State* L);
int GetSplineLinePoint(lua_State* L);
int GetClosestLineCenter(lua_State* L);

// Enemies.
int GetEnemyData(lua_State* L);
int AddEnemy(lua_State* L);
int GetPositionForEnemy(lua_State* L);
int GetEnemyType(lua_State* L);
int IsEnemySourceNear(lua_State* L);

} // namespace script
