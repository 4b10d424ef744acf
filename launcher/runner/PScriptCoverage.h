#pragma once
// Counts the calls of every script function: each entry of the three tables
// is registered again (in the same order, so a name in two tables keeps the
// later body) as a closure that counts the call, then runs the body.
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

void RegisterCountedFunctions(lua_State* L);

struct FunctionCalls {
    std::string name;
    uint64_t calls = 0;
};
// Every global name once, in the order of first registration, with its calls
// since the last registration.
std::vector<FunctionCalls> ScriptFunctionCalls();
