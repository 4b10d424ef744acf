// Script functions of sounds, music and films, the race cameras, the screen
// effects, the level's light and lens flare, texture sizes and live tuning.
//
// Names of files from scripts stay inside the game folder: a name that would
// leave it plays, shows or reads nothing. The camera, light, flare and tuning
// functions do nothing and return nothing without the level (or camera, or
// followed car) they work on.
#include "PScriptMediaFunctions.h"

#include "NSound.h"
#include "PAVIPlayer.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PFileRefusals.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLensFlare.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PMusic.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PScriptArgs.h"
#include "PScriptPaths.h"
#include "PScriptState.h"
#include "PSoundManager.h"
#include "d3dx9.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

// ----- sounds --------------------------------------------------------------

// The named sound of the sound manager; null for a name it does not hold.
CNSound* FindSound(lua_State* L, const std::string& name, CPObjectRef& holder)
{
    CPSoundManager* sounds = ScriptContext(L).sounds;
    if (!sounds)
        return nullptr;
    holder = sounds->GetSound(name);
    return holder.GetAs<CNSound>();
}

// Places a sound; the manager gives up the reference it is handed.
void PlaceSound(lua_State* L, CNSound* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    sound->AddRef();
    ScriptContext(L).sounds->SetSoundPosition(sound, position, velocity);
}

bool BoolIfGiven(lua_State* L, int index, bool fallback)
{
    return lua_type(L, index) == LUA_TBOOLEAN ? lua_toboolean(L, index) != 0 : fallback;
}

// ----- tasks ---------------------------------------------------------------

// Starts a player's task. A task the kernel still lists (ended this frame and
// not yet taken out) is revived in place rather than listed twice.
void StartTask(lua_State* L, CPTask* task)
{
    CPKernel* kernel = ScriptContext(L).kernel;
    if (!task || !kernel)
        return;
    if (kernel->Contains(task))
        task->Begin();
    else
        kernel->AddTask(CPObjectRef(task));
}

void StopTask(CPTask* task)
{
    if (task && task->IsRunning())
        task->End();
}

// A film of "Data\Video" on the first player; the loop flag is only ever set.
void PlayFirstVideo(lua_State* L, bool noSound)
{
    std::string name;
    if (!ArgString(L, 1, name))
        return;
    const bool loop = lua_toboolean(L, 2) != 0;
    CPAVIPlayer* player = ScriptContext(L).video;
    if (!player || !IsGameFolderPath(name))
        return;
    player->Play(name, noSound);
    if (loop)
        player->SetLoop(true);
    player->SetPriority(CPAVIPlayer::kTaskOrder);
    StartTask(L, player);
}

// ----- cameras -------------------------------------------------------------

constexpr int32_t kDefaultCameraId = 19;

// The scripts' default camera, held by the owner of their state. Only the
// newest one is kept: the renderer holds no other, so the one it replaces is
// deleted, and a camera that goes takes itself out of the renderer's table
// first.
class DefaultCamera : public CPPerspectiveCamera {
  public:
    explicit DefaultCamera(LauncherContext& context) : CPPerspectiveCamera(context), context_(context) {}
    ~DefaultCamera() override
    {
        if (context_.viewCamera == this)
            context_.viewCamera = nullptr;
        if (PRender* render = context_.render)
            for (auto& [id, entry] : render->cameras)
                if (entry.camera.Get() == this)
                    entry.camera.Reset();
    }

  private:
    LauncherContext& context_;
};

// The level's chase camera; null without a level or camera.
CPCamera* LevelCamera(CPLevel* level)
{
    return level ? level->GetCamera().Get() : nullptr;
}

// ----- tuning --------------------------------------------------------------

struct TuningRow {
    float CPCar::*parameter;
    float step;
};

