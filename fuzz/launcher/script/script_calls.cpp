// Calls a script function picked by the input with arguments picked by the
// input (nil, NaN, numbers, texts, tables, booleans, io files, null handles and
// live handles of a script object and a game object) in protected mode,
// without a level or, when the input asks, on a loaded demo level: no crash, a
// Lua error only from a function with a strict argument, and never more
// results than the manifest gives.
#include "PAITask.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PInputBindings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRender.h"
#include "PResourceManagers.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptLevelFunctions.h"
#include "PScriptObject.h"
#include "PScriptState.h"
#include "built_path.h"
#include "d3d9.h"
#include "gamedata.h"
#include "ne_fake.h"
#include "win_shell.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    bool strict = false;
    int results = -1; // -1: one per piece
};

struct World {
    // The process state of the whole run and its context. It is never ended:
    // the recording kit's own statics may go first at exit; EndLevels takes
    // what the levels left.
    ProcessState* state = nullptr;
    LauncherContext* context = nullptr;
    lua_State* L = nullptr;
    std::vector<std::string> names; // registered globals, in registration order
    std::map<std::string, Row> rows;
    ScriptObject* receiver = nullptr;
    CPGameObject* object = nullptr; // with a child and the receiver as its script object
    std::string root;
};

void RemoveRoot();
void EndLevels();

World& Setup()
{
    static World w = [] {
        World world;
        std::string pattern = (std::filesystem::temp_directory_path() / "pd-script-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        world.root = pattern;
        SetHostRoot(ProcessContext().files, world.root);
        world.state = new ProcessState();
        ProcessState& state = *world.state;
        LauncherContext& context = state.Context();
        world.context = &context;
        ProvideCore(state, state.Context());
        ProvideGameData(state, StatePart::kGameData, state.Context(), state.Context(),
                        std::make_unique<GameData>(ProcessContext().files));
        state.Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                      &LauncherContext::inputBindings);
        world.L = state.Keep(StatePart::kScriptState, std::make_unique<ScriptState>(context))->State();
        // What a demo level needs: its files, the computer drivers' task, a
        // physics world on the recording kit and a renderer on the headless
        // device.
        std::vector<gamedata::File> files = gamedata::Levels();
        for (auto family : {gamedata::Meshes, gamedata::Animations, gamedata::Effects, gamedata::Textures})
            for (gamedata::File& f : family())
                files.push_back(std::move(f));
        std::string error;
        if (!gamedata::WriteFiles(world.root, files, &error))
            std::abort();
        state.Provide(StatePart::kAI, std::make_unique<CPAITask>(context), &LauncherContext::aiTask);
        CPPhysicWorld* physics =
            state.Provide(StatePart::kPhysics, std::make_unique<CPPhysicWorld>(context, ne_fake::Kit()),
                          &LauncherContext::physicWorld);
        physics->GetHooks().followedCar = [&context]() -> CPGameObject* {
            CPLevel* level = CurrentLevel(context);
            return level ? level->GetFollowedCar() : nullptr;
        };
        auto services = std::make_unique<PlayerServices>();
        services->loadDescription = [&context](const std::string& name, int32_t group) -> CPObjectRef {
            CPLevel* level = CurrentLevel(context);
            return level ? level->LoadFor(name, group) : CPObjectRef();
        };
        state.Provide(StatePart::kPlayerServices, std::move(services), &LauncherContext::playerServices);
        IDirect3DDevice9* device = nullptr;
        if (d3d_standin::CreateDevice(d3d_standin::DeviceConfig(), &device) == D3D_OK) {
            state.AtEnd(StatePart::kDevice, [device] { device->Release(); });
            state.Provide(StatePart::kRenderer, std::make_unique<PRender>(context, context, device),
                          FileRender);
            ProvideResourceManagers(state, state.Context(), state.Context());
        }
        world.receiver = new ScriptObject(context.objects, "main", {"level", "interface"}, context.commands);
        world.receiver->Begin();
        world.object = new CPGameObject(ProcessContext().objects, "car");
        world.object->AddChild(new CPGameObject(ProcessContext().objects, "wheel"));
        world.object->SetScriptObject(world.receiver);

        std::ifstream in(testsupport::BesideThisProgram(SCRIPT_MANIFEST));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#' || line.rfind("table\t", 0) == 0)
                continue;
            std::vector<std::string> f;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, '\t'))
                f.push_back(field);
            if (f.size() != 6)
                continue;
            Row row;
            row.strict = f[3].find('!') != std::string::npos;
            row.results = f[4] == "var" ? -1 : std::atoi(f[4].c_str());
            if (!world.rows.count(f[2]))
                world.names.push_back(f[2]);
            world.rows[f[2]] = row;
        }
        if (world.names.size() != 309)
            std::abort();
        return world;
    }();
    static bool registered = (std::atexit(RemoveRoot), std::atexit(EndLevels), true);
    (void)registered;
    return w;
}

