#pragma once
// Counts the calls of every script function of one Lua state.
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct FunctionCalls {
    std::string name;
    uint64_t calls = 0;
    bool operator==(const FunctionCalls&) const = default;
};

class ScriptCoverage {
  public:
    ScriptCoverage() = default;
    ScriptCoverage(const ScriptCoverage&) = delete;
    ScriptCoverage& operator=(const ScriptCoverage&) = delete;

    // Registers each entry of the three tables again in L (in the same order,
    // so a name in two tables keeps the later body) as a closure that counts
    // the call here, then runs the body. Once per coverage, which outlives
    // L's state.
    void Register(lua_State* L);
    // Every global name once, in the order of first registration, with its
    // calls.
    std::vector<FunctionCalls> Calls() const;

  private:
    struct Counted {
        std::string name;
        lua_CFunction body;
        uint64_t calls = 0;
    };
    static int CountedCall(lua_State* L);

    std::vector<Counted> counted_;
};

// The report's two lines of coverage: "functions called: N of M", then
// "never called: none", or the count of those never called; with `names`,
// followed by their names in lines of their own (indented, at most `width`
// characters).
std::string CoverageLines(const std::vector<FunctionCalls>& calls, bool names, size_t width = 100);
