/*
 * Tests the script functions that act on objects, using a ScriptObject named "main" in the
 * category "level" that the fixture adds to the kernel as a task and exposes to Lua as the global
 * "me". Run executes a chunk and returns an error text, which is empty on success, and leaves the
 * chunk's results on the stack. Next chains SetNextCommand, GetCurrentCommand and GetCurrentParams
 * in one chunk, so each call takes one command off the receiver's queue. The cases cover queue
 * order and quoting, commands lost to a stopped receiver, SplitString, handle text round trips,
 * references, frame time and KillAllTasks.
 */
#include "PCommand.h"
#include "PHandle.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "ScriptTestUtil.h"

#include <memory>

namespace {

class ObjectFunctions : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The name "main" and the category "level" are both chosen so that
        // SendCommandByName('main', ...) and SendCommandByCategory('level', ...) reach this one
        // receiver.
        receiver = std::make_unique<ScriptObject>(ProcessContext().objects, "main",
                                                  std::vector<std::string>{"level"}, Context().commands);
        // ASSERT ends SetUp at once if the kernel refuses the task, before the global "me" is set.
        ASSERT_TRUE(Context().kernel->AddTask(receiver.get()));
        PushObject(L, receiver.get());
        lua_setglobal(L, "me");
    }
    void TearDown() override
    {
        ScriptTest::TearDown(); // the kernel lets go of the receiver first
        receiver.reset();
    }
    // The command in hand after SetNextCommand, with its parameters, as
    // "name(p1|p2)"; "false" when SetNextCommand gives false.
    std::string Next()
    {
        const std::string error =
            Run("if not SetNextCommand(me) then return 'false' end "
                "return GetCurrentCommand(me) .. '(' .. table.concat({GetCurrentParams(me)}, '|') .. ')'");
        // On success the single result of the chunk sits at stack index 1. A nonempty error text
        // is returned as is, so a failing chunk shows up in the test's comparison instead of being
        // read as a result.
        return error.empty() ? lua_tostring(L, 1) : error;
    }
    std::unique_ptr<ScriptObject> receiver;
};

