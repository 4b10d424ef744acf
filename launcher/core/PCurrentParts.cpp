/*
 * Holds the per-thread pointer to the current core parts. Each scope restores the previous pointer
 * when it ends, so nested scopes unwind like a stack.
 */
#include "PCurrentParts.h"

#include <cstdio>
#include <cstdlib>

namespace launcher_state {
constinit thread_local CoreParts* current = nullptr;

void NoProcessState()
{
    std::fputs("launcher: the engine was reached with no process state made\n", stderr);
    std::abort();
}
} // namespace launcher_state

CurrentScope::CurrentScope(CoreParts& parts) : previous_(launcher_state::current)
{
    launcher_state::current = &parts;
}

CurrentScope::CurrentScope() : previous_(launcher_state::current) {}

CurrentScope::~CurrentScope()
{
    launcher_state::current = previous_;
}
