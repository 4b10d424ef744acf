// A finalizer that runs in the middle of a script function (at an allocation:
// a number argument turned into text, a string or a table pushed) and calls
// the game there: its calls wait until the function is done, so the function
// never sees the level, the bonus list or the command in hand change under
// it, and the calls still happen, in order, right after it.
#include "PGameData.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PScriptLevelFunctions.h"
#include "PScriptObject.h"
#include "WorldScriptTest.h"

#include <cstdio>
#include <map>
#include <memory>

namespace {

const char kFinalizerKey = 0;

// A finalizer at every point where Lua may collect: while armed, each cycle
// runs whole at every such point, and each finalizer leaves a fresh object
// with a finalizer as garbage for the next one before it calls the script's
// `gc_action`.
struct Firing {
    bool armed = false;
    int fired = 0;
    int budget = 0;
};

void MakeGarbage(lua_State* L)
{
    lua_newuserdata(L, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&kFinalizerKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

int Fire(lua_State* L)
{
    auto* firing = static_cast<Firing*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!firing->armed)
        return 0;
    ++firing->fired;
    if (firing->fired < firing->budget)
        MakeGarbage(L);
    lua_getglobal(L, "gc_action");
    lua_call(L, 0, 0);
    return 0;
}

class MidCallFinalizer : public WorldScriptTest {
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        if (HasFatalFailure())
            return;
        receiver = std::make_unique<ScriptObject>(ProcessContext().objects, "gc_receiver",
                                                  std::vector<std::string>{}, Context().commands);
        ASSERT_TRUE(Context().kernel->AddTask(receiver.get()));
        Keep("me", receiver.get());
        lua_pushlightuserdata(L, const_cast<char*>(&kFinalizerKey));
        lua_newtable(L);
        lua_pushlightuserdata(L, &firing);
        lua_pushcclosure(L, Fire, 1);
        lua_setfield(L, -2, "__gc");
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    void TearDown() override
    {
        firing.armed = false;
        OnAWorld<ScriptTest>::TearDown(); // the kernel lets go of the receiver first
        receiver.reset();
    }

    // A fresh small level (loaded for every function), started, with its
    // followed car as the global `car` and opponents.
    void LoadScene()
    {
        ScriptOwner(L)->DeleteLevels();
        ASSERT_EQ(Run("InitLevel('fx_names', false) LoadMissionInfo('mission1') StartLevel()"), "");
        ASSERT_NE(CurrentLevel(Context()), nullptr);
        car = CurrentLevel(Context())->GetFollowedCar();
        ASSERT_NE(car, nullptr);
        ASSERT_FALSE(CurrentLevel(Context())->GetOpponents().empty());
        Keep("car", car);
    }

    // The receiver running, with `params` of the command in hand and more
    // commands behind it; their names are too long to live inside a string.
    void FillQueue(const char* params = "a,b,c,d")
    {
        if (!receiver->IsRunning())
            receiver->Begin();
        ASSERT_EQ(Run(std::string(
                          "while SetNextCommand(me) do end "
                          "for i = 1, 4 do SendCommandByName('gc_receiver', 'a_long_command_name_' .. i, '") +
                      params + "') end SetNextCommand(me)"),
                  "");
    }

    // Calls the global `name` with the values of the expression list
    // `arguments`, with a finalizer running `action` at every point of the
    // call where Lua may collect. Its results as text, or "error: ...".
    // A fresh scene whose car reports to the receiver, sent a command while
    // finalizers run; the first of them runs `action` once. The call's
    // results.
    std::string CommandTheCarWithFinalizers(const std::string& action)
    {
        LoadScene();
        FillQueue("p");
        EXPECT_EQ(Run("while SetNextCommand(me) do end"), "");
        car->SetScriptObject(CPObjectRef(receiver.get()));
        return CallWithFinalizers("SendCommandByObject", "car, 5, 7",
                                  "if gc_done then return end gc_done = true " + action);
    }

    std::string CallWithFinalizers(const std::string& name, const std::string& arguments,
                                   const std::string& action)
    {
        if (const std::string e =
                Run("gc_done = nil gc_action = function() " + action + " end return " + arguments);
            !e.empty())
            return "error: " + e;
        const int count = lua_gettop(L);
        lua_getglobal(L, name.c_str());
        lua_insert(L, 1);
        const int pause = lua_gc(L, LUA_GCSETPAUSE, 0);
        const int stepMultiplier = lua_gc(L, LUA_GCSETSTEPMUL, 0);
        lua_gc(L, LUA_GCCOLLECT, 0); // from now on a whole cycle at every point
        firing = {true, 0, 400};
        MakeGarbage(L);
        const int status = lua_pcall(L, count, LUA_MULTRET, 0);
        firing.armed = false;
        lua_gc(L, LUA_GCSETPAUSE, pause);
        lua_gc(L, LUA_GCSETSTEPMUL, stepMultiplier);
        lua_gc(L, LUA_GCCOLLECT, 0);
        if (status != 0) {
            const char* m = lua_tostring(L, -1);
            lua_settop(L, 0);
            return std::string("error: ") + (m ? m : "?");
        }
        std::string out;
        for (int i = 1; i <= lua_gettop(L); ++i)
            out += (i > 1 ? " " : "") + Text(i);
        lua_settop(L, 0);
        return out;
    }

    // A value as text: numbers with %g, handles as "object" or "nil", tables
    // as their array part in braces.
    std::string Text(int index)
    {
        char number[32];
        switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            std::snprintf(number, sizeof number, "%g", lua_tonumber(L, index));
            return number;
        case LUA_TSTRING:
            return lua_tostring(L, index);
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TLIGHTUSERDATA:
            return ArgObjectBase(L, index) ? "object" : "nil";
        case LUA_TTABLE: {
            std::string out = "{";
            const int n = static_cast<int>(lua_objlen(L, index));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, index, i);
                out += (i > 1 ? " " : "") + Text(lua_gettop(L));
                lua_pop(L, 1);
            }
            return out + "}";
        }
        default:
            return lua_typename(L, lua_type(L, index));
        }
    }

    // Three records in the first level's table, and a closed lap that
    // CheckPlayerRecords(1) enters there.
    void FillRecords()
    {
        GameData& data = *Context().gameData;
        data.scoreTables[0] = {{"ann", 1, 2, 3}, {"bob", 4, 5, 6}, {"", 0, 0, 0}};
        data.roundsNumber = 2;
        data.currentRound = 2;
        data.roundTimes[0] = 70.0f;
    }

    // The command in hand after the next SetNextCommand, as "name(p1|p2)".
    std::string NextCommand()
    {
        const std::string e =
            Run("if not SetNextCommand(me) then return 'none' end "
                "return GetCurrentCommand(me) .. '(' .. table.concat({GetCurrentParams(me)}, '|') .. ')'");
        return e.empty() ? lua_tostring(L, 1) : e;
    }

    Firing firing;
    std::unique_ptr<ScriptObject> receiver;
    CPPlayer* car = nullptr;
};

