#pragma once
// Script functions of sounds, music and films, the race cameras, the screen
// effects, the level's light and lens flare, texture sizes and the live
// tuning of the followed car.
#include <lua.hpp>

namespace script {

// Sounds.
int PlaySpecialSound(lua_State* L);
int PlaySpecialSound3D(lua_State* L);
int UpdateSoundPosition(lua_State* L);
int StopSpecialSound(lua_State* L);
int IsSpecialSoundPlaying(lua_State* L);
int StopSounds(lua_State* L);

// Music and films.
int PlayMusicNoLoop(lua_State* L);
int StopPlayingMusic(lua_State* L);
int GetMusicName(lua_State* L);
int PlayVideo(lua_State* L);
int PlayVideoNoSound(lua_State* L);
int PlayVideo1(lua_State* L);
int StopVideo(lua_State* L);
int StopVideo1(lua_State* L);

// Cameras.
int SetDefaultCamera(lua_State* L);
int ChangeGameCamera(lua_State* L);
int SetCamera(lua_State* L);
int SetCameraPos(lua_State* L);
int SetCameraZAngle(lua_State* L);
int GetCameraZAngle(lua_State* L);
int SetFOV(lua_State* L);
int GetFov1(lua_State* L);
int GetFov2(lua_State* L);
int GetCameraPositions(lua_State* L);

// Screen effects, light, lens flare and texture sizes.
int SetMotionBlur(lua_State* L);
int SetRadialBlur(lua_State* L);
int SetLightCoeff(lua_State* L);
int SetLensFlare(lua_State* L);
int GetLight(lua_State* L);
int SetLight(lua_State* L);
int GetTextureSize(lua_State* L);

// Live tuning of the followed car: the renderer's tuning index picks the
// parameter, Pleft and Pright lower and raise it by its step.
int Pup(lua_State* L);
int Pdown(lua_State* L);
int Pleft(lua_State* L);
int Pright(lua_State* L);

} // namespace script