// The car parameters the tuning index walks through, with their steps.
constexpr TuningRow kTuning[] = {
    {&CPCar::sensorInset, 0.01f},        // wheels x
    {&CPCar::sensorHeight, 0.01f},       // wheels y
    {&CPCar::sensorLength, 0.01f},       // wheels length
    {&CPCar::wheelRadius, 0.01f},        // wheels radius
    {&CPCar::frontOffsetCeiling, 0.01f}, // wheels front_min_radius
    {&CPCar::rearOffsetCeiling, 0.01f},  // wheels back_min_radius
    {&CPCar::frontSpring, 1.0f},         // spring1
    {&CPCar::rearSpring, 1.0f},          // spring2
    {&CPCar::damping, 10.0f},            // damping
    {&CPCar::maxFrontSpeed, 1.0f},       // max_front_speed
    {&CPCar::maxRearSpeed, 1.0f},        // max_rear_speed
    {&CPCar::frontFriction, 1.0f},       // friction front
    {&CPCar::rearFriction, 1.0f},        // friction back
    {&CPCar::slideValue, 0.05f},         // friction slide
    {&CPCar::forwardAcceleration, 1.0f}, // acceleration front
    {&CPCar::reverseAcceleration, 1.0f}, // acceleration back
    {&CPCar::brakeValue, 0.1f},          // acceleration brake
    {&CPCar::yawInertia, 0.05f},         // inertion yaw
    {&CPCar::pitchInertia, 0.05f},       // inertion pitch
};
constexpr int32_t kLastTuningIndex = static_cast<int32_t>(std::size(kTuning)) - 1;

void Tune(lua_State* L, float direction)
{
    PRender* render = ScriptContext(L).render;
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!render || !level || !level->GetFollowedCar())
        return;
    const int32_t index = render->tuningIndex;
    if (index < 0 || index > kLastTuningIndex)
        return;
    if (CPCar* car = level->GetFollowedCar()->GetCar())
        car->*kTuning[index].parameter += direction * kTuning[index].step;
}

void PushVector(lua_State* L, float x, float y, float z)
{
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
}

} // namespace

namespace script {

// ----- sounds --------------------------------------------------------------

int PlaySpecialSound(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    CPObjectRef holder;
    if (CNSound* sound = FindSound(L, name, holder)) {
        // Always from the beginning, also after StopSpecialSound left the
        // play position where it stopped.
        if (sound->IsPlaying())
            sound->Stop();
        sound->Reset();
        sound->Play(0, 0);
    }
    return 0;
}

int PlaySpecialSound3D(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    const D3DXVECTOR3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    const bool loop = BoolIfGiven(L, 5, false);
    const bool keep = BoolIfGiven(L, 6, false);
    CPObjectRef holder;
    if (CNSound* sound = FindSound(L, name, holder)) {
        PlaceSound(L, sound, position, D3DXVECTOR3(0, 0, 0));
        if (sound->IsPlaying()) {
            if (keep) {
                lua_pushboolean(L, 0);
                return 1;
            }
            sound->Stop();
            sound->Reset();
        }
        sound->Play(0, loop ? DSBPLAY_LOOPING : 0);
    }
    lua_pushboolean(L, 1);
    return 1;
}

int UpdateSoundPosition(lua_State* L)
{
    std::string name;
    if (!ArgString(L, 1, name))
        return 0;
    const D3DXVECTOR3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    D3DXVECTOR3 velocity(0, 0, 0);
    if (lua_isnumber(L, 5) && lua_isnumber(L, 6) && lua_isnumber(L, 7))
        velocity = D3DXVECTOR3(ArgFloat(L, 5), ArgFloat(L, 6), ArgFloat(L, 7));
    CPObjectRef holder;
    if (CNSound* sound = FindSound(L, name, holder))
        PlaceSound(L, sound, position, velocity);
    return 0;
}

int StopSpecialSound(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    CPObjectRef holder;
    if (CNSound* sound = FindSound(L, name, holder))
        sound->Stop();
    return 0;
}

int IsSpecialSoundPlaying(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    CPObjectRef holder;
    CNSound* sound = FindSound(L, name, holder);
    lua_pushboolean(L, sound && sound->IsPlaying());
    return 1;
}

// The named sounds are the cache's entries (the start list files each in
// both): each is stopped and rewound, then every live sound stopped.
int StopSounds(lua_State* L)
{
    if (CPSoundManager* sounds = ScriptContext(L).sounds)
        sounds->StopAll();
    return 0;
}

// ----- music and films -----------------------------------------------------

int PlayMusicNoLoop(lua_State* L)
{
    std::string name;
    if (!ArgString(L, 1, name) || !IsGameFolderPath(name))
        return 0;
    if (CPMusic* music = ScriptContext(L).music) {
        music->Play(name, false);
        StartTask(L, music);
    }
    return 0;
}

int StopPlayingMusic(lua_State* L)
{
    if (CPMusic* music = ScriptContext(L).music)
        music->End();
    return 0;
}

int GetMusicName(lua_State* L)
{
    const CPMusic* music = ScriptContext(L).music;
    PushString(L, music ? music->GetName() : std::string());
    return 1;
}

int PlayVideo(lua_State* L)
{
    PlayFirstVideo(L, false);
    return 0;
}

int PlayVideoNoSound(lua_State* L)
{
    PlayFirstVideo(L, true);
    return 0;
}

int PlayVideo1(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    CPAVIPlayer1* player = ScriptContext(L).video1;
    if (!player || !IsGameFolderPath(name))
        return 0;
    player->Play(name);
    player->SetLoop(true);
    player->SetPriority(CPAVIPlayer::kTaskOrder);
    StartTask(L, player);
    return 0;
}

int StopVideo(lua_State* L)
{
    StopTask(ScriptContext(L).video);
    return 0;
}

int StopVideo1(lua_State* L)
{
    StopTask(ScriptContext(L).video1);
    return 0;
}

// ----- cameras -------------------------------------------------------------

int SetDefaultCamera(lua_State* L)
{
    // A state nobody owns keeps no camera.
    ScriptState* owner = ScriptOwner(L);
    if (!owner)
        return 0;
    auto camera = std::make_unique<DefaultCamera>(ScriptContext(L));
    camera->fieldOfView = 1.2217305f;
    camera->aspect = 1.0f;
    camera->farPlane = 1000.0f;
    camera->eye = D3DXVECTOR3(0, 0, 0);
    camera->target = D3DXVECTOR3(1, 0, 0);
    camera->up = D3DXVECTOR3(0, 0, 1);
    camera->projectionDirty = 1;
    camera->viewDirty = 1;
    camera->Update();
    if (PRender* render = ScriptContext(L).render)
        render->SetCamera(kDefaultCameraId, CPObjectRef(camera.get()));
    owner->KeepDefaultCamera(std::move(camera));
    return 0;
}

int ChangeGameCamera(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level) {
        lua_pushnumber(L, -1);
        return 1;
    }
    const int32_t preset = level->GetCameraPreset() == 0 ? 1 : level->GetCameraPreset() == 1 ? 2 : 0;
    level->SetCameraMode(preset);
    lua_pushnumber(L, preset);
    return 1;
}

