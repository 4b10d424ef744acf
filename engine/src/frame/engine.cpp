/*
 * Covers Engine construction, the teardown of its state areas, the ordered destruct steps and
 * root-relative paths.
 */
#include "engine.h"

#include "files.h"

#include <algorithm>

namespace engine {

Engine::Engine(EngineOptions options) : options_(std::move(options)) {}

Engine::~Engine()
{
    // Areas may refer to areas created before them: free the newest first.
    while (!states_.empty())
        states_.pop_back();
}

void Engine::addDestructStep(int order, std::function<void()> step)
{
    std::lock_guard lock(stepsMutex_);
    destructSteps_.emplace_back(order, std::move(step));
}

void Engine::destruct()
{
    std::vector<std::pair<int, std::function<void()>>> steps;
    {
        std::lock_guard lock(stepsMutex_);
        // The steps are copied under the lock and run without it, so a step can call
        // addDestructStep without deadlocking. Steps added this way run only at the next destruct.
        steps = destructSteps_;
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& step : steps)
        step.second();
}

std::string Engine::path(std::string_view p) const
{
    std::string normal = normalisePath(p);
    // An empty root, or a path that starts with "/" once normalised, comes back unchanged. With
    // root "data", "game\\music.pak" becomes "data/game/music.pak".
    if (options_.root.empty() || (!normal.empty() && normal.front() == '/'))
        return normal;
    return (options_.root / normal).string();
}

} // namespace engine
