/*
 * Keeps the per-thread pointer to the current process state's context. A ProcessState puts itself
 * in on construction and puts back its predecessor on destruction. Current does the same for a
 * scope, saving whichever pointer it replaces.
 */
#include "PProcessState.h"

#include <cstdio>
#include <cstdlib>

namespace launcher_state {
constinit thread_local LauncherContext* current = nullptr;

void NoProcessState()
{
    std::fputs("launcher: the engine was reached with no process state made\n", stderr);
    std::abort();
}
} // namespace launcher_state

ProcessState::ProcessState() : previous_(launcher_state::current)
{
    if (previous_)
        Context().files.hostRoot = previous_->files.hostRoot;
    launcher_state::current = &Context();
}

ProcessState::~ProcessState()
{
    // A state that is not the current one at its end leaves the current one
    // as it is.
    LauncherContext* const after =
        launcher_state::current == &Context() ? previous_ : launcher_state::current;
    // The parts are taken down with their own state current, so accessors reached from TakeDown
    // find this state's parts and not another state's; the pointer to restore was chosen before,
    // while the comparison still held.
    launcher_state::current = &Context();
    TakeDown();
    launcher_state::current = after;
}

ProcessState::Current::Current(ProcessState& state) : previous_(launcher_state::current)
{
    launcher_state::current = &state.Context();
}

ProcessState::Current::Current() : previous_(launcher_state::current) {}

ProcessState::Current::~Current()
{
    launcher_state::current = previous_;
}
