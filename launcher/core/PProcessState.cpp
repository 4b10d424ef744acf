#include "PProcessState.h"

#include "PKernel.h"
#include "PLauncherContext.h"

namespace {
constexpr size_t kParts = static_cast<size_t>(StatePart::kCount);
} // namespace

ProcessState::ProcessState() : previous_(launcher_state::current)
{
    // The game's folder is the program's: a state made inside another plays
    // the same folder until its start-up says otherwise.
    if (previous_)
        context_.files.hostRoot = previous_->files.hostRoot;
    launcher_state::current = &context_;
    // What awaits deletion in the state goes with it, once no kernel lists it.
    AtEnd(StatePart::kPendingObjects, [this] { DeletePendingObjects(context_.objects, context_.kernel); });
}

ProcessState::~ProcessState()
{
    // Its parts' ends reach it as the current one too.
    LauncherContext* const outer = launcher_state::current == &context_ ? previous_ : launcher_state::current;
    launcher_state::current = &context_;
    TakeDown();
    launcher_state::current = outer;
}

ProcessState::Current::Current(ProcessState& state) : previous_(launcher_state::current)
{
    launcher_state::current = &state.context_;
}

ProcessState::Current::Current() : previous_(launcher_state::current) {}

ProcessState::Current::~Current()
{
    launcher_state::current = previous_;
}

void ProcessState::AtEnd(StatePart part, std::function<void()> end)
{
    ends_[static_cast<size_t>(part)].push_back(std::move(end));
}

void ProcessState::TakeDown()
{
    for (size_t part = 0; part < kParts; ++part) {
        // An end may hand over more at a later part, never at this one.
        std::vector<std::function<void()>> ends = std::move(ends_[part]);
        ends_[part].clear();
        for (auto it = ends.rbegin(); it != ends.rend(); ++it)
            (*it)();
    }
}
