#pragma once
#include "PTerrainTables.h"

// The parts of the launcher that outlive a call: the kernel, the renderer,
// the game data, the running level ... Each part is filed here by the process
// state that holds it (ProcessState::Provide: the game runner, the launcher
// program, a test) and taken out again as it goes.
// Code that needs a part is handed the context, or the one part, by its
// caller: the script state carries it for every script function, a level
// keeps the one it was made in, the runner holds the one of its process
// state. A part is null until it is made and again once it has gone.
#include <string>

class CPKernel;
class CPCommandDispatcher;
class GlobalTimerTask;
class CPPhysicWorld;
class CPObjectGroups;
class LevelBase;
class CPFontManager;
class CPSoundManager;
class GameData;
class PRender;
class PParticleRegistry;
class CPConfig;
class InputBindings;
class CPEffectManager;
class CPTextureManager;
class PMaterialManager;
class CPAnimationManager;
class PRdfLoader;
struct FrameLights;
class FlameSource;
class TextTable;
class CPMusic;
class CPAVIPlayer;
class CPAVIPlayer1;
class CPAITask;
struct LevelHooks;
struct PlayerServices;
struct lua_State;

struct LauncherContext {
    // The core: the kernel, the command dispatcher and the global timer.
    CPKernel* kernel = nullptr;
    CPCommandDispatcher* commands = nullptr;
    GlobalTimerTask* globalTimer = nullptr;
    CPPhysicWorld* physicWorld = nullptr;
    CPObjectGroups* objectGroups = nullptr;
    // The running level as the core sees it; CurrentLevel (PLevel.h) gives
    // the game world's whole level.
    LevelBase* level = nullptr;
    CPFontManager* fonts = nullptr;
    CPSoundManager* sounds = nullptr;
    GameData* gameData = nullptr;
    PRender* render = nullptr;
    PParticleRegistry* particles = nullptr;
    // The settings store and the key bindings.
    CPConfig* config = nullptr;
    InputBindings* inputBindings = nullptr;

    // The renderer's and media's parts: the managers that share effects,
    // textures, materials and vertex animations by name, the loader of object
    // descriptions, the list the frame's lights are gathered in, the source of
    // flames for burning objects, the ground's terrain tables as the physics
    // world last published them, the table of display texts, the music and
    // the film players (the scripts' first and second).
    CPEffectManager* effects = nullptr;
    CPTextureManager* textures = nullptr;
    PMaterialManager* materials = nullptr;
    CPAnimationManager* animations = nullptr;
    PRdfLoader* models = nullptr;
    FrameLights* frameLights = nullptr;
    FlameSource* flames = nullptr;
    TerrainTables terrain{};
    // The table of display texts: the game data's while it is filed
    // (FileGameData).
    TextTable* texts = nullptr;
    CPMusic* music = nullptr;
    CPAVIPlayer* video = nullptr;
    CPAVIPlayer1* video1 = nullptr;
    // The script state while it is open (filed by its ScriptState).
    lua_State* scripts = nullptr;

    // The world's parts.
    // The computer drivers' task.
    CPAITask* aiTask = nullptr;
    // How a level makes objects from outside the world, filed by whoever
    // replaces them (a test): null, the description loader and the
    // renderer's quadtree.
    LevelHooks* levelHooks = nullptr;
    // The cars' description loader: null, the cars load
    // through the description loader themselves.
    PlayerServices* playerServices = nullptr;
    // Where the game's files are (SetHostRoot); empty, the working folder.
    // Set by the program's entry before the engine starts; no owner of the
    // process state moves it.
    std::string hostRoot;
};

// The context of this process, one for its whole life. Its owner is the
// process state (ProcessState::Context); the start-up reads it there and
// hands it on. The accessors the game's design names (GetRender ...) read it
// for outside callers.
LauncherContext& ProcessContext();
