#include "PScriptArgs.h"

#include "PScriptState.h"

#include <cstdlib>
#include <new>

// What a state with a context carries: the context, its owner, how many of
// its script functions are running (0 or 1, as a call made while one runs is
// kept instead) and how many of the state's calls are kept and not yet taken
// to run (while there are none, a script function's end has nothing to look
// up). A userdata of the state,
// anchored in its registry, so it lives as long as the state does; Lua never
// moves it.
struct ScriptStateData {
    LauncherContext* context = nullptr;
    ScriptState* owner = nullptr;
    int runningFunctions = 0;
    long keptCalls = 0;
};

namespace {

// The registry key of the state's data.
const char kContextKey = 0;

// The registry key of the state's table of kept calls. Each entry is a table
// {argument count, function, arguments...}.
const char kKeptCallsKey = 0;

// The allocator of a state with a context: luaL_newstate's (realloc and
// free), whose user data then carries the state's data, so that every thread
// of the state reaches it without a registry lookup.
void* ContextAlloc(void*, void* block, size_t, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// The state's data; null for a state given no context.
ScriptStateData* DataOf(lua_State* L)
{
    void* held = nullptr;
    if (lua_getallocf(L, &held) == ContextAlloc && held)
        return static_cast<ScriptStateData*>(held);
    lua_pushlightuserdata(L, const_cast<char*>(&kContextKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* data = static_cast<ScriptStateData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return data;
}

} // namespace

LauncherContext& ScriptContext(lua_State* L)
{
    return *DataOf(L)->context;
}

LauncherContext* FindScriptContext(lua_State* L)
{
    const ScriptStateData* data = DataOf(L);
    return data ? data->context : nullptr;
}

void SetScriptContext(lua_State* L, LauncherContext& context)
{
    ScriptStateData* data = DataOf(L);
    if (!data) {
        data = new (lua_newuserdata(L, sizeof(ScriptStateData))) ScriptStateData;
        lua_pushlightuserdata(L, const_cast<char*>(&kContextKey));
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    data->context = &context;
    // Only in place of luaL_newstate's allocator (no user data) or our own:
    // the blocks it made are freed alike.
    void* held = nullptr;
    if (lua_getallocf(L, &held) == ContextAlloc || !held)
        lua_setallocf(L, ContextAlloc, data);
}

ScriptState* ScriptOwner(lua_State* L)
{
    const ScriptStateData* data = DataOf(L);
    return data ? data->owner : nullptr;
}

void SetScriptOwner(lua_State* L, ScriptState* owner)
{
    if (ScriptStateData* data = DataOf(L))
        data->owner = owner;
}

namespace {

// Pushes the state's table of kept calls and gives true; when there is none
// yet, makes it if `make`, else pushes nothing and gives false. Calls are kept
// only inside a finalizer, where Lua collects nothing, so making the table
// runs no other finalizer.
bool PushKeptCalls(lua_State* L, bool make)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kKeptCallsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    if (!make)
        return false;
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kKeptCallsKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// Runs the calls kept so far, oldest first, and those kept while they run
// after them; a call that fails is logged and the others still run. Index 0
// of the table counts the calls taken, so that a run started by a kept call
// (the calls kept while it ran) goes on from there. Nothing here allocates:
// no finalizer runs between the calls.
void RunKeptCalls(lua_State* L)
{
    // Room above the results, which may fill the stack the function asked for.
    if (!lua_checkstack(L, 3) || !PushKeptCalls(L, false))
        return;
    const int calls = lua_gettop(L);
    for (;;) {
        lua_rawgeti(L, calls, 0);
        const int taken = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        const int count = static_cast<int>(lua_objlen(L, calls));
        if (taken >= count) {
            for (int i = count; i >= 0; --i) {
                lua_pushnil(L);
                lua_rawseti(L, calls, i);
            }
            break;
        }
        lua_pushinteger(L, taken + 1);
        lua_rawseti(L, calls, 0);
        if (ScriptStateData* data = DataOf(L))
            --data->keptCalls;
        lua_rawgeti(L, calls, taken + 1);
        lua_rawgeti(L, -1, 1);
        const int arguments = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        if (!lua_checkstack(L, arguments + 2)) {
            ScriptLog(L, "kept script call dropped: too many arguments");
            lua_pop(L, 1);
            continue;
        }
        for (int a = 0; a <= arguments; ++a)
            lua_rawgeti(L, calls + 1, a + 2);
        lua_remove(L, calls + 1);
        if (lua_pcall(L, arguments, 0, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            ScriptLog(L, std::string("kept script call failed: ") + (message ? message : "(no message)"));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

} // namespace

bool ArgString(lua_State* L, int index, std::string& out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    size_t length = 0;
    const char* s = lua_tolstring(L, index, &length);
    out.assign(s, length);
    return true;
}

void LogScriptException(lua_State* L, const char* what)
{
    ScriptLog(L, std::string("script function failed: ") + (what ? what : ""));
}

bool ScriptFunctionRunning(lua_State* L)
{
    const ScriptStateData* data = DataOf(L);
    return data && data->runningFunctions > 0;
}

int PostponeScriptCall(lua_State* L, lua_CFunction function)
{
    const int arguments = lua_gettop(L);
    lua_createtable(L, arguments + 2, 0);
    lua_pushinteger(L, arguments);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, function);
    lua_rawseti(L, -2, 2);
    for (int a = 1; a <= arguments; ++a) {
        lua_pushvalue(L, a);
        lua_rawseti(L, -2, a + 2);
    }
    PushKeptCalls(L, true);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    if (ScriptStateData* data = DataOf(L))
        ++data->keptCalls;
    lua_pop(L, 2);
    return 0;
}

ScriptFunctionScope::ScriptFunctionScope(lua_State* L) : state_(L), data_(DataOf(L))
{
    if (data_)
        ++data_->runningFunctions;
}

ScriptFunctionScope::~ScriptFunctionScope()
{
    if (!ended_ && data_)
        --data_->runningFunctions;
}

void ScriptFunctionScope::End()
{
    if (ended_)
        return;
    ended_ = true;
    if (!data_) {
        RunKeptCalls(state_);
        return;
    }
    --data_->runningFunctions;
    if (data_->keptCalls > 0)
        RunKeptCalls(state_);
}
