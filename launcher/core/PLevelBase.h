#pragma once
#include "d3d9_types.h"

#include <array>
#include <cstdint>

// The renderer's per-frame light list. The renderer registers its list here;
// anything that queues a light for the frame appends to it.
struct FrameLights {
    static constexpr int32_t kMaxLights = 30;
    std::array<D3DLIGHT9, kMaxLights> lights{};
    int32_t count = 0;
};

struct CoreParts;

// The running level as the engine core and the renderer see it. Whoever
// makes a level files it as the running level of its context (MakeCurrent);
// a level that goes while filed takes itself out. It owns the scene's main
// light, whose direction and colours the sky writes each frame. The game world's
// level (CPLevel) derives from it; GetCurrentLevelBase gives it to code that
// cannot see the game world.
class LevelBase {
  public:
    explicit LevelBase(CoreParts& core);
    virtual ~LevelBase();
    LevelBase(const LevelBase&) = delete;
    LevelBase& operator=(const LevelBase&) = delete;

    D3DLIGHT9& GetMainLight() { return mainLight_; }
    const D3DLIGHT9& GetMainLight() const { return mainLight_; }

    // Appends a copy of the main light to the frame's light list while it holds
    // fewer than 30 lights; with 30 queued, or no list registered, nothing.
    void SubmitLight() const;

    // Files the level as its context's running level, in place of any other.
    void MakeCurrent();
    // Empties the context's running level (the level itself stays).
    void ClearCurrent();

    // The core parts the level was made in.
    CoreParts& Core() const { return core_; }

  private:
    CoreParts& core_;
    D3DLIGHT9 mainLight_ = {};
};
