// What a script function costs from Lua: GetDeltaTime against an empty
// registered C function, and 10,000 commands sent and read through the script
// functions against the same through the dispatcher in C++.
#include "PCommand.h"
#include "PGlobals.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "PScriptState.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Engine sets up one ProcessState with the core, a script state and a ScriptObject named main that
// is bound to the context's command dispatcher, and it exposes that object to Lua as the global
// me. Compile stores a chunk in the registry, and Call runs that chunk with a loop count. Empty
// returns no results, so its benchmark gives the bare cost of a Lua-to-C call. Each benchmark
// builds its own Engine, so no state carries over from one benchmark to the next.
int Empty(lua_State*)
{
    return 0;
}

struct Engine {
    Engine()
    {
        LauncherContext& context = process.Context();
        ProvideCore(process, process.Context());
        // The process keeps the script state under kScriptState; only the raw lua_State pointer is
        // held here.
        L = process.Keep(StatePart::kScriptState, std::make_unique<ScriptState>(context))->State();
        lua_register(L, "Empty", Empty);
        receiver = process.Keep(StatePart::kScriptObjects,
                                std::make_unique<ScriptObject>(ProcessContext().objects, "main",
                                                               std::vector<std::string>{}, context.commands));
        receiver->Begin();
        // Pushed as me so the Lua loop can hand the receiver to SetNextCommand, GetCurrentCommand
        // and GetCurrentParams.
        PushObject(L, receiver);
        lua_setglobal(L, "me");
    }
    // Compiles a loop body into a function of the loop count.
    void Compile(const std::string& body)
    {
        // The chunk's vararg supplies n: with body Empty() and n = 3, the loop calls Empty three
        // times.
        const std::string code = "local n = ... for i = 1, n do " + body + " end";
        if (luaL_loadbuffer(L, code.data(), code.size(), "bench") != 0)
            std::abort();
        // luaL_ref pops the compiled chunk and keeps it alive in the registry; a second Compile
        // would overwrite ref, so only the last chunk is called.
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void Call(int n)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, n);
        // Any Lua error aborts the run, so a broken script is never timed.
        if (lua_pcall(L, 1, 0, 0) != 0)
            std::abort();
    }
    // Its end closes the scripts, then the receiver goes, then the core.
    ProcessState process;
    lua_State* L = nullptr;
    ScriptObject* receiver = nullptr;
    int ref = LUA_NOREF;
};

constexpr int kCalls = 100000;

void BM_EmptyFunctionFromLua(benchmark::State& state)
{
    Engine engine;
    engine.Compile("Empty()");
    for (auto _ : state)
        engine.Call(kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_EmptyFunctionFromLua);

void BM_GetDeltaTimeFromLua(benchmark::State& state)
{
    Engine engine;
    engine.Compile("GetDeltaTime()");
    for (auto _ : state)
        engine.Call(kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GetDeltaTimeFromLua);

constexpr int kCommands = 10000;

void BM_CommandsThroughScriptFunctions(benchmark::State& state)
{
    Engine engine;
    // The body closes the for loop early with end and opens a while loop that Compile's closing
    // end then ends. The result is n sends followed by one loop that reads every queued command.
    engine.Compile("SendCommandByName('main', 'mouse_move', '0.25,0.75') end "
                   "local count = 0 while SetNextCommand(me) do "
                   "local c = GetCurrentCommand(me) local x, y = GetCurrentParams(me) count = count + 1");
    for (auto _ : state)
        engine.Call(kCommands);
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_CommandsThroughScriptFunctions);

void BM_CommandsInCpp(benchmark::State& state)
{
    Engine engine;
    CPCommandDispatcher* dispatcher = engine.process.Context().commands;
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i)
            dispatcher->SendCommandByName("main", "mouse_move", "0.25,0.75");
        int count = 0;
        // Drains what the loop sent and reads the command name and both parameters, as the Lua
        // version does; DoNotOptimize keeps those reads from being dropped.
        while (engine.receiver->SetNextCommand()) {
            const ScriptObjectCommand* c = engine.receiver->GetCurrentCommand();
            benchmark::DoNotOptimize(c->command.data());
            benchmark::DoNotOptimize(c->params[0].data());
            benchmark::DoNotOptimize(c->params[1].data());
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_CommandsInCpp);

} // namespace