TEST_F(ObjectFunctions, CommandsArriveOldestFirstWithQuotedParameters)
{
    EXPECT_EQ(Next(), "false"); // an empty queue leaves a later command alone
    // '1,"2,3",4' shows that a quoted field keeps its comma as one parameter, and 'a,,b' shows
    // that an empty middle parameter is kept.
    ASSERT_EQ(Run("SendCommandByName('main', 'first', '1,\"2,3\",4') "
                  "SendCommandByCategory('level', 'second', '') "
                  "SendCommandByName('main', 'third', 'a,,b')"),
              "");
    EXPECT_EQ(Next(), "first(1|2,3|4)");
    ASSERT_EQ(Run("SendCommandByName('main', 'late', 'x')"), ""); // sent while reading: reached in this run
    EXPECT_EQ(Next(), "second()");
    EXPECT_EQ(Next(), "third(a||b)");
    EXPECT_EQ(Next(), "late(x)");
    EXPECT_EQ(Next(), "false");
    // After the last command is read, nothing is left in hand on the C++ side either, and the
    // queue is empty.
    EXPECT_EQ(receiver->GetCurrentCommand(), nullptr);
    EXPECT_EQ(receiver->GetQueueSize(), 0u);
    // No command in hand: no name and no parameters.
    ASSERT_EQ(Run("return GetCurrentCommand(me)"), "");
    // A stack height of 0 means the function pushed no value at all, not even nil.
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(Run("return GetCurrentParams(me)"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectFunctions, AStoppedReceiverAndUnknownTargetsGetNothing)
{
    ASSERT_EQ(Run("StopScript(me)"), "");
    EXPECT_TRUE(receiver->IsDead());
    receiver->End();
    // Neither a stopped receiver nor an unknown name or category makes the send fail.
    ASSERT_EQ(Run("SendCommandByName('main', 'lost', '') SendCommandByCategory('level', 'lost', '') "
                  "SendCommandByName('nobody', 'x', '') SendCommandByCategory('none', 'x', '')"),
              "");
    EXPECT_EQ(receiver->GetQueueSize(), 0u);
    // Restarting the receiver after End does not bring back the commands sent while it was
    // stopped.
    ASSERT_TRUE(receiver->Begin());
    EXPECT_EQ(Next(), "false"); // lost, not delayed
}

TEST_F(ObjectFunctions, SplitStringMatchesTheDelimiterAsAWholeText)
{
    struct Case {
        const char* text;
        const char* delimiter;
        const char* pieces; // joined with "|", each in brackets
    };
    // From these rows: a trailing delimiter adds no empty last piece, but an inner empty piece
    // stays. A two-character delimiter matches only as a whole, so "a:b:c" stays one piece. Spaces
    // around a piece are trimmed. An empty delimiter returns the whole text. Empty text returns no
    // pieces.
    const Case cases[] = {
        {"a;;b", ";", "[a][][b]"},
        {"a;", ";", "[a]"},
        {"", ";", ""},
        {"x::y", "::", "[x][y]"},
        {"a:b:c", "::", "[a:b:c]"},
        {"a:", "::", "[a:]"},
        {"1,\"2,3\",4", ",", "[1][2,3][4]"},
        {" a , b ", ",", "[a][b]"},
        {"abc", "", "[abc]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + c.delimiter);
        lua_pushstring(L, c.text);
        lua_setglobal(L, "t");
        lua_pushstring(L, c.delimiter);
        lua_setglobal(L, "d");
        // The wrapper puts brackets around each returned piece so that an empty piece shows up as
        // "[]" rather than vanishing in the join.
        EXPECT_EQ(
            Text("(function(...) local s = '' for _, p in ipairs({...}) do s = s .. '[' .. p .. ']' end "
                 "return s end)(SplitString(t, d))"),
            c.pieces);
    }
}

TEST_F(ObjectFunctions, AThousandPiecesArePushedWithoutOverrunningTheStack)
{
    std::string text;
    // The text ends with "999," so it has exactly 1000 pieces. The trailing comma adds none, which
    // is why select(1000, ...) is 999.
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + ",";
    lua_pushstring(L, text.c_str());
    lua_setglobal(L, "t");
    EXPECT_EQ(Number("select('#', SplitString(t, ','))"), 1000);
    EXPECT_EQ(Number("select(1000, SplitString(t, ','))"), 999);
    // The same 1000 values are sent from C++ as command parameters, so GetCurrentParams must also
    // push 1000 values.
    Context().commands->SendCommandByName("main", "many", text);
    EXPECT_EQ(Number("(SetNextCommand(me) and select('#', GetCurrentParams(me)))"), 1000);
}

TEST_F(ObjectFunctions, HandlesRoundTripAsDecimalText)
{
    EXPECT_EQ(Text("PointerToString(me)"), std::to_string(receiver->GetHandle()));
    EXPECT_EQ(Text("PointerToString(nil)"), "0");
    // Both results stay on the stack, at indices 1 and 2. 'junk' converts to the same value as
    // '0'.
    ASSERT_EQ(Run("return StringToPointer('0') == StringToPointer('junk'), "
                  "StringToPointer(PointerToString(me)) == me"),
              "");
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    // Through a command parameter, as engine code names objects to scripts.
    ASSERT_EQ(Run("SendCommandByName('main', 'who', PointerToString(me))"), "");
    // The extra parentheses keep only the first parameter, which is the handle text.
    ASSERT_EQ(Run("SetNextCommand(me) return StringToPointer((GetCurrentParams(me))) == me"), "");
    EXPECT_TRUE(lua_toboolean(L, 1));
}

// A script that reads handle texts as numbers still tells objects apart: the
// handles stay within what a script number holds exactly.
TEST_F(ObjectFunctions, HandleTextsStayApartAsScriptNumbers)
{
    // This object is only given a handle and is never added to the kernel.
    const ScriptObject other(ProcessContext().objects, "other", {}, Context().commands);
    PushObject(L, &other);
    lua_setglobal(L, "other");
    // 2^53 bounds the integers a Lua double holds exactly, so handles below it convert to distinct
    // numbers.
    ASSERT_EQ(Run("return tonumber(PointerToString(me)) ~= tonumber(PointerToString(other)), "
                  "tonumber(PointerToString(other)) < 2^53"),
              "");
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
}

TEST_F(ObjectFunctions, ReferencesFrameTimeAndTasks)
{
    // The count is taken first because SetUp may already have added references.
    const int32_t before = receiver->AddRefsSinceRelease();
    ASSERT_EQ(Run("AddRef(me) AddRef(me)"), "");
    EXPECT_EQ(receiver->AddRefsSinceRelease(), before + 2);
    ASSERT_EQ(Run("Release(me)"), "");
    EXPECT_EQ(receiver->AddRefsSinceRelease(), 0); // a Release cancels every AddRef; nothing is deleted
    ASSERT_EQ(Run("return DumpObjects(me)"), "");
    EXPECT_EQ(lua_gettop(L), 0) << "DumpObjects answers nothing";
    EXPECT_EQ(receiver->AddRefsSinceRelease(), 0);
    EXPECT_FALSE(receiver->IsDead());

    // 0.25 is exact in both float and double, so the exact comparison holds.
    ProcessContext().clocks.frameTime = 0.25f;
    EXPECT_EQ(Number("GetDeltaTime()"), 0.25);

    // The receiver is a kernel task, so KillAllTasks marks it dead.
    ASSERT_EQ(Run("KillAllTasks()"), "");
    EXPECT_TRUE(receiver->IsDead());
}

} // namespace