// Each function that holds a level object, a list entry or the command in
// hand across an allocation, with the call from the finalizer that takes it
// away there.
TEST_F(MidCallFinalizer, WhatAFunctionHoldsStaysUntilItIsDone)
{
    struct Case {
        const char* function;
        const char* arguments;
        const char* action;
        const char* results;
    };
    const Case cases[] = {
        {"SendCommandByObject", "car, 5, 7", "DeleteLevel()", ""},
        {"GetChildObject", "car, 1", "DeleteLevel()", "nil"},
        {"SetAnimation", "car, 1, 1, 1, 0, car", "DeleteLevel()", ""},
        {"StartAnimation", "car, 1, 1, car", "DeleteLevel()", ""},
        {"GetAIDamage", "1", "DeleteLevel()", "0"},
        {"IsPlayerDead", "1", "DeleteLevel()", "false"},
        {"IsEnemySourceNear", "true, 1", "DeleteLevel()", "false"},
        {"GetBonusList", "", "AddBonus(car, 2)", "{{object 1} {object 1} {object 1}}"},
        {"GetCurrentCommand", "me", "SetNextCommand(me)", "a_long_command_name_1"},
        {"GetCurrentParams", "me", "SetNextCommand(me)", "a b c d"},
        {"GetRecords", "1", "CheckPlayerRecords(1)", "{{ann 01:02:03} {bob 04:05:06} { }}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + "(" + c.arguments + ") with " + c.action);
        LoadScene();
        FillQueue();
        ASSERT_EQ(Run("ClearBonuses() for i = 1, 3 do AddBonus(car, 1) end"), "");
        car->SetScriptObject(CPObjectRef(receiver.get()));
        FillRecords();
        EXPECT_EQ(CallWithFinalizers(c.function, c.arguments, c.action), c.results);
        EXPECT_GT(firing.fired, 0);
        EXPECT_LT(firing.fired, firing.budget);
    }
}

// The calls of the finalizer happen, in the order made, right after the
// function that was running, also when it fails.
TEST_F(MidCallFinalizer, TheFinalizersCallsRunInOrderRightAfterTheFunction)
{
    // The command reaches the car's script before the level goes.
    ASSERT_EQ(CommandTheCarWithFinalizers("SendCommandByName('gc_receiver', 'gc', 'first') DeleteLevel() "
                                          "SendCommandByName('gc_receiver', 'gc', 'second')"),
              "");
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
    EXPECT_EQ(NextCommand(), "5(7)");
    EXPECT_EQ(NextCommand(), "gc(first)");
    EXPECT_EQ(NextCommand().rfind("delete_object(", 0), 0u); // the car went, as its level
    EXPECT_EQ(NextCommand(), "gc(second)");

    // A strict argument that fails after the finalizer ran: its calls
    // still run, before the error reaches the script.
    LoadScene();
    ASSERT_EQ(Run("ClearBonuses()"), "");
    const std::string failed =
        CallWithFinalizers("GetChildObject", "car, {}",
                           "if gc_done then return end gc_done = true AddBonus(car, 3) DeleteLevel()");
    EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
    ASSERT_EQ(Run("local list = GetBonusList() return #list, list[1][2]"), "");
    EXPECT_EQ(StackNumbers(L), (std::vector<double>{1, 3}));

    // A kept call that fails is told, and the calls after it still run.
    LoadScene();
    Context().scriptLog.clear();
    ASSERT_EQ(CallWithFinalizers("GetChildObject", "car, 1",
                                 "if gc_done then return end gc_done = true "
                                 "SendCommandByName({}) SendCommandByName('gc_receiver', 'gc', 'third')"),
              "nil");
    ASSERT_EQ(Context().scriptLog.size(), 1u);
    EXPECT_EQ(Context().scriptLog[0].rfind("kept script call failed: ", 0), 0u) << Context().scriptLog[0];
    EXPECT_EQ(NextCommand(), "gc(third)");

    // One with more arguments than a function may hold on its stack is
    // dropped and told; one that fits runs; the calls after either still
    // run. A function holds 8000 slots: here GetChildObject's 2 arguments
    // and result, the table of kept calls, the call's entry, and the call
    // with its function and arguments.
    for (const int count : {7993, 7994}) {
        SCOPED_TRACE(count);
        const bool fits = count == 7993;
        LoadScene();
        Context().scriptLog.clear();
        ASSERT_EQ(Run("while SetNextCommand(me) do end"), "");
        ASSERT_EQ(CallWithFinalizers("GetChildObject", "car, 1",
                                     "if gc_done then return end gc_done = true "
                                     "local many = {'gc_receiver', 'gc', 'many'} for i = 4, " +
                                         std::to_string(count) +
                                         " do many[i] = i end SendCommandByName(unpack(many)) "
                                         "SendCommandByName('gc_receiver', 'gc', 'after')"),
                  "nil");
        EXPECT_EQ(Context().scriptLog,
                  fits ? std::vector<std::string>{}
                       : std::vector<std::string>{"kept script call dropped: too many arguments"});
        EXPECT_EQ(NextCommand(), fits ? "gc(many)" : "gc(after)");
        EXPECT_EQ(NextCommand(), fits ? "gc(after)" : "none");
    }

    // A call the finalizer makes outside any function runs at once, and
    // gives its results.
    LoadScene();
    ASSERT_EQ(Run("ClearBonuses() seen = nil "
                  "local p = newproxy(true) getmetatable(p).__gc = function() AddBonus(car, 4) "
                  "seen = GetBonusesCount() end p = nil collectgarbage('collect') return seen"),
              "");
    EXPECT_EQ(StackNumbers(L), std::vector<double>{1});

    // So do the calls of the finalizers that run as the state closes.
    ASSERT_EQ(Run("while SetNextCommand(me) do end "
                  "for i = 1, 8 do local p = newproxy(true) getmetatable(p).__gc = function() "
                  "SendCommandByName('gc_receiver', 'closing', tostring(GetBonusesCount())) AddBonus(car, i) "
                  "end keep = keep or {} keep[i] = p end"),
              "");
    scripts_.reset();
    L = nullptr;
    std::string closing;
    while (receiver->SetNextCommand())
        closing += receiver->GetCurrentCommand()->params.at(0) + " ";
    EXPECT_EQ(closing, "1 2 3 4 5 6 7 8 ");
}

// A single kept call runs right after the function too.
TEST_F(MidCallFinalizer, ASingleKeptCallRunsRightAfterTheFunction)
{
    ASSERT_EQ(CommandTheCarWithFinalizers("SendCommandByName('gc_receiver', 'gc', 'only')"), "");
    EXPECT_EQ(NextCommand(), "5(7)");
    EXPECT_EQ(NextCommand(), "gc(only)");
    EXPECT_EQ(NextCommand(), "none");
}

// Every registered function, with arguments of each kind, meets a finalizer
// at every point where Lua may collect that adds a bonus, pops the command
// in hand, enters a record and deletes the level.
TEST_F(MidCallFinalizer, EveryFunctionMeetsAFinalizerAtEveryCollectingPoint)
{
    std::map<std::string, ManifestRow> last;
    for (const ManifestRow& row : LoadManifest())
        last[row.name] = row;
    ASSERT_EQ(last.size(), 309u);
    int fired = 0;
    for (const auto& [name, row] : last) {
        LoadScene();
        // The receiver as the object first, with the level kept; then the
        // car, with the level deleted.
        for (const char* object : {"me", "car"}) {
            FillQueue();
            FillRecords();
            ASSERT_EQ(Run("ClearBonuses() AddBonus(car, 1)"), "");
            std::string arguments;
            for (const std::string& kind : row.arguments) {
                if (!arguments.empty())
                    arguments += ", ";
                // Texts as numbers: turning one into text allocates.
                arguments += kind == "o" ? object : kind[0] == 'b' ? "true" : "1";
            }
            const std::string action =
                std::string("AddBonus(car, 1) SetNextCommand(me) CheckPlayerRecords(1)") +
                (object[0] == 'c' ? " DeleteLevel()" : "");
            const std::string results = CallWithFinalizers(name, arguments, action);
            SCOPED_TRACE(name + "(" + arguments + ") with " + action);
            EXPECT_EQ(results.rfind("error: ", 0), std::string::npos) << results;
            EXPECT_LT(firing.fired, firing.budget);
            fired += firing.fired;
        }
    }
    EXPECT_GT(fired, 2 * 309);
}

} // namespace
