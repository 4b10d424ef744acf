/*
 * Checks how the script functions reach Lua, through the three function tables, a manifest and a
 * script state. One test needs no state: it reads the manifest rows and finds each named function
 * at its stated place in its table. The Registration tests use the state L that ScriptTest
 * provides, through its Run, Text and Number helpers. They cover which body each global name
 * holds, which names share one body, which standard libraries are present, and how dofile,
 * loadfile, loadstring and load find and refuse chunks. The last test covers the limit the string
 * pattern functions put on pattern complexity.
 */
#include "PLauncherContext.h"
#include "PPackWriter.h"
#include "PScriptFunctions.h"
#include "ScriptTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

// Maps a manifest table name to its span. Any name other than "T1" or "T2" falls through to
// ScriptTable3, so the third table needs no name check.
std::span<const ScriptFunctionTable> Table(const std::string& name)
{
    return name == "T1" ? ScriptTable1() : name == "T2" ? ScriptTable2() : ScriptTable3();
}

TEST(ScriptManifest, TablesHoldTheManifestEntriesInOrder)
{
    const std::vector<ManifestRow> rows = LoadManifest();
    // 230 + 51 + 30 = 311, so there is one manifest row for each table slot.
    ASSERT_EQ(rows.size(), 311u);
    EXPECT_EQ(ScriptTable1().size(), 230u);
    EXPECT_EQ(ScriptTable2().size(), 51u);
    EXPECT_EQ(ScriptTable3().size(), 30u);
    std::set<std::string> names;
    for (const ManifestRow& row : rows) {
        const auto table = Table(row.table);
        // Positions are 1-based: a row with position 1 names table[0], and the upper bound is the
        // table's size.
        ASSERT_GE(row.position, 1);
        ASSERT_LE(static_cast<size_t>(row.position), table.size()) << row.name;
        EXPECT_EQ(table[static_cast<size_t>(row.position - 1)].name, row.name)
            << row.table << " " << row.position;
        names.insert(row.name);
    }
    // 311 rows but only 309 distinct names, so exactly two names are listed in two tables each.
    EXPECT_EQ(names.size(), 309u);
}

class Registration : public ScriptTest {};

TEST_F(Registration, EveryNameHoldsTheBodyOfTheLastTableThatListsIt)
{
    // Walking the tables in order and overwriting map entries gives each name the function of the
    // last table that lists it. The 311 entries collapse to 309 keys.
    std::map<std::string, lua_CFunction> last;
    for (const auto table : {ScriptTable1(), ScriptTable2(), ScriptTable3()})
        for (const ScriptFunctionTable& e : table)
            last[e.name] = e.function;
    ASSERT_EQ(last.size(), 309u);
    for (const auto& [name, function] : last) {
        lua_getglobal(L, name.c_str());
        // lua_iscfunction is checked first because lua_tocfunction gives NULL for a value that is
        // not a C function, and that would make the next comparison fail confusingly.
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        EXPECT_EQ(lua_tocfunction(L, -1), function) << name;
        lua_pop(L, 1);
    }
    // The two names of T1 that T2 lists again hold the T2 bodies.
    for (const char* name : {"SetCursor", "GetWindowPosition"}) {
        const auto in2 =
            std::find_if(ScriptTable2().begin(), ScriptTable2().end(),
                         [&](const ScriptFunctionTable& e) { return std::string(e.name) == name; });
        ASSERT_NE(in2, ScriptTable2().end());
        // The map loop above would pass even if registration order were reversed for these two, as
        // long as the state agreed; this pins the winner to T2 explicitly.
        EXPECT_EQ(last[name], in2->function);
    }
}

