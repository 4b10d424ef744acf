/*
 * Counts how often each registered script function is called by putting a counting closure in its
 * place. Register builds one entry per distinct name from the three tables and binds each global
 * to CountedCall, which finds its entry through an upvalue. Calls reads the counts out, and
 * CoverageLines turns them into the report's lines.
 */
#include "PScriptCoverage.h"

#include "PScriptFunctions.h"

#include <unordered_map>

int ScriptCoverage::CountedCall(lua_State* L)
{
    // The upvalue holds the address of this function's Counted entry, set by Register; the call's
    // arguments go to the body unchanged, and its results are the body's.
    auto* entry = static_cast<Counted*>(lua_touserdata(L, lua_upvalueindex(1)));
    ++entry->calls;
    return entry->body(L);
}

void ScriptCoverage::Register(lua_State* L)
{
    std::unordered_map<std::string, size_t> byName;
    for (auto table : {ScriptTable1(), ScriptTable2(), ScriptTable3()})
        for (const ScriptFunctionTable& entry : table) {
            // A name already seen keeps its first position but takes the later table's body.
            auto [it, fresh] = byName.emplace(entry.name, counted_.size());
            if (fresh)
                counted_.push_back({entry.name, entry.function, 0});
            else
                counted_[it->second].body = entry.function;
        }
    // The list is whole: its entries stay where they are from here on.
    for (Counted& entry : counted_) {
        lua_pushlightuserdata(L, &entry);
        lua_pushcclosure(L, CountedCall, 1);
        lua_setglobal(L, entry.name.c_str());
    }
}

std::vector<FunctionCalls> ScriptCoverage::Calls() const
{
    std::vector<FunctionCalls> out;
    out.reserve(counted_.size());
    for (const Counted& c : counted_)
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
        // A name goes on a new line when adding a space and it would pass `width`; the first name
        // always goes on the current line, even when longer than `width`.
        if (!line.empty() && line.size() + 1 + name->size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + *name;
    }
    return out + line + "\n";
}
