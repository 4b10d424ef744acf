#pragma once
#include "PEngineSettings.h"
#include "PGameFiles.h"
#include "PObjectRecords.h"
#include "PTerrainTables.h"
#include "crt_random.h"

// The parts of the launcher that outlive a call: the kernel, the renderer,
// the game data, the running level ... Each part is filed here by the process
// state that holds it (ProcessState::Provide: the game runner, the launcher
// program, a test) and taken out again as it goes.
// Code that needs a part is handed the context, or the one part, by its
// caller: the script state carries it for every script function, a level
// keeps the one it was made in, the runner holds the one of its process
// state. A part is null until it is made and again once it has gone.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPKernel;
class CPCommandDispatcher;
class GlobalTimerTask;
class CPPhysicWorld;
class CPObjectGroups;
class LevelBase;
class CPFontManager;
class CPInterface;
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
class CPPerspectiveCamera;
class DeviceListeners;
class PRenderQueue;
struct FrameLights;
class FlameSource;
class TextTable;
class CPMusic;
class CNSound;
class CPAVIPlayer;
class CPAVIPlayer1;
class CPAITask;
struct LevelHooks;
struct PlayerServices;
struct lua_State;
struct HWND__;

// Engine time, published once per frame by the global timer task.
struct EngineClocks {
    float frameTime = 0.0f;   // seconds of the current frame
    double engineClock = 0.0; // seconds since the engine started
    int32_t frameCounter = 0; // advanced once per frame by the frame loop
    // The frame loop's measured frame time, which the timer task publishes.
    float measuredDelta = 0.0f;
};

// Tells the records of a context apart by their type.
template <class T> inline constexpr char kRecordTag = 0;

// The context is made of one set of parts per layer, so that code of a layer
// is handed the parts it uses (a CoreParts&, a RenderParts& ...) and a
// LauncherContext& is left where everything is reachable by design: the
// runner and the script functions.

// The core's parts: the values every layer reads and the core's own objects.
struct CoreValues {
    // The settings every layer reads (the scripts and the options write them).
    EngineSettings settings;
    EngineClocks clocks;
    // The launcher's random generator (PRandom.h) and the source of its
    // millisecond clock (PClock.h; empty: the machine's).
    CrtRandom random;
    std::function<uint32_t()> millisSource;
    // The engine's window, kept for the video players, which set their
    // cooperative level on it and read its client size. Null until the program
    // sets it.
    HWND__* engineWindow = nullptr;

    // The kernel, the command dispatcher and the global timer.
    CPKernel* kernel = nullptr;
    CPCommandDispatcher* commands = nullptr;
    GlobalTimerTask* globalTimer = nullptr;
    CPObjectGroups* objectGroups = nullptr;
    // The running level as the core sees it; CurrentLevel (PLevel.h) gives
    // the game world's whole level.
    LevelBase* level = nullptr;
    // The settings store and the key bindings.
    CPConfig* config = nullptr;
    InputBindings* inputBindings = nullptr;
    // The list the frame's lights are gathered in, the source of flames for
    // burning objects, the ground's terrain tables as the physics world last
    // published them.
    FrameLights* frameLights = nullptr;
    FlameSource* flames = nullptr;
    TerrainTables terrain{};
    // The table of display texts: the game data's while it is filed
    // (FileGameData).
    TextTable* texts = nullptr;
    // The game's files: where they are, the refused and missing ones, the
    // registered packs.
    GameFiles files;

    // The record of type T that a part keeps of the whole state (a layer's
    // registries ...), made empty at first use and gone with the context.
    // Each part reaches its own record alone.
    template <class T> T& Record()
    {
        for (const auto& [tag, record] : records)
            if (tag == &kRecordTag<T>)
                return *static_cast<T*>(record.get());
        auto made = std::make_shared<T>();
        T& record = *made;
        records.emplace_back(&kRecordTag<T>, std::move(made));
        return record;
    }
    std::vector<std::pair<const void*, std::shared_ptr<void>>> records;
    // Set by the program's entry once the start window has closed, before
    // the application object goes away (also known as ShutdownFlag).
    bool appClosing = false;
};

struct CoreParts : CoreValues {
    CoreParts() = default;
    // A copy has records of its own, copied from the other's.
    CoreParts(const CoreParts& other)
        : CoreValues(other), heldObjects(std::make_shared<ObjectRecords>(other.objects)),
          objects(*heldObjects)
    {
    }
    CoreParts& operator=(const CoreParts& other)
    {
        CoreValues::operator=(other);
        objects = other.objects;
        return *this;
    }
    ~CoreParts() = default;

