#include "PScriptState.h"

#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObject.h"
#include "PResourceFile.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptHudFunctions.h"
#include "PScriptLevelFunctions.h"
#include "PScriptPaths.h"

#include <cstdio>
#include <cstring>

namespace {

// A log line on standard error; a line that says already that it is of a
// script takes no second prefix.
void WriteLogLine(const std::string& line)
{
    std::fprintf(stderr, "%s%s\n", line.rfind("script ", 0) == 0 ? "" : "script: ", line.c_str());
}

// An error outside any protected call ends the program; say why first.
int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    ScriptLog(L, std::string("unprotected script error: ") + (message ? message : "(no message)"));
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
// The game's scripts are text. A precompiled chunk is refused wherever a
// chunk is loaded: its bytecode is not checked by Lua 5.1 and can read the
// engine's memory.
bool IsBinaryChunk(const char* bytes, size_t size)
{
    return size > 0 && bytes[0] == LUA_SIGNATURE[0];
}

constexpr const char* kBinaryChunkRefused = "a precompiled chunk: scripts are loaded as text only";

// loadstring(text, name): as Lua's, but a precompiled chunk gives nil and why.
int LoadString(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    if (IsBinaryChunk(text, length)) {
        lua_pushnil(L);
        lua_pushstring(L, kBinaryChunkRefused);
        return 2;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The reader load(f) is given: f's pieces, the first that is not empty
// checked for the precompiled chunk's mark (an error here makes load give
// nil and the message).
int CheckedPiece(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    size_t length = 0;
    const char* piece = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
    if (piece && length > 0 && !lua_toboolean(L, lua_upvalueindex(2))) {
        if (IsBinaryChunk(piece, length))
            return luaL_error(L, "%s", kBinaryChunkRefused);
        lua_pushboolean(L, 1);
        lua_replace(L, lua_upvalueindex(2));
    }
    return 1;
}

// load(f, name): as Lua's, through CheckedPiece.
int LoadPieces(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, CheckedPiece, 2);
    lua_replace(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Lua 5.1's pattern matcher descends once per quantified item (?, *, +, -)
// and capture mark, with no bound of its own: a long pattern overflows the
// stack. Patterns that could descend further than Lua lets C calls nest
// (LUAI_MAXCCALLS, 200) raise a script error instead. Marks inside sets
// and escapes are counted too, which only makes the bound stricter.
constexpr size_t kMaxPatternDepth = 200;

// Whether the pattern holds more than kMaxPatternDepth marks that make the
// matcher descend (counting stops there).
bool PatternTooDeep(const char* pattern, size_t length)
{
    size_t depth = 0;
    for (size_t i = 0; i < length && depth <= kMaxPatternDepth; ++i)
        depth += pattern[i] != 0 && std::strchr("?*+-()", pattern[i]) ? 1 : 0;
    return depth > kMaxPatternDepth;
}

// string.find, match, gmatch and gsub: the pattern (argument 2) is measured
// before Lua's own function (upvalue 1) runs; find's plain search (argument
// 4) has no pattern to measure.
int BoundedPatternCall(lua_State* L)
{
    const bool plain = lua_tointeger(L, lua_upvalueindex(2)) == 1 && lua_toboolean(L, 4);
    size_t length = 0;
    const char* pattern = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (pattern && !plain && PatternTooDeep(pattern, length))
        return luaL_error(L, "pattern too complex: more than %d quantifiers and captures",
                          static_cast<int>(kMaxPatternDepth));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Puts `wrapper` in place of table[name] (or the global when table is 0),
// with the replaced function as its first upvalue and `extra` its second.
void Wrap(lua_State* L, const char* table, const char* name, lua_CFunction wrapper, int extra = 0)
{
    if (table)
        lua_getglobal(L, table);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_getfield(L, -1, name);
    lua_pushinteger(L, extra);
    lua_pushcclosure(L, wrapper, 2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

void ScriptLog(ScriptParts& scripts, const std::string& line)
{
    scripts.scriptLog.push_back(line);
    WriteLogLine(line);
}

void ScriptLog(lua_State* L, const std::string& line)
{
    if (LauncherContext* context = FindScriptContext(L))
        context->scriptLog.push_back(line);
    WriteLogLine(line);
}

int LoadScriptChunk(lua_State* L, const std::string& path)
{
    // Script files come from the game folder (or its packs), like every
    // other file name a script gives the engine.
    if (!IsGameFolderPath(path)) {
        lua_pushfstring(L, "cannot read %s: not a path inside the game folder", path.c_str());
        return LUA_ERRFILE;
    }
    CPResourceFile file(ScriptContext(L).files, path, false);
    if (file.Load() != PD_S_OK) {
        lua_pushfstring(L, "cannot read %s", path.c_str());
        return LUA_ERRFILE;
    }
    if (IsBinaryChunk(reinterpret_cast<const char*>(file.GetData()), file.GetSize())) {
        lua_pushfstring(L, "cannot load %s: %s", path.c_str(), kBinaryChunkRefused);
        return LUA_ERRSYNTAX;
    }
    const std::string chunkName = "@" + path;
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(file.GetData()), file.GetSize(),
                           chunkName.c_str());
}

ScriptState::ScriptState(LauncherContext& context) : context_(context), hud_(std::make_unique<HudIndex>())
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
    Wrap(L, nullptr, "loadstring", LoadString);
    Wrap(L, nullptr, "load", LoadPieces);
    Wrap(L, LUA_STRLIBNAME, "find", BoundedPatternCall, 1);
    for (const char* name : {"match", "gmatch", "gsub"})
        Wrap(L, LUA_STRLIBNAME, name, BoundedPatternCall);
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
    // The default camera takes itself out of the renderer, which is still
    // there.
    defaultCamera_.reset();
}

void ScriptState::KeepDefaultCamera(std::unique_ptr<CPObject> camera)
{
    defaultCamera_ = std::move(camera);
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
