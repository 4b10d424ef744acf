#pragma once

class CPPhysicWorld;
class GameData;
class CPAITask;
struct LevelHooks;
struct PlayerServices;

// The world's parts: the physics world, the game data, the computer drivers'
// task, how a level makes objects from outside the world (filed by whoever
// replaces them, a test: null, the description loader and the renderer's
// quadtree) and the cars' description loader (null: the cars load through
// the description loader themselves).
struct WorldParts {
    CPPhysicWorld* physicWorld = nullptr;
    GameData* gameData = nullptr;
    CPAITask* aiTask = nullptr;
    LevelHooks* levelHooks = nullptr;
    PlayerServices* playerServices = nullptr;
};
