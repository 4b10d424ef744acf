#pragma once
#include "PCoreParts.h"
#include "PInterfaceParts.h"
#include "PMediaParts.h"
#include "PRenderParts.h"
#include "PWorldParts.h"
#include "PWorldServices.h"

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

struct lua_State;

// The context is made of one set of parts per layer, so that code of a layer
// is handed the parts it uses (a CoreParts&, a RenderParts& ...) and a
// LauncherContext& is left where everything is reachable by design: the
// runner and the script functions.

// The scripts' parts: the script state while it is open (filed by its
// ScriptState).
struct ScriptParts {
    lua_State* scripts = nullptr;
    // What went wrong in the scripts (failed chunks, errors, our own
    // exceptions), oldest first: a record of the run (ScriptLog).
    std::vector<std::string> scriptLog;
};

struct LauncherContext : CoreParts, RenderParts, WorldParts, MediaParts, InterfaceParts, ScriptParts {
    // The parts the game world is handed: the runner and the scripts hand
    // theirs where a world object asks for its services.
    operator WorldServices() // NOLINT(google-explicit-constructor): a context is a world's services
    {
        return {*this, *this, *this, *this, *this};
    }
};

namespace launcher_state {
// The context of the process state the program's entry made current
// (ProcessState::Current), for what is not handed one: the design's
// accessors (GetRender ...) that outside callers reach. One pointer per
// thread, set and cleared by ProcessState alone; the values themselves live
// in the process state.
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
