#pragma once
// The context object of the race library: every piece of process-wide state
// lives in one Engine. The exported functions forward to a single instance;
// tests create as many independent instances as they need.
//
// Each area of the library keeps its state in a struct of its own, reached with
// `state<T>()`: it is created on first use (with `T(Engine&)` when T has that
// constructor, else `T()`) and destroyed with the Engine, last created first.
// A new area therefore adds its own files and touches nothing here. An area
// whose state must be emptied by `destruct` registers a step from its
// constructor with `addDestructStep`.
#include "crt_random.h"
#include "string_result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

struct EngineOptions {
    // Folder that relative paths are resolved against; empty means the
    // process's current folder (the library's own behaviour).
    std::filesystem::path root;
};

// Order of the steps of `destruct`: the race records first, then music, sound
// effects, the engine sounds of the car models, the collision grid and last the
// network race.
enum DestructOrder : int {
    kDestructRaceRecords = 100,
    kDestructMusic = 200,
    kDestructSounds = 300,
    kDestructEngineSounds = 400,
    kDestructCollisionGrid = 500,
    kDestructNetworkRace = 600,
};

class Engine {
  public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    template <class T> T& state();

    // Adds a step that `destruct` runs; steps run in ascending order, steps of
    // one order in the order they were added.
    void addDestructStep(int order, std::function<void()> step);

    // Empties the race world and what belongs to a race (the `destruct` export).
    void destruct();

    // `path` with every backslash turned into "/", relative paths taken from the
    // root folder.
    std::string path(std::string_view path) const;

    const EngineOptions& options() const { return options_; }

    // The one generator behind every random choice of the library.
    CrtRandom random;

    // The buffer through which text results are handed back.
    StringResult text;

  private:
    struct Holder {
        virtual ~Holder() = default;
    };
    template <class T> struct TypedHolder final : Holder {
        template <class... A> explicit TypedHolder(A&&... a) : value(std::forward<A>(a)...) {}
        T value;
    };
    template <class T> static inline const char kStateKey = 0;

    struct Slot {
        const void* key;
        std::unique_ptr<Holder> holder;
    };

    EngineOptions options_;
    std::recursive_mutex statesMutex_;
    std::vector<Slot> states_;
    std::mutex stepsMutex_;
    std::vector<std::pair<int, std::function<void()>>> destructSteps_;
};

template <class T> T& Engine::state()
{
    std::lock_guard lock(statesMutex_);
    for (auto& slot : states_) {
        if (slot.key == &kStateKey<T>)
            return static_cast<TypedHolder<T>&>(*slot.holder).value;
    }
    std::unique_ptr<TypedHolder<T>> holder;
    if constexpr (std::is_constructible_v<T, Engine&>)
        holder = std::make_unique<TypedHolder<T>>(*this);
    else
        holder = std::make_unique<TypedHolder<T>>();
    T& value = holder->value;
    states_.push_back({&kStateKey<T>, std::move(holder)});
    return value;
}

} // namespace engine
