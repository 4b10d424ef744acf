#pragma once
// The owner of a state's parts and of their ordered ends. Whatever starts the
// engine (the game runner, the launcher program, a test's world) makes a state
// first; the start-up then makes what it needs and hands what it made to the
// owner at its part; the owner's end takes every part down in the one order
// below.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "PCoreParts.h"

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
//    deletion, the core (kernel, dispatcher, timer), the settings store and
//    the settings.
// 4. What a state's owner keeps beside its parts: its shell requests and its
//    stand-in machines' records.
// The values and records of a run (clocks, refusals, reports ...) are fields
// of the parts and go with them.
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
    kConfig,
    kSettings,
    kShellRequests,
    kSoundStandIn,
    kFilmStandIn,
    kDeviceStandIn,
    kAppClosing,
    kCount
};

// Holds what a state's start-up hands it, each at its part, and takes it down
// at its end: the parts in order, at each part what was handed to it, the
// newest first (a part filed in the parts is unfiled as it goes).
class StateOwner {
  public:
    StateOwner() = default;
    ~StateOwner() { TakeDown(); }
    StateOwner(const StateOwner&) = delete;
    StateOwner& operator=(const StateOwner&) = delete;

    // Holds the object to its part's turn at the end and files it with
    // `file` (its Set function) until then: file(object) now; at the end
    // file(nullptr) first, so that no one reaches it while it goes, then the
    // object. The object.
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
    // The same with a Set function that is handed the parts to file it in.
    template <class T, class Filed, class Parts>
    T* Provide(StatePart part, std::unique_ptr<T> object, std::type_identity_t<Parts>& parts,
               void (*file)(Parts&, Filed*))
    {
        T* raw = object.get();
        file(parts, raw);
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object)), file, &parts]() mutable {
            file(parts, nullptr);
            held.reset();
        });
        return raw;
    }
    // The same for a part that is filed in its field of the parts alone.
    template <class T, class Filed, class Parts>
    T* Provide(StatePart part, std::unique_ptr<T> object, std::type_identity_t<Parts>& parts,
               Filed* Parts::*field)
    {
        T* raw = object.get();
        parts.*field = raw;
        AtEnd(part, [held = std::shared_ptr<T>(std::move(object)), field, &parts]() mutable {
            if (parts.*field == held.get())
                parts.*field = nullptr;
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

  protected:
    // Every part in order: what it holds. Once run, nothing is left to end.
    void TakeDown();

  private:
    std::array<std::vector<std::function<void()>>, static_cast<size_t>(StatePart::kCount)> ends_;
};

// Hands the owner what waits for deletion in the parts, to go once no kernel
// lists it.
void BeginState(StateOwner& owner, CoreParts& parts);

// An owner with the parts it files in: made, it holds fresh parts; ended, it
// takes every part down in order.
template <class Parts> class PartsState : public StateOwner {
  public:
    PartsState() { BeginState(*this, parts_); }
    ~PartsState() { TakeDown(); }

    using StateOwner::Provide;
    // Provide, filed in these parts.
    template <class T, class Filed, class Filing>
    T* Provide(StatePart part, std::unique_ptr<T> object, void (*file)(Filing&, Filed*))
    {
        return StateOwner::Provide(part, std::move(object), parts_, file);
    }
    template <class T, class Filed, class Filing>
    T* Provide(StatePart part, std::unique_ptr<T> object, Filed* Filing::*field)
    {
        return StateOwner::Provide(part, std::move(object), parts_, field);
    }

    // Where the parts are filed as they are made: what the start-up hands to
    // whoever needs a part.
    Parts& Context() { return parts_; }

  private:
    Parts parts_;
};

// The core's alone: the state of a program that makes no layer above it.
using CoreState = PartsState<CoreParts>;
