// The report's lines of script coverage: the names never called on lines
// of their own, each as long as the width allows and no longer.
#include "PRunReport.h"
#include "PScriptCoverage.h"

#include <gtest/gtest.h>

#include <lua.hpp>

TEST(CoverageLines, NamesNeverCalledFillLinesUpToTheWidth)
{
    struct Case {
        std::vector<FunctionCalls> calls;
        const char* lines;
    };
    const Case cases[] = {
        {{{"a", 1}, {"b", 2}}, "functions called: 2 of 2\nnever called: none\n"},
        {{}, "functions called: 0 of 0\nnever called: none\n"},
        // Two spaces, 8, one, 9: exactly the width of 20.
        {{{"abcdefgh", 0}, {"used", 3}, {"ijklmnopq", 0}},
         "functions called: 1 of 3\nnever called: 2\n  abcdefgh ijklmnopq\n"},
        // One more character goes to the next line.
        {{{"abcdefgh", 0}, {"ijklmnopqr", 0}, {"s", 0}},
         "functions called: 0 of 3\nnever called: 3\n  abcdefgh\n  ijklmnopqr s\n"},
        // A name longer than a line stands alone.
        {{{"a", 0}, {"abcdefghijklmnopqrstuvwxyz", 0}, {"b", 0}},
         "functions called: 0 of 3\nnever called: 3\n  a\n  abcdefghijklmnopqrstuvwxyz\n  b\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoverageLines(c.calls, true, 20), c.lines);
}

// Without being asked for the names, the report only counts them.
TEST(CoverageLines, TheNamesNeverCalledOnlyWhenAsked)
{
    EXPECT_EQ(CoverageLines({{"a", 0}, {"b", 1}, {"c", 0}}, false),
              "functions called: 1 of 3\nnever called: 2 (--never-called names them)\n");
    EXPECT_EQ(CoverageLines({{"a", 1}}, false), "functions called: 1 of 1\nnever called: none\n");
}

// The files looked for and not found: none, their count, and with the
// option their paths, one a line.
TEST(MissingFileLines, CountedAndNamedWhenAsked)
{
    EXPECT_EQ(MissingFileLines({}, false), "missing files: 0\n");
    EXPECT_EQ(MissingFileLines({}, true), "missing files: 0\n");
    EXPECT_EQ(MissingFileLines({"Data\\a.tga"}, false), "missing files: 1 (--missing-files names them)\n");
    EXPECT_EQ(MissingFileLines({"Data\\a.tga", "Data\\b.fx"}, true),
              "missing files: 2\n  Data\\a.tga\n  Data\\b.fx\n");
}

// A line said again is said once, where it first came, with its count.
TEST(SayOnce, ARepeatedLineOnceWithItsCount)
{
    EXPECT_EQ(SayOnce({}), "");
    EXPECT_EQ(SayOnce({"a"}), "a\n");
    EXPECT_EQ(SayOnce({"a", "b", "a", "a", "c", "b"}), "a (3 times)\nb (2 times)\nc\n");
}

// Each state's calls are counted by the coverage that registered its
// functions, and by no other.
TEST(ScriptCoverage, EachStateCountsItsOwnCalls)
{
    ScriptCoverage first, second;
    lua_State* a = luaL_newstate();
    lua_State* b = luaL_newstate();
    ASSERT_TRUE(a && b);
    first.Register(a);
    second.Register(b);
    ASSERT_EQ(luaL_dostring(a, "SaveLog() SaveLog()"), 0) << lua_tostring(a, -1);
    ASSERT_EQ(luaL_dostring(b, "SaveLog()"), 0) << lua_tostring(b, -1);
    const auto calls = [](const ScriptCoverage& coverage) {
        for (const FunctionCalls& f : coverage.Calls())
            if (f.name == "SaveLog")
                return f.calls;
        return uint64_t{0};
    };
    EXPECT_EQ(calls(first), 2u);
    EXPECT_EQ(calls(second), 1u);
    EXPECT_EQ(first.Calls().size(), second.Calls().size());
    lua_close(a);
    lua_close(b);
}