int SetCamera(lua_State* L)
{
    const int32_t mode = lua_toboolean(L, 1) ? 1 : 0;
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level || level->GetViewMode() == mode)
        return 0;
    level->SwitchView(mode, LauncherRand(ScriptContext(L).random) % 2 == 0 ? -1.0f : 1.0f);
    const float pitch = LauncherRand(ScriptContext(L).random) % 4 == 0 ? -0.2617994f : -1.5707964f;
    if (CPCamera* camera = LevelCamera(level)) {
        if (mode == 0)
            camera->SetHeading(level->GetFollowedYaw());
        camera->SetPitch(pitch);
    }
    return 0;
}

int SetCameraPos(lua_State* L)
{
    const Vector3 point{ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3)};
    if (CPCamera* camera = LevelCamera(CurrentLevel(ScriptContext(L)))) {
        camera->targetPoint = point;
        camera->changed = 1;
    }
    return 0;
}

int SetCameraZAngle(lua_State* L)
{
    const float heading = ArgFloat(L, 1);
    if (CPCamera* camera = LevelCamera(CurrentLevel(ScriptContext(L))))
        camera->SetHeading(heading);
    return 0;
}

int GetCameraZAngle(lua_State* L)
{
    const CPCamera* camera = LevelCamera(CurrentLevel(ScriptContext(L)));
    if (!camera)
        return 0;
    lua_pushnumber(L, camera->heading);
    return 1;
}

int SetFOV(lua_State* L)
{
    const float fov = ArgFloat(L, 1);
    CPCamera* camera = LevelCamera(CurrentLevel(ScriptContext(L)));
    if (!camera)
        return 0;
    camera->SetFieldOfView(fov);
    return 0;
}

int GetFov1(lua_State* L)
{
    const CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushnumber(L, level->GetFieldOfView1());
    return 1;
}

int GetFov2(lua_State* L)
{
    const CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushnumber(L, level->GetFieldOfView2());
    return 1;
}

