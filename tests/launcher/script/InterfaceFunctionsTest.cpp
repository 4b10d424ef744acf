/*
 * Runs the script functions that replace a screen's texts and lock its buttons against one loaded
 * menu screen. The fixture extends InterfaceTest with a script state on the same context; Call
 * builds a short chunk and passes the screen object as its single argument, so no global names the
 * screen. The process-wide appClosing flag is cleared before the state is made and again on
 * teardown, so one test's closing state never reaches the next. Results are read straight from the
 * screen: the text, the glyph count of its rebuilt mesh, hover, the enabled flag and the events
 * heard.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptState.h"

#include <string>

namespace {

// A menu screen with a cursor window, the button b1 at 200,300 sized 40 x 20 followed by b1o and
// b1d, and the text title in the small font.
const char* const kScreen = R"(main_menu
a.tga,256,256
x,off
window
cursor 0,0,8,8,0,0,8,8
button
b1 200,300,40,20,0,0,40,20
b1o 0,0,40,20,0,0,40,20
b1d 0,0,40,20,0,0,40,20
text
title small,10,20,title_key
)";

class InterfaceFunctions : public InterfaceTest {
  protected:
    // Where the fixture's process state files its parts.
    LauncherContext& Context() { return state_->Context(); }
    void SetUp() override
    {
        InterfaceTest::SetUp();
        ProcessContext().appClosing = false;
        scripts_.reset();
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        scripts_.reset();
        ProcessContext().appClosing = false;
        InterfaceTest::TearDown();
    }
    // Runs a call with the screen's handle as its first argument.
    void Call(const std::string& function, CPInterface& screen, const std::string& rest)
    {
        lua_settop(L, 0);
        const std::string code = "local s = ...; " + function + "(s, " + rest + ")";
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "test"), 0);
        PushObject(L, &screen);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Four vertices a glyph, so "ABC" laid out gives 3.
    static size_t Glyphs(TextElementDesc& text) { return MeshOf(text.textObject)->GetVertexCount() / 4; }
    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
};

TEST_F(InterfaceFunctions, TextsAreReplacedAndLaidOutAgainUnlessTheProgramIsClosing)
{
    texts_.texts["greeting"] = "Hello";
    CPInterface& screen = Screen(kScreen);
    TextElementDesc& title = *screen.FindText("title");

    Call("SetText", screen, "'title', 'ABC'");
    EXPECT_EQ(title.text, "ABC");
    // The glyph count proves the text was laid out again, not only stored.
    EXPECT_EQ(Glyphs(title), 3u);

    Call("SetTextString", screen, "'title', 'greeting'");
    EXPECT_EQ(title.text, "Hello");
    EXPECT_EQ(Glyphs(title), 5u);

    // A missing key shows nothing and enters the table.
    Call("SetTextString", screen, "'title', 'no_such_key'");
    EXPECT_EQ(title.text, "");
    EXPECT_EQ(Glyphs(title), 0u);
    EXPECT_EQ(texts_.texts.count("no_such_key"), 1u);

    // Unknown elements and screens are ignored.
    Call("SetText", screen, "'nothing', 'x'");
    // nil and a number in place of the screen must run without a script error.
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "SetText(nil, 'title', 'x') SetText(1, 'title', 'x')"), 0);

    ProcessContext().appClosing = true;
    Call("SetText", screen, "'title', 'closing'");
    Call("SetTextString", screen, "'title', 'greeting'");
    // Neither call changes the text while the program is closing; it stays the empty string from
    // before.
    EXPECT_EQ(title.text, "");
}

TEST_F(InterfaceFunctions, ALockedButtonIsDisabledAndLeftWhenHovered)
{
    CPInterface& screen = Screen(kScreen);
    screen.SilentActivate(450);
    // 210,305 lies inside b1, which spans 200 to 240 and 300 to 320, so b1 becomes hovered.
    InterfaceMouseMove(Context(), Context(), 210, 305);
    ASSERT_NE(screen.hoveredWindow, nullptr);
    // Drains the events so far so the next check sees only what the lock sends.
    Heard(*listener_);

    Call("LockButton", screen, "'b1'");
    // Locking the hovered button clears the hover and sends one mouse_button_out for b1.
    EXPECT_EQ(screen.hoveredWindow, nullptr);
    EXPECT_EQ(Names(Heard(*listener_), "mouse_button_out"), std::vector<std::string>{"b1"});
    CPWindow* b1 = screen.FindWindow("b1");
    EXPECT_FALSE(b1->enabled);
    // A locked button keeps its place in the menu order.
    EXPECT_EQ(screen.buttonList.size(), 1u);

    Call("UnlockButton", screen, "'b1'");
    // Unlocking enables the button again but does not restore the hover.
    EXPECT_TRUE(b1->enabled);
    EXPECT_EQ(screen.hoveredWindow, nullptr);
    // Unknown names are ignored without a script error.
    Call("LockButton", screen, "'missing'");
    Call("UnlockButton", screen, "'missing'");
}

} // namespace
