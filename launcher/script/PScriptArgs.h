#pragma once
// How script functions read their arguments and give their results.
//
// Arguments are read by absolute position. An object handle is light userdata
// holding the object's handle number (CPObject::GetHandle); anything else
// (numbers, strings, tables, io files) reads as a nil handle, and so do a
// handle whose object was deleted and an object of another class than the
// function expects.
#include "PLauncherContext.h"
#include "PObject.h"
#include "PTruncate.h"

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <string>

class ScriptState;
struct ScriptStateData;

// The context the state was made with (ScriptState): every part a script
// function may touch comes from it.
LauncherContext& ScriptContext(lua_State* L);
// The same, or null for a state given no context.
LauncherContext* FindScriptContext(lua_State* L);
void SetScriptContext(lua_State* L, LauncherContext& context);
// The owner of the state, which holds what its scripts made (levels, loaded
// objects) until the state goes; null for a state nobody owns. Set after the
// context.
ScriptState* ScriptOwner(lua_State* L);
void SetScriptOwner(lua_State* L, ScriptState* owner);

inline int32_t ArgInt(lua_State* L, int index)
{
    return TruncateSaturated(lua_tonumber(L, index));
}

inline float ArgFloat(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// The text of a string or number argument; false (and `out` untouched) for
// anything else or a missing argument.
bool ArgString(lua_State* L, int index, std::string& out);

// A strict text argument: raises the Lua argument error unless it is a string
// or a number (which becomes its text in place).
inline std::string ArgStrictString(lua_State* L, int index)
{
    size_t length = 0;
    const char* s = luaL_checklstring(L, index, &length);
    return std::string(s, length);
}

// The handle number of a light userdata argument; 0 for anything else.
inline uint64_t ArgHandle(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA)
        return 0;
    return reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
}

// The live object a handle argument names; null otherwise.
inline CPObject* ArgObjectBase(lua_State* L, int index)
{
    return ObjectRegistry::Find(ScriptContext(L).objects, ArgHandle(L, index));
}

template <class T> T* ArgObject(lua_State* L, int index)
{
    CPObject* object = ArgObjectBase(L, index);
    return object ? dynamic_cast<T*>(object) : nullptr;
}

// Pushes the object's handle; a null object pushes the nil handle 0.
inline void PushObject(lua_State* L, const CPObject* object)
{
    const uintptr_t handle = object ? object->GetHandle() : 0;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(handle));
}

inline void PushString(lua_State* L, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
}

// Results "returned without pushing": the topmost n values of the function's
// own stack, never more than it holds.
inline int ReturnTop(lua_State* L, int n)
{
    const int top = lua_gettop(L);
    return n < top ? n : top;
}

// Our own C++ exceptions stop at the script function: the call has no results
// and the failure is logged. Lua's own errors are not std::exceptions and pass.
void LogScriptException(lua_State* L, const char* what);

// One script function at a time. Lua runs script code in the middle of a
// script function: a finalizer (__gc) at any allocation, such as a number
// argument turned into text or a string or table pushed. A script function
// called from there would change the game under the one still running: free
// the level whose object it holds, grow the list it walks, pop the command
// whose parameters it pushes. So a script function called while another one
// runs is not run then: the call and its arguments are kept, it gives its
// caller no results, and the kept calls run in the order they were made as
// soon as the running function is done (returned, or failed with a Lua
// error), before its results or its error reach the script. Outside a script
// function (in script code, in collectgarbage, while the state closes) every
// call runs at once. Each state keeps its own count: a state given no
// context reaches no game and runs every call at once.
bool ScriptFunctionRunning(lua_State* L);
// Keeps the call of `function` with the arguments on the stack; no results.
int PostponeScriptCall(lua_State* L, lua_CFunction function);

// The script function running now, from its start to its end; the calls it
// kept run when it ends.
class ScriptFunctionScope {
  public:
    explicit ScriptFunctionScope(lua_State* L);
    ~ScriptFunctionScope();
    ScriptFunctionScope(const ScriptFunctionScope&) = delete;
    ScriptFunctionScope& operator=(const ScriptFunctionScope&) = delete;
    // The function is done: the calls kept meanwhile run now. The function's
    // results (or the error on its way) stay on top of the stack.
    void End();

  private:
    lua_State* state_;
    ScriptStateData* data_;
    bool ended_ = false;
};

// Every script function the tables register runs through this wrapper.
template <lua_CFunction F> int Guarded(lua_State* L)
{
    if (ScriptFunctionRunning(L))
        return PostponeScriptCall(L, Guarded<F>);
    ScriptFunctionScope running(L);
    int results = 0;
    try {
        results = F(L);
    } catch (const std::exception& e) {
        LogScriptException(L, e.what());
        results = 0;
    } catch (...) { // a Lua error on its way to the script's protected call
        running.End();
        throw;
    }
    running.End();
    return results;
}
