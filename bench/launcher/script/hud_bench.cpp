// A race HUD frame as the scripts run it (UpdateGameInterface and UpdateTime
// called from Lua on the demo HUD, with a followed car carrying a weapon in
// each slot) against the floor: one bare UpdateBuffers of the same screen.
#include "PFont.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRenderObject.h"
#include "PScriptArgs.h"
#include "PScriptState.h"
#include "gamedata.h"
#include "grid_font.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Returns the bytes of the interface file with that path from the built-in game data. If no file
// has that path, it aborts.
std::string HudLayout()
{
    for (const gamedata::File& file : gamedata::Interface())
        if (file.path == "data/interface/hud1024.int")
            return std::string(file.bytes.begin(), file.bytes.end());
    std::abort();
}

// Sets up a process with core, game data, fonts, the HUD layout and a current level that follows
// car. It then compiles one Lua chunk and keeps it in the registry for Frames.
struct Race {
    Race()
    {
        LauncherContext& context = process.Context();
        ProvideCore(process, process.Context());
        GameData* data = ProvideGameData(process, StatePart::kGameData, process.Context(), process.Context(),
                                         std::make_unique<GameData>(ProcessContext().files));
        process
            .Provide(StatePart::kFonts, std::make_unique<CPFontManager>(context, context),
                     &LauncherContext::fonts)
            ->RegisterFont("small", MakeGridFont(context.objects));
        const std::string layout = HudLayout();
        hud.LoadText("hud", 0, layout.data(), layout.size());

        // Fills all three weapon slots, one super weapon and a kill count, so the HUD has values
        // to show.
        CarInfo& info = data->drivenCar;
        info.weapon[0] = "lgun";
        info.weapon[1] = "gauss";
        info.weapon[2] = "rlauncher";
        info.superWeaponCount = 1;
        data->kills = 12;
        level = std::make_unique<CPLevel>(context);
        level->MakeCurrent();
        level->SetFollowedCar(&car);
        level->SetRaceTimeLimit(125.7f);
        car.life = 87.0f;
        car.weaponIndex = 1;
        car.weaponKind = CPPlayer::kGauss;
        car.ammunition[1] = 0.6f;
        car.engineTemperature = 0.4f;

        scripts_.reset();

        scripts_ = std::make_unique<ScriptState>(context);

        L = scripts_->State();
        PushObject(L, &hud);
        lua_setglobal(L, "hud");
        // The chunk takes n from its varargs and runs both HUD updates n times.
        const std::string code = "local n = ... for i = 1, n do UpdateGameInterface(hud) UpdateTime(hud) end";
        if (luaL_loadbuffer(L, code.data(), code.size(), "bench") != 0)
            std::abort();
        // luaL_ref pops the compiled chunk and stores it in the registry. frame is its key, so
        // Frames runs it without compiling again.
        frame = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Race()
    {
        // The scripts close while the level they reach exists; the process
        // state's end takes the rest.
        scripts_.reset();
        level.reset();
    }
    // Pushes the stored chunk and n, then calls it with one argument and no results. Any Lua error
    // aborts.
    void Frames(int n)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, frame);
        lua_pushnumber(L, n);
        if (lua_pcall(L, 1, 0, 0) != 0)
            std::abort();
    }

    // Declared first, so it is built before hud and car, which take its context, and destroyed
    // after them.
    ProcessState process;
    CPInterface hud{process.Context(), process.Context(), process.Context()};
    CPPlayer car{process.Context()};
    std::unique_ptr<CPLevel> level;
    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
    int frame = 0;
};

void BM_HudFrame(benchmark::State& state)
{
    // Construction happens outside the timed loop.
    Race race;
    for (auto _ : state) {
        // Each iteration runs 100 HUD frames, so the items rate is HUD frames per second.
        race.Frames(100);
        benchmark::DoNotOptimize(race.hud.renderObject->GetVertexList().data());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HudFrame);

void BM_BareUpdateBuffers(benchmark::State& state)
{
    Race race;
    race.Frames(1); // the same windows visible
    for (auto _ : state) {
        // 100 calls per iteration, matching BM_HudFrame, so the two items rates compare directly.
        for (int i = 0; i < 100; ++i)
            race.hud.UpdateBuffers();
        benchmark::DoNotOptimize(race.hud.renderObject->GetVertexList().data());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_BareUpdateBuffers);

} // namespace
