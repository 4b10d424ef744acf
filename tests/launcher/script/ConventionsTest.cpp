/*
 * Tests the conventions shared by the script-facing C functions by running Lua through the
 * ScriptTest fixture's Run and then reading the Lua stack or the process state. Run returns an
 * empty string when the code succeeded and the error text when it raised, so EXPECT_NE against ""
 * means the call raised. The tests cover how many results a call leaves, which arguments strict
 * text readers reject, how numbers are read and clamped to int32, what counts as an object handle,
 * how Guarded handles raises and C++ exceptions, and when ScriptFunctionScope reports a function
 * as running.
 */
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "ScriptTestUtil.h"

#include <cmath>
#include <limits>

namespace {

class Conventions : public ScriptTest {};

TEST_F(Conventions, ResultsReturnedWithoutPushingNeverReachBelowTheFrame)
{
    struct Case {
        const char* call;
        int results;
        const char* first; // text of the first result
    };
    // Each call is prefixed with return, so the stack after Run holds exactly what the function
    // left; a null first means the value at index 1 is nil, which EXPECT_STREQ matches against a
    // null pointer, and for zero results it is not checked.
    const Case cases[] = {
        {"CheckString(5)", 1, "5"}, // the number turned into its text in place
        {"CheckString('a', 'b')", 1, "b"},
        {"AddScore(7)", 1, "7"},
        {"AddScore()", 0, ""},
        {"GetAICount()", 0, ""},
        {"GetPosition(nil)", 1, nullptr}, // its own argument, nil
        {"GetPosition()", 0, ""},
        {"GetBBoxInfo(nil, 1, 2)", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(Run(std::string("return ") + c.call), "");
        ASSERT_EQ(lua_gettop(L), c.results);
        if (c.results) {
            EXPECT_STREQ(lua_tostring(L, 1), c.first);
        }
    }
    // The number is converted to a string on the stack itself, not merely read as text, so
    // lua_type reports a string.
    EXPECT_EQ(Run("return CheckString(5)"), "");
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
}

TEST_F(Conventions, StrictTextRaisesForAnythingButTextAndNumbers)
{
    // A table, a missing argument and nil all raise, while a string passes.
    EXPECT_NE(Run("CheckString({})"), "");
    EXPECT_NE(Run("CheckString()"), "");
    EXPECT_NE(Run("CheckString(nil)"), "");
    EXPECT_NE(Run("StringToPointer(true)"), "");
    EXPECT_EQ(Run("CheckString('x')"), "");
}

TEST_F(Conventions, NumbersReadTextAndTruncateSafely)
{
    struct Case {
        const char* argument;
        double expected;
    };
    // Numeric text is read, non-numbers, NaN and text with trailing characters give 0, fractions
    // truncate toward zero (-2.7 gives -2), and values outside int32, infinity included, clamp to
    // 2147483647 or -2147483648.
    const Case cases[] = {
        {"'12'", 12},        {"{}", 0},     {"nil", 0},           {"-2.7", -2},
        {"2.7", 2},          {"0/0", 0},    {"1e10", 2147483647}, {"-1e10", -2147483648.0},
        {"1/0", 2147483647}, {"'  7x'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(Number(std::string("ToInt(") + c.argument + ")"), c.expected);
    }
    // NaN gives 0, and -2147483648.5 truncates toward zero onto the int32 minimum itself.
    EXPECT_EQ(TruncateSaturated(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncateSaturated(-2147483648.5), std::numeric_limits<int32_t>::min());
}

TEST_F(Conventions, ANullHandleIsNotNilAndOnlyLightUserdataIsAHandle)
{
    // The null handle from StringToPointer('0') is a light userdata, so it is not nil and is
    // truthy in a Lua condition.
    ASSERT_EQ(Run("local h = StringToPointer('0') return h ~= nil, h and true or false, type(h)"), "");
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_STREQ(lua_tostring(L, 3), "userdata");

    // A full userdata (an io file) reads as a nil handle, never as an object.
    EXPECT_EQ(Run("AddRef(io.stdout) Release(io.stdout)"), "");
    EXPECT_EQ(Text("PointerToString(io.stdout)"), "0");
    // A plain number is not a handle either, so it also reads as the null handle.
    EXPECT_EQ(Text("PointerToString(12345)"), "0");
    // With no object behind the file handle, SetNextCommand returns a false value.
    ASSERT_EQ(Run("return SetNextCommand(io.stdout)"), "");
    EXPECT_FALSE(lua_toboolean(L, 1));
}

// A function of the kind the bodies are: something with a destructor lives on
// its frame when a strict reading raises.
int g_destroyed = 0;
struct Counted {
    ~Counted() { ++g_destroyed; }
};
int StrictAfterAnObject(lua_State* L)
{
    Counted counted;
    ArgStrictString(L, 1);
    return 0;
}

TEST_F(Conventions, AStrictArgumentErrorRunsTheDestructorsOfTheFunctionsFrame)
{
    // Both calls go through Guarded; the count rising once on the raising call shows the raise
    // unwound through Counted's destructor, and the passing call adds one more on the normal
    // return.
    lua_register(L, "StrictAfterAnObject", &Guarded<StrictAfterAnObject>);
    g_destroyed = 0;
    EXPECT_NE(Run("StrictAfterAnObject({})"), "");
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Run("StrictAfterAnObject('x')"), "");
    EXPECT_EQ(g_destroyed, 2);
}

int ThrowsOurOwn(lua_State* L)
{
    // The value is pushed before throwing so the test can see that it does not survive as a
    // result.
    lua_pushnumber(L, 1);
    throw std::runtime_error("out of luck");
}

TEST_F(Conventions, OurOwnExceptionsStopAtTheFunctionWithNoResults)
{
    lua_register(L, "ThrowsOurOwn", &Guarded<ThrowsOurOwn>);
    // Run reports no Lua error because Guarded catches the exception; the stack ends empty and the
    // exception's message is appended to the script log.
    ASSERT_EQ(Run("return ThrowsOurOwn()"), "");
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_FALSE(Context().scriptLog.empty());
    EXPECT_NE(Context().scriptLog.back().find("out of luck"), std::string::npos);
}

// A script function runs from its scope's start to its end, or to the
// scope's going when it was never ended, and each only once.
TEST_F(Conventions, AFunctionRunsUntilItsScopeEndsOrGoes)
{
    EXPECT_FALSE(ScriptFunctionRunning(L));
    {
        ScriptFunctionScope never(L);
        EXPECT_TRUE(ScriptFunctionRunning(L));
    }
    EXPECT_FALSE(ScriptFunctionRunning(L));
    {
        ScriptFunctionScope ended(L);
        ended.End();
        EXPECT_FALSE(ScriptFunctionRunning(L));
        // A second End on an already ended scope changes nothing, and a new scope opened
        // afterwards marks a function running again until the block closes.
        ended.End();
        EXPECT_FALSE(ScriptFunctionRunning(L));
        ScriptFunctionScope outer(L);
        EXPECT_TRUE(ScriptFunctionRunning(L));
    }
    EXPECT_FALSE(ScriptFunctionRunning(L));
}

TEST_F(Conventions, TheEmptyFunctionsTakeAnythingAndReturnNothing)
{
    for (const char* name : {"SetBrightness", "DumpAIInfo", "CreateArrow", "DrawArrow"}) {
        SCOPED_TRACE(name);
        // Brightness is read before each call to show that none of these, SetBrightness included,
        // changes it, even with a number as the first argument.
        const float before = ProcessContext().settings.Brightness;
        ASSERT_EQ(Run(std::string("return ") + name + "(0.1, 'x', {}, nil)"), "");
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(ProcessContext().settings.Brightness, before);
    }
}

} // namespace
