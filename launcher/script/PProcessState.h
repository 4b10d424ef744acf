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
    // Made, it becomes the current state; the game's folder is the one of the
    // state current so far (a state made inside another plays the same folder
    // until its start-up says otherwise).
    ProcessState();
    // Its parts go with it current, then the state current before it is
    // current again (states end in the reverse order they were made, as
    // scopes do).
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

  private:
    LauncherContext* previous_;
};
