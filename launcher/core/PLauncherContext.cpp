/*
 * Defines the per-thread context pointer, null at start, and the abort taken when it is still
 * unset.
 */
#include "PLauncherContext.h"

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
