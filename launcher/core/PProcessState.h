#pragma once
// The process state and its one owner. The process state is every single
// instance of the engine (kernel, renderer, sound manager, the script
// state ...) and every global value that outlives a call (settings, clocks,
// hooks, records of what a run did). Whatever starts the engine (the game
// runner, the launcher program, a test's world) makes a ProcessState first:
// it returns every piece to what a fresh process has; the start-up then makes
// what it needs and hands what it made to the owner at its part; the owner's
// end takes every part down in the one order below.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "PLauncherContext.h"

// The parts of the process state, in the one order in which the end takes
// them down:
// 1. The script state closes first, while everything a script may call
//    still exists: a finalizer that runs as it closes may make and start a
//    level, load objects, play music. The levels and objects the scripts
//    made go with it.
// 2. The kernel lets go of every task, also those the finalizers added.
// 3. Each of the rest before what it uses: the script objects, the world's
//    hooks, the media players, sound, fonts, particles and the renderer, the
//    device, the physics world and the computer drivers, the game data, the
//    object groups, the key bindings, the frame loop, what waited for
//    deletion, the core (kernel, dispatcher, timer), the packs, the settings
//    store, the clock and the settings.
// 4. The values a fresh process starts with, the records of the run among
//    them (read before the end: they are cleared with the rest).
// No task runs after step 2, so nothing a later step frees is used again.
enum class StatePart : uint8_t {
    kScriptState,
    kKernelTasks,
    kScriptObjects,
    kLevelHooks,
    kPlayerServices,
    kVideoPlayers,
    kMusic,
    kSoundManager,
    kSounds,
    kSoundDevice,
    kFonts,
    kParticles,
    kRenderer,
    kResourceManagers,
    kDevice,
    kPhysics,
    kAI,
    kGameData,
    kObjectGroups,
    kInputBindings,
    kFrameLoop,
    kPendingObjects,
    kCore,
    kPacks,
    kConfig,
    kClock,
    kSettings,
    kEngineClocks,
    kEnemyData,
    kSoundVolume,
    kMediaErrors,
    kScriptLog,
    kShellRequests,
    kFileRefusals,
    kSoundStandIn,
    kFilmStandIn,
    kDeviceStandIn,
    kPortal,
    kOptions,
    kAppClosing,
    kCount
};

// The owner of the process state. Made, it holds a fresh context and becomes
// the current one; ended, it takes every part down in order: what was handed
// to it at that part, the newest first (a part filed in the context is
// unfiled as it goes); the one that was current before it is current again
// (states end in the reverse order they were made, as scopes do).
class ProcessState {
  public:
    ProcessState();
    ~ProcessState();

    // Makes a state the current one for its scope: what runs in the scope and
    // is not handed the state reaches it through the design's accessors
    // (GetRender ...). The scope's end makes current again what was.
    class Current {
      public:
        explicit Current(ProcessState& state);
        // Keeps the current state as it is and makes it current again at the
        // scope's end, whatever state is made in the scope.
        Current();
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

      private:
        LauncherContext* previous_;
    };
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    // Holds the object to its part's turn at the end and files it with
    // `file` (its Set function, which files it in the context) until then:
    // file(object) now; at the end file(nullptr) first, so that no one reaches
    // it while it goes, then the object. The object.
    template <class T, class Filed>
    T* Provide(StatePart part, std::unique_ptr<T> object, void (*file)(Filed*))
    {
        T* raw = object.get();
        file(raw);
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object)), file]() mutable {
            file(nullptr);
            held.reset();
        });
        return raw;
    }
    // The same with a Set function that is handed the context (or the parts
    // of it) to file it in.
    template <class T, class Filed, class Parts>
    T* Provide(StatePart part, std::unique_ptr<T> object, void (*file)(Parts&, Filed*))
    {
        T* raw = object.get();
        Parts& context = Context();
        file(context, raw);
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object)), file, &context]() mutable {
            file(context, nullptr);
            held.reset();
        });
        return raw;
    }
    // The same for a part that is filed in its field of the context alone.
    template <class T, class Filed, class Parts>
    T* Provide(StatePart part, std::unique_ptr<T> object, Filed* Parts::*field)
    {
        T* raw = object.get();
        Parts& context = Context();
        context.*field = raw;
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object)), field, &context]() mutable {
            if (context.*field == held.get())
                context.*field = nullptr;
            held.reset();
        });
        return raw;
    }
    // Holds the object to its part's turn at the end; the object.
    template <class T> T* Keep(StatePart part, std::unique_ptr<T> object)
    {
        T* raw = object.get();
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object))]() mutable { held.reset(); });
        return raw;
    }
    // Runs `end` at its part's turn at the end.
    void AtEnd(StatePart part, std::function<void()> end);

    // Where the parts are filed as they are made: what the start-up hands to
    // whoever needs a part.
    LauncherContext& Context() { return context_; }

  private:
    // Every part in order: what it holds.
    void TakeDown();

    std::array<std::vector<std::function<void()>>, static_cast<size_t>(StatePart::kCount)> ends_;
    LauncherContext context_;
    LauncherContext* previous_;
};
