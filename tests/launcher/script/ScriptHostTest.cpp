/*
 * Tests the script host. Each script runs as a CPScriptObject task in the kernel: a coroutine on
 * the shared state that reads commands sent to its name or category and yields once per kernel
 * frame. The fixture's Start builds a task and adds it to the kernel. TearDown marks every task
 * dead and runs one more frame so the kernel lets go before the objects are destroyed. A separate
 * test covers the prefix the script log puts on its lines.
 */
#include "PKernel.h"
#include "PScriptHost.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"

#include <memory>

namespace {

class ScriptHost : public ScriptTest {
  protected:
    void TearDown() override
    {
        // Only marked dead while a kernel exists to drop them.
        for (auto& script : scripts)
            if (Context().kernel)
                script->SetDead();
        if (Context().kernel)
            Context().kernel->RunFrame(); // the kernel lets go of ended scripts
        // The objects are destroyed only after that frame, since the kernel keeps raw pointers to
        // them.
        scripts.clear();
        ScriptTest::TearDown();
    }
    CPScriptObject* Start(const std::string& name, const std::string& path,
                          std::vector<std::string> categories = {})
    {
        // The fixture owns each object; the kernel is only given its pointer.
        scripts.push_back(std::make_unique<CPScriptObject>(
            ProcessContext().objects, name, std::move(categories), path, Context().commands, L));
        // Adding must succeed, or the frames below would never run the script.
        EXPECT_TRUE(Context().kernel->AddTask(scripts.back().get()));
        return scripts.back().get();
    }
    std::vector<std::unique_ptr<CPScriptObject>> scripts;
};

TEST_F(ScriptHost, AScriptReadsItsOwnCommandsAndWaitsFrames)
{
    // Each frame the script drains its commands into log, appends '/', then yields; after three
    // frames it appends done and returns.
    WriteFile("data/scripts/menu.lua", R"(
        local me = ...
        log = ''
        for frame = 1, 3 do
            while SetNextCommand(me) do
                log = log .. GetCurrentCommand(me) .. '(' .. table.concat({GetCurrentParams(me)}, ',') .. ')'
            end
            log = log .. '/'
            coroutine.yield()
        end
        log = log .. 'done'
    )");
    // The path's separators and case differ from the written file, which is still found.
    CPScriptObject* menu = Start("gamemenu", "Data\\Scripts\\Menu.lua", {"interface"});
    ASSERT_TRUE(menu->HasCoroutine());

    // Commands sent before a frame are read during that frame.
    Context().commands->SendCommandByName("gamemenu", "set_money", "12.50");
    Context().kernel->RunFrame();
    EXPECT_EQ(Global("log"), "set_money(12.50)/");
    // A command sent to the category interface reaches the script like one sent to its name.
    Context().commands->SendCommandByCategory("interface", "mouse_move", "0.25,0.75");
    Context().commands->SendCommandByName("gamemenu", "change_money", "-1.00");
    Context().kernel->RunFrame();
    EXPECT_EQ(Global("log"), "set_money(12.50)/mouse_move(0.25,0.75)change_money(-1.00)/");
    // A frame with no commands adds only '/'.
    Context().kernel->RunFrame();
    EXPECT_EQ(Global("log"), "set_money(12.50)/mouse_move(0.25,0.75)change_money(-1.00)//");
    EXPECT_TRUE(menu->IsRunning());
    Context().kernel->RunFrame(); // returning ends the task
    EXPECT_EQ(Global("log"), "set_money(12.50)/mouse_move(0.25,0.75)change_money(-1.00)//done");
    EXPECT_FALSE(menu->IsRunning());
    EXPECT_FALSE(Context().kernel->Contains(menu));
    // An ended script receives nothing more.
    Context().commands->SendCommandByName("gamemenu", "late", "");
    // The ended task queues no command sent after it.
    EXPECT_EQ(menu->GetQueueSize(), 0u);
}

TEST_F(ScriptHost, AFailingScriptEndsAloneWithItsChunkAndLineLogged)
{
    WriteFile("data/scripts/bad.lua", "coroutine.yield()\nlocal x = nil\nreturn x.field\n");
    WriteFile("data/scripts/good.lua", "count = 0 while true do count = count + 1 coroutine.yield() end");
    // broken fails to compile and missing has no file, so neither gets a coroutine.
    WriteFile("data/scripts/broken.lua", "this is not lua");
    CPScriptObject* bad = Start("bad", "data\\scripts\\bad.lua");
    CPScriptObject* good = Start("good", "data\\scripts\\good.lua");
    CPScriptObject* broken = Start("broken", "data\\scripts\\broken.lua");
    CPScriptObject* missing = Start("missing", "data\\scripts\\missing.lua");
    EXPECT_FALSE(broken->HasCoroutine());
    EXPECT_FALSE(missing->HasCoroutine());
    // good counts one per frame, reaching 3 while the others are already stopped.
    for (int frame = 0; frame < 3; ++frame)
        Context().kernel->RunFrame();
    EXPECT_FALSE(bad->IsRunning());
    EXPECT_FALSE(broken->IsRunning());
    EXPECT_FALSE(missing->IsRunning());
    EXPECT_TRUE(good->IsRunning());
    EXPECT_EQ(Global("count"), "3");
    std::string log;
    for (const std::string& line : Context().scriptLog)
        log += line + "\n";
    // Each failure is logged with its chunk name and line.
    EXPECT_NE(log.find("data\\scripts\\bad.lua:3:"), std::string::npos) << log;
    EXPECT_NE(log.find("data\\scripts\\broken.lua:1:"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.lua"), std::string::npos) << log;
}

TEST_F(ScriptHost, StopScriptEndsItsOwnScriptAfterThatFrame)
{
    // StopScript is called in the second frame; the script yields, and no third frame runs it.
    WriteFile("a.lua", "local me = ... frames = 0 while true do frames = frames + 1 if frames == 2 then "
                       "StopScript(me) end coroutine.yield() end");
    CPScriptObject* a = Start("a", "a.lua");
    for (int frame = 0; frame < 4; ++frame)
        Context().kernel->RunFrame();
    EXPECT_EQ(Global("frames"), "2");
    EXPECT_FALSE(Context().kernel->Contains(a));
    EXPECT_FALSE(a->HasCoroutine());
}

TEST_F(ScriptHost, TheKernelDroppingAKilledScriptReleasesItsCoroutine)
{
    WriteFile("loop.lua", "while true do coroutine.yield() end");
    // The killer yields once, then kills every task on the second frame.
    WriteFile("killer.lua", "coroutine.yield() KillAllTasks()");
    CPScriptObject* loop = Start("loop", "loop.lua");
    Start("killer", "killer.lua");
    Context().kernel->RunFrame();
    EXPECT_TRUE(loop->HasCoroutine());
    Context().kernel->RunFrame(); // the killer runs after the loop: both dead
    EXPECT_TRUE(loop->IsDead());
    // The kernel removes the dead loop on the next frame and releases its coroutine.
    Context().kernel->RunFrame();
    EXPECT_FALSE(Context().kernel->Contains(loop));
    EXPECT_FALSE(loop->HasCoroutine());
    // Collecting afterwards must not touch anything the released coroutine held.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// A log line reaches standard error with one "script: " in front; a line that
// says already that it is of a script takes none. A state given no context
// writes the line there alone.
TEST(ScriptLogLine, TakesOnePrefix)
{
    // One target keeps lines in scriptLog; the bare state has no context to keep them.
    ScriptParts scripts;
    lua_State* bare = luaL_newstate();
    ASSERT_NE(bare, nullptr);
    ::testing::internal::CaptureStderr();
    ScriptLog(scripts, "could not write Actions.cfg: Is a directory");
    ScriptLog(scripts, "script data\\scripts\\bad.lua: stopped");
    // "scripted:" starts like "script" but still gets the prefix.
    ScriptLog(bare, "scripted: a word that only begins alike");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "script: could not write Actions.cfg: Is a directory\n"
              "script data\\scripts\\bad.lua: stopped\n"
              "script: scripted: a word that only begins alike\n");
    // Only the lines sent through ScriptParts are kept; the bare state's line goes to standard
    // error alone.
    EXPECT_EQ(scripts.scriptLog, (std::vector<std::string>{"could not write Actions.cfg: Is a directory",
                                                           "script data\\scripts\\bad.lua: stopped"}));
    lua_close(bare);
}

} // namespace