TEST_F(Registration, AliasesShareOneBody)
{
    auto body = [&](const char* name) {
        lua_getglobal(L, name);
        const lua_CFunction f = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        return f;
    };
    // Every name in a group is compared with the group's first name. The last group has four names
    // that must resolve to one body.
    const std::vector<std::vector<const char*>> groups = {
        {"DeactivateInterface", "DeactivateObject"},
        {"SetCurrentMission", "SetCurrentRace"},
        {"GetCurrentMission", "GetCurrentRace"},
        {"ClearTimer", "ClearGlobalTimer"},
        {"SetBrightness", "DumpAIInfo", "CreateArrow", "DrawArrow"},
    };
    for (const auto& group : groups)
        for (const char* name : group)
            EXPECT_EQ(body(name), body(group[0])) << name;
}

TEST_F(Registration, StateHasTheChosenLibrariesOnly)
{
    // dofile and loadfile are base-library globals, not libraries, but they are checked here along
    // with the opened libraries.
    for (const char* present : {"coroutine", "table", "string", "math", "io", "os", "dofile", "loadfile"}) {
        lua_getglobal(L, present);
        EXPECT_FALSE(lua_isnil(L, -1)) << present;
        lua_pop(L, 1);
    }
    // require belongs to the package library, so it is absent along with package itself.
    for (const char* absent : {"debug", "package", "require"}) {
        lua_getglobal(L, absent);
        EXPECT_TRUE(lua_isnil(L, -1)) << absent;
        lua_pop(L, 1);
    }
}

TEST_F(Registration, DofileAndLoadfileReadEnginePathsAndPacks)
{
    // The loose file is written lowercase with forward slashes, while the packed one is stored
    // under a backslashed, capitalised name. The lookups below use the other spelling, so names
    // match across case and separator.
    WriteFile("data/scripts/loose.lua", "return 'loose', ...");
    PackWriter pack;
    const std::string packed = "local a, b = 2, 3\nreturn a * b";
    ASSERT_TRUE(pack.Add("Data\\Scripts\\Packed.lua", std::vector<uint8_t>(packed.begin(), packed.end())));
    std::vector<uint8_t> archive;
    ASSERT_TRUE(pack.Build(archive));
    WriteFile("data.pak", std::string(archive.begin(), archive.end()));
    // The archive must be registered before the loads below, so packed names resolve through it;
    // the assertion takes 0 as success.
    ASSERT_EQ(PackRegistry::Register(ProcessContext().files, "data.pak"), 0);

    // Each "\\\\" in the C++ literal becomes "\\" in the Lua source, which Lua reads as one
    // backslash. The path reaching dofile is therefore Data\Scripts\Loose.lua.
    EXPECT_EQ(Text("dofile('Data\\\\Scripts\\\\Loose.lua')"), "loose");
    // The packed chunk sets a, b = 2, 3 and returns a * b, which is 6.
    EXPECT_EQ(Number("dofile('Data\\\\Scripts\\\\Packed.lua')"), 6.0);
    EXPECT_EQ(Number("loadfile('Data\\\\Scripts\\\\Packed.lua')()"), 6.0);
    // A missing file: loadfile gives nil and a message, dofile raises.
    ASSERT_EQ(Run("return loadfile('Data\\\\Scripts\\\\None.lua')"), "");
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isstring(L, 2));
    EXPECT_NE(Run("dofile('Data\\\\Scripts\\\\None.lua')"), "");
    // Errors name the chunk by its path and line.
    WriteFile("data/scripts/bad.lua", "\n\nerror('boom')");
    EXPECT_NE(Run("dofile('data/scripts/bad.lua')").find("data/scripts/bad.lua:3:"), std::string::npos);

    // Only paths inside the game folder: a file next to it is not read,
    // by a climbing, an absolute or a drive path, nor past a NUL.
    const std::filesystem::path outside = std::filesystem::path(root_).parent_path() /
                                          (std::filesystem::path(root_).filename().string() + "-outside.lua");
    std::ofstream(outside) << "return 'outside'";
    const std::string name = outside.filename().string();
    for (const std::string& path : {"..\\\\" + name, "../" + name, outside.string(), "C:\\\\" + name,
                                    "data\\\\scripts\\\\loose.lua\\0..\\\\" + name}) {
        ASSERT_EQ(Run("return loadfile('" + path + "')"), "") << path;
        EXPECT_TRUE(lua_isnil(L, 1)) << path;
        EXPECT_NE(std::string(lua_tostring(L, 2)).find("not a path inside the game folder"),
                  std::string::npos)
            << path;
        EXPECT_NE(Run("dofile('" + path + "')").find("not a path inside the game folder"), std::string::npos)
            << path;
    }
    std::filesystem::remove(outside);
}