    // What the objects made in this state share: their handles, the objects
    // awaiting deletion, the tree version, the task priority epoch, the
    // physics records, the shadow placement. Each object holds them too, so
    // that one kept past the state (a test's member, say) leaves them last.
    std::shared_ptr<ObjectRecords> heldObjects = std::make_shared<ObjectRecords>();
    ObjectRecords& objects = *heldObjects;
};

// The renderer's parts: the renderer, the particle systems, the managers
// that share effects, textures, materials and vertex animations by name,
// and the loader of object descriptions.
struct RenderParts {
    PRender* render = nullptr;
    PParticleRegistry* particles = nullptr;
    CPEffectManager* effects = nullptr;
    CPTextureManager* textures = nullptr;
    PMaterialManager* materials = nullptr;
    CPAnimationManager* animations = nullptr;
    PRdfLoader* models = nullptr;
    // The camera of the main view, set by the game world (the chase camera,
    // the scripts' default camera); null when none. Sprites and particles
    // face it.
    CPPerspectiveCamera* viewCamera = nullptr;
    // The last frame stamp any render queue took (each frame takes the next)
    // and the last serial of a view the frame passes set: both only grow, so
    // that an earlier frame's or view's never matches a later one.
    uint64_t lastFrameStamp = 0;
    uint64_t lastViewSerial = 0;
    // The objects holding device resources that a reset loses
    // (PDeviceListener.h); made with the first of them.
    std::shared_ptr<DeviceListeners> deviceListeners;
    // What the drawables share: the live render queues, which a drawable
    // that goes asks to forget it, and the last geometry version a mesh took
    // (CPRenderObject::GeometryVersion). Each drawable holds them too, so
    // that one kept past the state still finds them.
    struct Drawables {
        std::vector<PRenderQueue*> liveQueues;
        uint64_t lastGeometryVersion = 0;
    };
    std::shared_ptr<Drawables> drawables = std::make_shared<Drawables>();
    // Above 0 the first sampler filters anisotropically with that share of
    // the device's maximum. No operation changes it.
    float textureFilterFactor = 0.0f;
    // The depth at which the scene quadtree stops splitting.
    int32_t quadTreeDepthLimit = 0;
    // The vertex animation file the description being loaded names.
    std::string animationFile;
    // 0 holds the sky at its start keyframe; the sun's position, which the
    // sky sets as it moves.
    int32_t skyAnimated = 1;
    D3DXVECTOR3 skySunPosition{};
};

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

// The media's parts: the sound manager, the music and the film players (the
// scripts' first and second).
struct MediaParts {
    CPSoundManager* sounds = nullptr;
    CPMusic* music = nullptr;
    CPAVIPlayer* video = nullptr;
    CPAVIPlayer1* video1 = nullptr;
    // Every ready sound of the state, oldest first; the volume the master
    // volume last set (0 at start) and the factor every sound's Play
    // multiplies its frequency by (1 at start).
    std::list<CNSound*> liveSounds;
    float masterVolume = 0.0f;
    float pitchFactor = 1.0f;
    // The reports of failed calls of the sound, music and film code, oldest
    // first (PDXError.h).
    std::vector<std::string> errorReports;
};

// The interface's parts: the fonts.
struct InterfaceParts {
    CPFontManager* fonts = nullptr;
    // Every live screen (and lens flare) of the state, in construction order:
    // screens enter as they are made and leave as they go.
    std::vector<CPInterface*> screens;
};

// The scripts' parts: the script state while it is open (filed by its
// ScriptState).
struct ScriptParts {
    lua_State* scripts = nullptr;
    // What went wrong in the scripts (failed chunks, errors, our own
    // exceptions), oldest first: a record of the run (ScriptLog).
    std::vector<std::string> scriptLog;
};

struct WorldServices;

struct LauncherContext : CoreParts, RenderParts, WorldParts, MediaParts, InterfaceParts, ScriptParts {
    // The parts the game world is handed (PWorldServices.h).
    operator WorldServices(); // NOLINT(google-explicit-constructor): a context is a world's services
};

namespace launcher_state {
// The context of the process state the program's entry made current
// (ProcessState::Current), for what is not handed one: the design's
// accessors (GetRender ...) that outside callers reach, and the code that
// still reads its values through ProcessContext. One pointer per thread,
// set and cleared by ProcessState alone; the values themselves live in the
// process state.
extern constinit thread_local LauncherContext* current;
[[noreturn]] void NoProcessState();
} // namespace launcher_state

// The context of the current process state; the program stops when there
// is none.
inline LauncherContext& ProcessContext()
{
    LauncherContext* context = launcher_state::current;
    if (!context)
        launcher_state::NoProcessState();
    return *context;
}
