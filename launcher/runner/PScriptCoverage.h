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

// The report's two lines of coverage: "functions called: N of M", then
// "never called: none", or the count of those never called; with `names`,
// followed by their names in lines of their own (indented, at most `width`
// characters).
std::string CoverageLines(const std::vector<FunctionCalls>& calls, bool names, size_t width = 100);
