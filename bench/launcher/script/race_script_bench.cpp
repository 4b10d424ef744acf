// What a frame's race scripts cost beside the frame's race step: an autopilot
// and a HUD script, 21 car script functions called from Lua, against the race
// step of the same frame of a demo race with its computer cars and Bullet
// physics. "script_percent" is the script calls' share of the race step.
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PScriptState.h"
#include "kernel_stamp.h"
#include "race_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The autopilot steers for a point ahead of the car; the HUD reads what it
// shows.
constexpr const char* kFrameScript = R"(
local x, y, z = GetPlayerPosition()
local dx, dy, dz = GetPlayerDirection()
local _, _, _, me = GetNearestDawnPatrolPlayer(x, y, z, false)
local speed = GetPlayerSpeed()
local forward = IsPlayerMoveForward()
local backwards = IsPlayerMovingBackwards()
local steer = 0
if dx then steer = math.max(-1, math.min(1, (dx * 0.3 - dy * 0.1))) end
local throttle = 1
if speed > 40 or backwards then throttle = 0.5 end
SetCarParams(me, throttle, steer)

local damage = GetPlayerDamage()
local nitro = GetNitro()
local boosting = IsNitro()
local n, dots = GetAIPositions()
local dead = IsDead()
local camera = GetCameraPlayer()
local abilities, most = ActivateAbilities()
local mana = GetPlayerMana()
local dark, light = IsDarkLeft(), IsLightLeft()
local _, _, _, enemy = GetNearestDuskPatrolPlayer(x, y, z)
local car = GetActiveCar()
local slide = GetPlayerSlide()
)";

using Clock = std::chrono::steady_clock;

// Each iteration is one frame of the "level1" race: the scripts' calls, timed,
// then the kernel frame, in which stamps just before and after the race
// updater (order 500) time the race step.
void BM_RaceScriptsAgainstRaceStep(benchmark::State& state)
{
    testsupport::RaceHarness race({.level = "level1", .rounds = 3, .levelStarted = false});
    if (!race.loaded) {
        state.SkipWithError("level1 did not load");
        return;
    }
    Clock::time_point before, after;
    KernelStamp opening(499, &before), closing(501, &after);
    LauncherContext& context = race.world.Context();
    context.kernel->AddTask(&opening);
    context.kernel->AddTask(&closing);

    auto scriptState = std::make_unique<ScriptState>(context);
    lua_State* L = scriptState->State();
    if (luaL_loadbuffer(L, kFrameScript, std::char_traits<char>::length(kFrameScript), "frame") != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        scriptState.reset();
        return;
    }
    const int frameScript = luaL_ref(L, LUA_REGISTRYINDEX);
    bool failed = false;
    auto scripts = [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, frameScript);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            failed = true;
            lua_pop(L, 1);
        }
    };
    // The cars are off the grid and the radar has its dots.
    for (int i = 0; i < 60; ++i) {
        scripts();
        race.Frame();
    }

    double script = 0, step = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        scripts();
        script += std::chrono::duration<double>(Clock::now() - start).count();
        race.Frame();
        step += std::chrono::duration<double>(after - before).count();
    }
    scriptState.reset();
    opening.End();
    closing.End();
    race.RunFrames(1); // the kernel lets go of the stamps
    if (failed)
        state.SkipWithError("the frame script failed");

    const double frames = static_cast<double>(state.iterations());
    if (frames > 0 && step > 0) {
        state.counters["script_us"] = script / frames * 1e6;
        state.counters["race_step_us"] = step / frames * 1e6;
        state.counters["script_percent"] = 100.0 * script / step;
    }
}
BENCHMARK(BM_RaceScriptsAgainstRaceStep)->Unit(benchmark::kMicrosecond);

} // namespace
