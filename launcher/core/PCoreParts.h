#pragma once
#include "PEngineSettings.h"
#include "PGameFiles.h"
#include "PObjectRecords.h"
#include "PTerrainTables.h"
#include "crt_random.h"

// The core's parts of a process state: the values every layer reads (the
// settings, the clocks, the random numbers ...) and the core's own objects
// (the kernel, the command dispatcher, the object groups ...). Each part is
// filed here by the state that holds it and taken out again as it goes; a
// part is null until it is made and again once it has gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPKernel;
class CPCommandDispatcher;
class GlobalTimerTask;
class CPObjectGroups;
class LevelBase;
class CPConfig;
class InputBindings;
struct FrameLights;
class FlameSource;
class TextTable;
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
