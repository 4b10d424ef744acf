/*
 * Tests the command dispatcher and the queues of the script objects it feeds. A dispatcher takes a
 * command with a comma-separated parameter text and hands it to script objects filed under a name
 * or a category. Each running target queues it as a ScriptObjectCommand with the text already
 * split, and a reader pulls commands one at a time with SetNextCommand and GetCurrentCommand. The
 * later tests check that objects and dispatchers forget each other in either order of destruction,
 * and that the context's core services stay null until ProvideCore makes them.
 */
#include "PCommand.h"
#include "PGlobals.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PScriptObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace {
using Params = std::vector<std::string>;

// Copies each command as it comes, because GetCurrentCommand only names the command in hand and
// the next SetNextCommand moves past it; returns them oldest first and leaves the queue empty.
std::vector<ScriptObjectCommand> Drain(ScriptObject& s)
{
    std::vector<ScriptObjectCommand> out;
    while (s.SetNextCommand())
        out.push_back(*s.GetCurrentCommand());
    return out;
}

// A fresh dispatcher for each test; script objects declared in a test body are destroyed before
// this member, so they unfile themselves from a dispatcher that still exists.
struct Dispatch : ::testing::Test {
    CPCommandDispatcher d;
};
} // namespace

TEST(CommandParams, SplitWithQuotes)
{
    struct Case {
        const char* text;
        Params params;
    };
    // Quotes keep a comma inside one parameter and are dropped from it. An empty text gives no
    // parameters at all, yet an empty field between two commas gives an empty one. Spaces around a
    // field are trimmed, and a long run of digits stays one text, unconverted.
    const Case cases[] = {
        {"1.50,\"a,b\",x", {"1.50", "a,b", "x"}},
        {"", {}},
        {"a,,b", {"a", "", "b"}},
        {" 0.25 , 0.75 ", {"0.25", "0.75"}},
        {"140724908873336", {"140724908873336"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandParams(c.text), c.params) << c.text;
}

// main is filed both by name and under "level", so its queue shows name and category sends
// interleaved in the order they were sent. Sends to an unknown name or category reach no one and
// fail nothing.
TEST_F(Dispatch, ReachesRunningTargetsOnlyInOrderSent)
{
    auto main = std::make_unique<ScriptObject>(ProcessContext().objects, "main",
                                               std::vector<std::string>{"level"}, &d);
    auto stopped = std::make_unique<ScriptObject>(ProcessContext().objects, "stopped",
                                                  std::vector<std::string>{"level"}, &d);
    auto other = std::make_unique<ScriptObject>(ProcessContext().objects, "other",
                                                std::vector<std::string>{"level", "interface"}, &d);
    // stopped is never begun here, so it is filed but not running when the commands go out.
    main->Begin();
    other->Begin();

    d.SendCommandByName("main", "show_message", "hello");
    d.SendCommandByName("nobody", "x", "");
    d.SendCommandByName("stopped", "lost", "");
    d.SendCommandByCategory("level", "enemy_death", "12");
    d.SendCommandByCategory("unknown", "x", "");
    d.SendCommandByName("main", "set_money", "1.50,\"a,b\",x");

    EXPECT_EQ(Drain(*main), (std::vector<ScriptObjectCommand>{{"show_message", {"hello"}},
                                                              {"enemy_death", {"12"}},
                                                              {"set_money", {"1.50", "a,b", "x"}}}));
    EXPECT_EQ(Drain(*other), (std::vector<ScriptObjectCommand>{{"enemy_death", {"12"}}}));
    EXPECT_EQ(stopped->GetQueueSize(), 0u) << "a stopped target gets nothing, not even later";
    // Beginning it afterwards brings nothing back: the commands sent while it was stopped were
    // dropped, not held.
    stopped->Begin();
    EXPECT_FALSE(stopped->SetNextCommand());
}

// After two AddRefs, the send by object leaves AddRefsSinceRelease at 0, so the send ends with a
// release. A send through an empty reference queues nothing, which the last SetNextCommand shows.
TEST_F(Dispatch, ByObjectReleasesItsReferenceOnce)
{
    ScriptObject s(ProcessContext().objects, "s", {}, &d);
    s.Begin();
    s.AddRef();
    s.AddRef();
    d.SendCommandByObject(CPObjectRef(&s), "damage", "2.50");
    EXPECT_EQ(s.AddRefsSinceRelease(), 0);
    d.SendCommandByObject(CPObjectRef(), "damage", "1");
    ASSERT_TRUE(s.SetNextCommand());
    EXPECT_EQ(s.GetCurrentCommand()->params, Params{"2.50"});
    EXPECT_FALSE(s.SetNextCommand());
}

// SetNextCommand returns false on an empty queue and clears the command in hand. A command queued
// while another is held does not move it. Once the queue runs dry, further empty calls do not
// block a later command.
TEST(ScriptObjectQueue, SetNextCommandWalk)
{
    ScriptObject s(ProcessContext().objects, "s", {}, nullptr);
    EXPECT_FALSE(s.SetNextCommand()) << "empty queue";
    EXPECT_EQ(s.GetCurrentCommand(), nullptr);

    s.QueueCommand({"one", {}});
    s.QueueCommand({"two", {}});
    ASSERT_TRUE(s.SetNextCommand());
    const ScriptObjectCommand* inHand = s.GetCurrentCommand();
    EXPECT_EQ(inHand->command, "one");
    s.QueueCommand({"three", {}}); // arrives while a command is in hand
    EXPECT_EQ(inHand->command, "one") << "the command in hand stays valid";
    ASSERT_TRUE(s.SetNextCommand());
    EXPECT_EQ(s.GetCurrentCommand()->command, "two");
    ASSERT_TRUE(s.SetNextCommand());
    EXPECT_EQ(s.GetCurrentCommand()->command, "three");
    EXPECT_FALSE(s.SetNextCommand());
    EXPECT_EQ(s.GetCurrentCommand(), nullptr);
    EXPECT_EQ(s.GetQueueSize(), 0u);
    EXPECT_FALSE(s.SetNextCommand());

    s.QueueCommand({"four", {}});
    ASSERT_TRUE(s.SetNextCommand()) << "an empty call does not disturb a later command";
    EXPECT_EQ(s.GetCurrentCommand()->command, "four");
}

// Two objects share a name; the later one holds it, and destroying that one unfiles the name
// altogether instead of giving it back to a. The name send therefore reaches nobody, while the
// category send still reaches a, giving it one command. When a goes too, the category is empty.
TEST_F(Dispatch, DestroyedScriptObjectsLeaveNoDanglingEntries)
{
    auto a = std::make_unique<ScriptObject>(ProcessContext().objects, "gamemenu",
                                            std::vector<std::string>{"interface"}, &d);
    auto b = std::make_unique<ScriptObject>(ProcessContext().objects, "gamemenu",
                                            std::vector<std::string>{"interface"}, &d);
    a->Begin();
    b->Begin();
    EXPECT_EQ(d.FindNamedObject("gamemenu").Get(), b.get()) << "the later object takes the name";
    b.reset();
    EXPECT_FALSE(d.FindNamedObject("gamemenu").IsValid());
    EXPECT_EQ(d.GetCategorySize("interface"), 1u);
    d.SendCommandByName("gamemenu", "set_money", "5");
    d.SendCommandByCategory("interface", "mouse_move", "0.50,0.50");
    EXPECT_EQ(a->GetQueueSize(), 1u);
    a.reset();
    EXPECT_EQ(d.GetCategorySize("interface"), 0u);
    d.SendCommandByCategory("interface", "mouse_move",
                            "0.50,0.50"); // nothing to reach, nothing freed touched
}

// Script objects that outlive their dispatcher are told it went, whether
// filed by name, by category, or no longer by either (a later object took
// their name): destroying them afterwards does not reach the freed
// dispatcher.
TEST(Dispatch2, ScriptObjectOutlivingTheDispatcher)
{
    // The dispatcher is on the heap so it can be destroyed while the script objects still live.
    // "replaced" lost its name to "replacing", and "unfiled" was given no dispatcher.
    auto d = std::make_unique<CPCommandDispatcher>();
    ScriptObject inCategory(ProcessContext().objects, "s", {"level"}, d.get());
    ScriptObject byName(ProcessContext().objects, "p", {}, d.get());
    ScriptObject replaced(ProcessContext().objects, "twin", {}, d.get());
    ScriptObject replacing(ProcessContext().objects, "twin", {}, d.get());
    ScriptObject unfiled(ProcessContext().objects, "u", {}, nullptr);
    EXPECT_EQ(d->FindNamedObject("twin").Get(), &replacing);
    const std::pair<const char*, const ScriptObject*> objects[] = {{"in a category", &inCategory},
                                                                   {"by name", &byName},
                                                                   {"name taken", &replaced},
                                                                   {"the taker", &replacing}};
    for (const auto& [what, object] : objects)
        EXPECT_EQ(object->GetDispatcher(), d.get()) << what;
    EXPECT_EQ(unfiled.GetDispatcher(), nullptr);
    d.reset();
    for (const auto& [what, object] : objects)
        EXPECT_EQ(object->GetDispatcher(), nullptr) << what;
}

// An object that leaves its dispatcher is forgotten there: a later object
// in the same place, filed elsewhere, is not touched when that dispatcher
// goes.
TEST(Dispatch2, AnUnfiledObjectIsForgotten)
{
    // The optional rebuilds the second object in the storage of the first. If the first dispatcher
    // still held that address, destroying it would reach the new object; the checks show the new
    // object keeps its own dispatcher and stays counted there.
    auto first = std::make_unique<CPCommandDispatcher>();
    CPCommandDispatcher second;
    std::optional<ScriptObject> slot;
    slot.emplace(ProcessContext().objects, "a", std::vector<std::string>{"level"}, first.get());
    const ScriptObject* before = &*slot;
    slot.reset();
    slot.emplace(ProcessContext().objects, "b", std::vector<std::string>{"level"}, &second);
    ASSERT_EQ(&*slot, before) << "the same storage";
    first.reset();
    EXPECT_EQ(slot->GetDispatcher(), &second);
    EXPECT_EQ(second.GetCategorySize("level"), 1u);
}

// A new ProcessState has every service pointer null, and StartGlobalTimer returns false without a
// core. ProvideCore fills kernel, commands and globalTimer in the given context.
TEST(Globals, AccessorsAreNullUntilTheirOwnersExist)
{
    ProcessState state;
    LauncherContext& context = state.Context();
    EXPECT_EQ(context.kernel, nullptr);
    EXPECT_EQ(context.commands, nullptr);
    EXPECT_EQ(context.physicWorld, nullptr);
    EXPECT_EQ(context.objectGroups, nullptr);
    EXPECT_EQ(context.level, nullptr);
    EXPECT_EQ(context.fonts, nullptr);
    EXPECT_FALSE(StartGlobalTimer(context));
    ProvideCore(state, state.Context());
    EXPECT_NE(context.kernel, nullptr);
    EXPECT_NE(context.commands, nullptr);
    EXPECT_NE(context.globalTimer, nullptr);
    EXPECT_GT(ProcessContext().objects.massScale, 0);
    EXPECT_FALSE(ProcessContext().appClosing);
}
