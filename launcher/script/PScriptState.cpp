#include "PScriptState.h"

#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObject.h"
#include "PProcessState.h"
#include "PResourceFile.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptLevelFunctions.h"
#include "PScriptPaths.h"

#include <cstdio>

namespace {
std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

const StateReset kScriptStateReset(StatePart::kScriptState, [](LauncherContext& c) { c.scripts = nullptr; });
const StateReset kScriptLogReset(StatePart::kScriptLog, ClearScriptLog);

// An error outside any protected call ends the program; say why first.
int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    ScriptLog(std::string("unprotected script error: ") + (message ? message : "(no message)"));
    return 0;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// loadfile(name): the chunk as a function, or nil and the message.
int LoadFile(lua_State* L)
{
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    if (LoadScriptChunk(L, std::string(name, length)) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// dofile(name): runs the chunk and returns what it returns; errors propagate.
int DoFile(lua_State* L)
{
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    const std::string path(name, length);
    lua_settop(L, 1);
    if (LoadScriptChunk(L, path) != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}
} // namespace

void ScriptLog(const std::string& line)
{
    LogLines().push_back(line);
    // A line that says already that it is of a script takes no second prefix.
    std::fprintf(stderr, "%s%s\n", line.rfind("script ", 0) == 0 ? "" : "script: ", line.c_str());
}

const std::vector<std::string>& ScriptLogLines()
{
    return LogLines();
}

void ClearScriptLog()
{
    LogLines().clear();
}

int LoadScriptChunk(lua_State* L, const std::string& path)
{
    // Script files come from the game folder (or its packs), like every
    // other file name a script gives the engine.
    if (!IsGameFolderPath(path)) {
        lua_pushfstring(L, "cannot read %s: not a path inside the game folder", path.c_str());
        return LUA_ERRFILE;
    }
    CPResourceFile file(path, false);
    if (file.Load() != PD_S_OK) {
        lua_pushfstring(L, "cannot read %s", path.c_str());
        return LUA_ERRFILE;
    }
    const std::string chunkName = "@" + path;
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(file.GetData()), file.GetSize(),
                           chunkName.c_str());
}

ScriptState::ScriptState(LauncherContext& context) : context_(context)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return;
    lua_atpanic(L, Panic);
    SetScriptContext(L, context);
    SetScriptOwner(L, this);
    OpenLibrary(L, luaopen_base, ""); // with coroutine
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    lua_pushcfunction(L, LoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");
    RegisterScriptFunctions(L);
    L_ = L;
    context.scripts = L;
}

ScriptState::~ScriptState()
{
    if (L_) {
        if (context_.scripts == L_)
            context_.scripts = nullptr;
        lua_close(L_);
        L_ = nullptr;
    }
    // The levels the scripts made go first: they hold references to objects
    // below.
    DeleteLevels();
    while (!objects_.empty())
        objects_.pop_back();
}

void ScriptState::DeleteLevels()
{
    while (!levels_.empty())
        levels_.pop_back();
}

void ScriptState::Keep(std::unique_ptr<CPObject> object)
{
    objects_.push_back(std::move(object));
}

CPObject* KeepScriptObject(lua_State* L, std::unique_ptr<CPObject> object)
{
    ScriptState* owner = ScriptOwner(L);
    if (!owner)
        return nullptr;
    CPObject* raw = object.get();
    owner->Keep(std::move(object));
    return raw;
}