int GetCameraPositions(lua_State* L)
{
    const CPCamera* camera = LevelCamera(CurrentLevel(ScriptContext(L)));
    const CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    if (!view)
        return 0;
    PushVector(L, view->eye.x, view->eye.y, view->eye.z);
    const Vector3& point = camera->inCarView ? camera->inCarLookAt : camera->targetPoint;
    PushVector(L, point.x, point.y, point.z);
    return 6;
}

// ----- screen effects, light, lens flare, texture sizes --------------------

int SetMotionBlur(lua_State* L)
{
    const float amount = ArgFloat(L, 1);
    if (PRender* render = ScriptContext(L).render)
        render->SetMotionBlur(amount);
    return 0;
}

int SetRadialBlur(lua_State* L)
{
    const float amount = ArgFloat(L, 1);
    if (PRender* render = ScriptContext(L).render)
        render->radialBlurAmount = amount;
    return 0;
}

int SetLightCoeff(lua_State* L)
{
    const float factor = ArgFloat(L, 1);
    if (PRender* render = ScriptContext(L).render)
        render->lightCoefficient = factor;
    return 0;
}

// A new flare replaces the level's, and the one it replaces goes: a script
// that moves the flare every frame keeps one flare, not one a call. The race
// step places and fades the flare each frame.
int SetLensFlare(lua_State* L)
{
    const Vector3 source{ArgFloat(L, 1) * 10.0f, ArgFloat(L, 2) * 10.0f, ArgFloat(L, 3) * 10.0f};
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    CPLensFlare* flare = level->ReplaceLensFlare(source);
    flare->Load("lensflare2", 198);
    flare->AddRef();
    return 0;
}

int GetLight(lua_State* L)
{
    const CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const D3DLIGHT9& light = level->GetMainLight();
    for (const D3DCOLORVALUE* c : {&light.Diffuse, &light.Specular, &light.Ambient}) {
        lua_pushnumber(L, c->r);
        lua_pushnumber(L, c->g);
        lua_pushnumber(L, c->b);
        lua_pushnumber(L, c->a);
    }
    PushVector(L, light.Direction.x, light.Direction.y, light.Direction.z);
    return 15;
}

int SetLight(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    D3DLIGHT9& light = level->GetMainLight();
    int index = 1;
    for (D3DCOLORVALUE* c : {&light.Diffuse, &light.Specular, &light.Ambient}) {
        c->r = ArgFloat(L, index++);
        c->g = ArgFloat(L, index++);
        c->b = ArgFloat(L, index++);
        c->a = ArgFloat(L, index++);
    }
    light.Direction.x = ArgFloat(L, index++);
    light.Direction.y = ArgFloat(L, index++);
    light.Direction.z = ArgFloat(L, index);
    return 0;
}

// The size of the source image, read by making a texture of the file on the
// renderer's device; 0 and 0 when the file cannot be read or is no image.
int GetTextureSize(lua_State* L)
{
    const std::string path = ArgStrictString(L, 1);
    UINT width = 0, height = 0;
    LauncherContext& context = ScriptContext(L);
    PRender* render = context.render;
    if (render && render->GetDevice() && IsGameFolderPath(path)) {
        CPResourceFile file(context.files, path, false);
        if (file.Load() == PD_S_OK && file.GetSize() <= std::numeric_limits<UINT>::max()) {
            D3DXIMAGE_INFO info;
            IDirect3DTexture9* texture = nullptr;
            if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
                    render->GetDevice(), file.GetData(), static_cast<UINT>(file.GetSize()), D3DX_DEFAULT,
                    D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                    D3DX_DEFAULT, 0, &info, nullptr, &texture))) {
                width = info.Width;
                height = info.Height;
            } else {
                RefuseFile(context.files, path, "not an image the device takes");
            }
            if (texture)
                texture->Release();
        }
    }
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 2;
}

// ----- tuning --------------------------------------------------------------

int Pup(lua_State* L)
{
    if (PRender* render = ScriptContext(L).render)
        render->tuningIndex = std::max(render->tuningIndex, 1) - 1;
    return 0;
}

int Pdown(lua_State* L)
{
    if (PRender* render = ScriptContext(L).render)
        render->tuningIndex = std::min(render->tuningIndex, kLastTuningIndex - 1) + 1;
    return 0;
}

int Pleft(lua_State* L)
{
    Tune(L, -1.0f);
    return 0;
}

int Pright(lua_State* L)
{
    Tune(L, 1.0f);
    return 0;
}

} // namespace script
