#pragma once
// How script functions read their arguments and give their results.
//
// Arguments are read by absolute position. An object handle is light userdata
// holding the object's handle number (CPObject::GetHandle); anything else
// (numbers, strings, tables, io files) reads as a nil handle, and so do a
// handle whose object was deleted and an object of another class than the
// function expects.
#include "PObject.h"
#include "PTruncate.h"

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <string>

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
    return ObjectRegistry::Find(ArgHandle(L, index));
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
void LogScriptException(const char* what);

template <lua_CFunction F> int Guarded(lua_State* L)
{
    try {
        return F(L);
    } catch (const std::exception& e) {
        LogScriptException(e.what());
    }
    return 0;
}