// The levels go, and the tasks they handed the kernel with them.
void EndLevels()
{
    ScriptOwner(Setup().L)->DeleteLevels();
    CPKernel* kernel = Setup().context->kernel;
    if (kernel) {
        kernel->KillAllTasks();
        kernel->RunFrame();
    }
    DeletePendingObjects(Setup().context->objects, kernel);
}

void RemoveRoot()
{
    std::error_code ec;
    std::filesystem::remove_all(Setup().root, ec);
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void PushArgument(World& w, Input& in)
{
    lua_State* L = w.L;
    switch (in.Byte() % 11) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, std::nan(""));
        break;
    case 2: {
        double d = 0;
        uint8_t bytes[sizeof d];
        for (uint8_t& b : bytes)
            b = in.Byte();
        std::memcpy(&d, bytes, sizeof d);
        lua_pushnumber(L, d);
        break;
    }
    case 3:
        lua_pushnumber(L, static_cast<int8_t>(in.Byte()));
        break;
    case 4: {
        const size_t length = in.Byte();
        std::string s;
        for (size_t i = 0; i < length && in.at < in.size; ++i)
            s.push_back(static_cast<char>(in.Byte()));
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 5:
        lua_newtable(L);
        break;
    case 6:
        lua_pushboolean(L, in.Byte() & 1);
        break;
    case 7:
        lua_pushlightuserdata(L, nullptr);
        break;
    case 8:
        PushObject(L, w.receiver);
        break;
    case 9:
        PushObject(L, w.object);
        break;
    default:
        lua_getglobal(L, "io");
        lua_getfield(L, -1, "stdout");
        lua_remove(L, -2);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = Setup();
    Input in{data, size};
    const size_t pick = (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % w.names.size();
    const std::string& name = w.names[pick];
    lua_State* L = w.L;
    lua_settop(L, 0);
    // The count byte's bit 3 asks for the demo level; without it there is
    // none.
    const uint8_t count = in.Byte();
    if (count & 8) {
        if (!CurrentLevel(*w.context)) {
            ScriptOwner(L)->DeleteLevels();
            if (luaL_dostring(L, "InitLevel('level1', false)") != 0 || !CurrentLevel(*w.context))
                std::abort();
        }
    } else if (CurrentLevel(*w.context)) {
        ScriptOwner(L)->DeleteLevels();
    }
    lua_settop(L, 0);
    lua_getglobal(L, name.c_str());
    const int argc = count % 8;
    for (int i = 0; i < argc; ++i)
        PushArgument(w, in);
    const int status = lua_pcall(L, argc, LUA_MULTRET, 0);
    const Row& row = w.rows[name];
    if (status != 0 && !row.strict)
        std::abort();
    if (status == 0 && row.results >= 0 && lua_gettop(L) > row.results)
        std::abort();
    lua_settop(L, 0);

    // Leave the world as it was for the next input.
    while (w.receiver->SetNextCommand()) {
    }
    if (!w.receiver->IsRunning() || w.receiver->IsDead()) {
        w.receiver->End();
        w.receiver->Begin();
    }
    ClearShellRequests();
    return 0;
}