TEST_F(Registration, PrecompiledChunksAreRefusedWhereverChunksAreLoaded)
{
    // string.dump turns a function into bytecode. The result is kept in the global "bytes" so
    // later chunks can reach it.
    ASSERT_EQ(Run("bytes = string.dump(function() return 'bytecode' end)"), "");
    lua_getglobal(L, "bytes");
    size_t length = 0;
    const char* dumped = lua_tolstring(L, -1, &length);
    ASSERT_NE(dumped, nullptr);
    WriteFile("data/scripts/dumped.lua", std::string(dumped, length));
    lua_pop(L, 1);

    // Each load gives nil and why; dofile raises it.
    const std::string pieces = "local d = bytes; return load(function() local x = d; d = nil; return x end";
    // Five loaders are tried: loadfile, loadstring with and without a chunk name, and load with a
    // reader, with and without a name.
    for (const std::string& load :
         {std::string("return loadfile('data\\\\scripts\\\\dumped.lua')"),
          std::string("return loadstring(bytes)"), std::string("return loadstring(bytes, 'named')"),
          pieces + ")", pieces + ", 'named')"}) {
        SCOPED_TRACE(load);
        ASSERT_EQ(Run(load), "");
        EXPECT_TRUE(lua_isnil(L, 1));
        ASSERT_TRUE(lua_isstring(L, 2));
        EXPECT_NE(std::string(lua_tostring(L, 2)).find("a precompiled chunk"), std::string::npos);
    }
    EXPECT_NE(Run("dofile('data\\\\scripts\\\\dumped.lua')").find("a precompiled chunk"), std::string::npos);

    // Text still loads, from a string and from pieces, empty ones first.
    EXPECT_EQ(Number("loadstring('return 6')()"), 6.0);
    // The reader's first piece is empty, yet the expected 7 shows loading goes on to the pieces
    // "return " and "7".
    EXPECT_EQ(Number("assert(load(coroutine.wrap(function() coroutine.yield('') coroutine.yield('return ') "
                     "coroutine.yield('7') end)))()"),
              7.0);
}

TEST_F(Registration, PatternsThatWouldNestTooDeepRaiseAScriptError)
{
    // Two million "a?" items, a pattern long enough that a matcher recursing once per item would
    // exhaust the C stack.
    const std::string many = "('a?'):rep(2000000)";
    for (const char* call : {"string.find(s, p)", "string.match(s, p)", "s:match(p)", "string.gmatch(s, p)()",
                             "string.gsub(s, p, 'x')"}) {
        SCOPED_TRACE(call);
        const std::string run = "local s = ('a'):rep(10) local p = ";
        // 200 quantifiers and captures match as Lua's own matcher does.
        EXPECT_EQ(Run(run + "('a?'):rep(198) .. '()' return " + call), "");
        EXPECT_NE(Run(run + "('a?'):rep(199) .. '()' return " + call).find("pattern too complex"),
                  std::string::npos);
    }
    // The pattern that overflowed the stack, inside pcall.
    EXPECT_NE(Text("select(2, pcall(string.find, 'x', " + many + "))").find("pattern too complex"),
              std::string::npos);
    // A plain search has no pattern.
    EXPECT_EQ(Number("string.find(('-'):rep(300), ('-'):rep(250), 1, true)"), 1.0);
    // gsub's second result is the replacement count. '%-' escapes the dash, and 'a-b-c' holds two.
    EXPECT_EQ(Number("select(2, string.gsub('a-b-c', '%-', '+'))"), 2.0);
}

} // namespace
