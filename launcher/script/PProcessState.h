#pragma once
// The process state: every single instance of the engine (kernel, renderer,
// sound manager, the script state ...) and every value that outlives a call
// (settings, clocks, hooks, records of what a run did), filed in one
// LauncherContext. Made, it returns every piece to what a fresh process has
// and becomes the current state; its owner (PStateOwner.h) takes every part
// down in order at its end.
#include "PLauncherContext.h"
#include "PStateOwner.h"

class ProcessState : public PartsState<LauncherContext> {
  public:
    // Makes a state the current one for its scope: what runs in the scope and
    // is not handed the state reaches it through the design's accessors
    // (GetRender ...). The scope's end makes current again what was.
    class Current : public CurrentScope {
      public:
        explicit Current(ProcessState& state) : CurrentScope(state.Context()) {}
        // Keeps the current state as it is and makes it current again at the
        // scope's end, whatever state is made in the scope.
        Current() = default;
    };
};
