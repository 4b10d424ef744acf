#include "PScriptCoverage.h"

#include "PProcessState.h"
#include "PScriptFunctions.h"

#include <unordered_map>

namespace {

struct Counted {
    std::string name;
    lua_CFunction body;
    uint64_t calls = 0;
};
std::vector<Counted> g_counted;
// A record of the run, read by the report before the end.
const StateReset kCountedReset(StatePart::kScriptLog, [] { g_counted.clear(); });

int CountedCall(lua_State* L)
{
    const auto index = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    Counted& entry = g_counted[index];
    ++entry.calls;
    return entry.body(L);
}

} // namespace

void RegisterCountedFunctions(lua_State* L)
{
    g_counted.clear();
    std::unordered_map<std::string, size_t> byName;
    for (auto table : {ScriptTable1(), ScriptTable2(), ScriptTable3()})
        for (const ScriptFunctionTable& entry : table) {
            auto [it, fresh] = byName.emplace(entry.name, g_counted.size());
            if (fresh)
                g_counted.push_back({entry.name, entry.function, 0});
            else
                g_counted[it->second].body = entry.function;
        }
    for (size_t i = 0; i < g_counted.size(); ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushcclosure(L, CountedCall, 1);
        lua_setglobal(L, g_counted[i].name.c_str());
    }
}

std::vector<FunctionCalls> ScriptFunctionCalls()
{
    std::vector<FunctionCalls> out;
    out.reserve(g_counted.size());
    for (const Counted& c : g_counted)
        out.push_back({c.name, c.calls});
    return out;
}

std::string CoverageLines(const std::vector<FunctionCalls>& calls, bool names, size_t width)
{
    std::vector<const std::string*> never;
    for (const FunctionCalls& c : calls)
        if (c.calls == 0)
            never.push_back(&c.name);
    std::string out = "functions called: " + std::to_string(calls.size() - never.size()) + " of " +
                      std::to_string(calls.size()) + "\nnever called: ";
    if (never.empty())
        return out + "none\n";
    out += std::to_string(never.size());
    if (!names)
        return out + " (--never-called names them)\n";
    out += "\n";
    std::string line;
    for (const std::string* name : never) {
        if (!line.empty() && line.size() + 1 + name->size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + *name;
    }
    return out + line + "\n";
}
