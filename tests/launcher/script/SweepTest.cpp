// Every script function with arguments of every wrong kind, without a level:
// no crash and no sanitizer report, a Lua error only where the function has a
// strict argument, and never more results than the manifest gives.
#include "ScriptTestUtil.h"

#include <map>

namespace {

class Sweep : public ScriptTest {};

TEST_F(Sweep, EveryGlobalWithWrongArgumentsStaysWithinItsManifestRow)
{
    std::map<std::string, ManifestRow> last;
    for (const ManifestRow& row : LoadManifest())
        last[row.name] = row; // T2 rows follow T1 rows: the registered body's row wins
    ASSERT_EQ(last.size(), 309u);

    const char* argumentSets[] = {
        "", "nil", "StringToPointer('0')", "StringToPointer('0'), 'x', 1, 2, 3", "{}", "io.stdout", "0/0, 1e300",
    };
    for (const auto& [name, row] : last) {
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
}

} // namespace
