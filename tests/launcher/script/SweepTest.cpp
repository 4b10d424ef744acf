// Every script function with arguments of every wrong kind, without a level
// and on a demo level: no crash and no sanitizer report, a Lua error only
// where the function has a strict argument, and never more results than the
// manifest gives.
#include "PScriptLevelFunctions.h"
#include "ScriptTestUtil.h"
#include "WorldScriptTest.h"

#include <functional>
#include <map>
#include <memory>

namespace {

class Sweep : public ScriptTest {
  protected:
    // Calls every global with each set of wrong arguments; `before` runs
    // ahead of each function's calls.
    void SweepAll(const std::function<void(const std::string&)>& before = {})
    {
        std::map<std::string, ManifestRow> last;
        for (const ManifestRow& row : LoadManifest())
            last[row.name] = row; // T2 rows follow T1 rows: the registered body's row wins
        ASSERT_EQ(last.size(), 309u);
        for (const auto& [name, row] : last) {
            if (before)
                before(name);
            CallWithEverySet(name, row);
        }
    }

    void CallWithEverySet(const std::string& name, const ManifestRow& row)
    {
        static const char* const argumentSets[] = {
            "",   "nil",       "StringToPointer('0')", "StringToPointer('0'), 'x', 1, 2, 3",
            "{}", "io.stdout", "0/0, 1e300",
        };
        for (const char* arguments : argumentSets) {
            SCOPED_TRACE(name + "(" + arguments + ")");
            ASSERT_EQ(Run(std::string("return function() return ") + name + "(" + arguments + ") end"), "");
            const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
            if (status != 0) {
                EXPECT_TRUE(row.Strict()) << lua_tostring(L, -1);
            } else if (row.results >= 0) {
                EXPECT_LE(lua_gettop(L), row.results);
            }
            lua_settop(L, 0);
        }
    }
};

TEST_F(Sweep, EveryGlobalWithWrongArgumentsStaysWithinItsManifestRow)
{
    SweepAll();
}

class SweepOnALevel : public OnAWorld<Sweep> {};

TEST_F(SweepOnALevel, EveryGlobalWithWrongArgumentsStaysWithinItsManifestRow)
{
    // Each function meets the loaded demo level, started once StartLevel has
    // run; the level's life functions leave a fresh one behind them.
    const auto load = [this] {
        ScriptOwner(L)->DeleteLevels();
        ASSERT_EQ(Run("InitLevel('level1', false) LoadMissionInfo('mission1')"), "");
        ASSERT_NE(CurrentLevel(Context()), nullptr);
    };
    load();
    std::string previous;
    SweepAll([&](const std::string& name) {
        if (previous == "DeleteLevel" || previous == "InitLevel" || previous == "StopLevel")
            load();
        previous = name;
    });
}

} // namespace
