/*
 * Tests the Lua screen functions against one menu layout. The fixture builds a script state over
 * the test context and registers the GetWindowPosition1 and SetCursor1 bodies next to the state's
 * own. It then builds a screen from kMenuScreen and publishes it as the global s. Each test runs
 * chunks through Run, Numbers, Text or Results, which clear the stack first, so what is read back
 * is only that chunk's results. The tests then inspect the screen's windows, texts, edit box and
 * cursor directly. Null or nil screens and unknown names must change nothing and answer with -1
 * pairs, empty text, zero or no results.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PRenderQueue.h"
#include "PScriptArgs.h"
#include "PScriptScreenFunctions.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"

#include <string>

namespace {

const char* const kMenuScreen = R"(main_menu
a.tga,256,256
x,off
window
back 0,0,100,100,0,0,8,8
window
cursor 0,0,8,8,0,0,8,8
button
b1 200,300,40,20,0,0,40,20
b1o 0,0,40,20,0,0,40,20
b1d 0,0,40,20,0,0,40,20
button
b2 200,400,40,20,0,0,40,20
b2o 0,0,40,20,0,0,40,20
b2d 0,0,40,20,0,0,40,20
text
title small,10,20,title_key
textedit
name 50,60,small,3
)";

class ScreenFunctions : public InterfaceTest {
  protected:
    // Where the fixture's process state files its parts.
    LauncherContext& Context() { return state_->Context(); }
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // Drops any earlier state before the new one is made over the same context.
        scripts_.reset();
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
        // The first table's bodies of the names the second table takes over.
        lua_register(L, "GetWindowPosition1", &script::GetWindowPosition1);
        lua_register(L, "SetCursor1", &script::SetCursor1);
        // The pointer is kept for direct checks; s hands the same object to scripts.
        screen_ = &Screen(kMenuScreen);
        PushObject(L, screen_);
        lua_setglobal(L, "s");
    }
    void TearDown() override
    {
        scripts_.reset();
        InterfaceTest::TearDown();
    }
    // Runs a chunk; its results stay on the stack.
    void Run(const std::string& code)
    {
        // Emptying the stack first means every value left afterwards came from this chunk.
        lua_settop(L, 0);
        // On failure luaL_dostring leaves the error message on top, which is shown with the
        // assertion.
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    }
    std::string Error(const std::string& code)
    {
        lua_settop(L, 0);
        // An empty string means the chunk ran without error.
        return luaL_dostring(L, code.c_str()) == 0 ? "" : lua_tostring(L, -1);
    }
    std::vector<double> Numbers(const std::string& expression)
    {
        Run("return " + expression);
        return StackNumbers(L);
    }
    std::string Text(const std::string& expression)
    {
        Run("return " + expression);
        // Answers "(no text)" unless exactly one value came back that Lua can read as a string; a
        // number would pass too.
        return lua_gettop(L) == 1 && lua_isstring(L, 1) ? lua_tostring(L, 1) : "(no text)";
    }
    int Results(const std::string& expression)
    {
        Run("return " + expression);
        // The number of values the expression returned, so a function that returns nothing gives
        // 0.
        return lua_gettop(L);
    }
    // at throws if the layout has no box called name.
    CPEditBox& Box() { return *screen_->editBoxTable.at("name"); }
    // The box's glyph vertices; tests clear them and check whether a call laid the text out again.
    std::vector<MeshVertex>& BoxGlyphs() { return MeshOf(Box().desc.textObject)->GetVertexList(); }

    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
    CPInterface* screen_ = nullptr;
};

TEST_F(ScreenFunctions, CreateInterfaceLoadsTheLayoutOfTheNameWithTheNumbersMaterial)
{
    // The file is written as menu1024.int while the script asks for 'menu', so the lookup must
    // reach it from that name and the number.
    WriteFile("data/interface/menu1024.int", kMenuScreen);
    Run("return CreateInterface('menu', 3)");
    auto* screen = static_cast<CPInterface*>(ArgObjectBase(L, 1));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetName(), "menu");
    EXPECT_EQ(MaterialOf(screen->renderObject)->type, 203);
    EXPECT_NE(screen->FindWindow("b2"), nullptr);
    // Returning the screen to Lua must leave no added reference behind.
    EXPECT_EQ(screen->AddRefsSinceRelease(), 0);

    // Names that would leave the game folder make no screen.
    const size_t screens = InterfaceList(Context()).size();
    // Parent-folder, backslash, absolute, drive-relative and empty names, plus nil and a table,
    // are each refused.
    for (const char* name : {"'../menu'", "'..\\\\menu'", "'/tmp/menu'", "'c:menu'", "''", "nil", "{}"}) {
        SCOPED_TRACE(name);
        Run(std::string("return CreateInterface(") + name + ", 0)");
        // A refusal is one null light userdata, not nil and not an empty return.
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
        EXPECT_EQ(lua_touserdata(L, 1), nullptr);
    }
    // The screen list is unchanged, so no refused call registered a screen.
    EXPECT_EQ(InterfaceList(Context()).size(), screens);
}

TEST_F(ScreenFunctions, WindowsMoveResizeShowAndReportTheirPlace)
{
    CPWindow& back = *screen_->FindWindow("back");
    Run("SetWindowPosition(s, 'back', 12.5, 30)");
    EXPECT_EQ(back.position, D3DXVECTOR2(12.5f, 30.0f));
    // The shop variant places the window half a unit up and left: 100,50 becomes 99.5,49.5.
    Run("SetWindowPositionShop(s, 'back', 100, 50)");
    EXPECT_EQ(back.position, D3DXVECTOR2(99.5f, 49.5f));
    // Both bodies must agree, including the -1,-1 answer for an unknown window or a nil screen.
    for (const char* get : {"GetWindowPosition", "GetWindowPosition1"}) {
        SCOPED_TRACE(get);
        EXPECT_EQ(Numbers(std::string(get) + "(s, 'back')"), (std::vector<double>{99.5, 49.5}));
        EXPECT_EQ(Numbers(std::string(get) + "(s, 'missing')"), (std::vector<double>{-1, -1}));
        EXPECT_EQ(Numbers(std::string(get) + "(nil, 'back')"), (std::vector<double>{-1, -1}));
    }

    Run("SetWindowVisible(s, 'back', false)");
    EXPECT_FALSE(back.visible);
    // Any true Lua value, here 1, makes the window visible.
    Run("SetWindowVisible(s, 'back', 1)");
    EXPECT_TRUE(back.visible);

    // A texture coordinate is marked so the resize can be shown to leave it alone.
    back.vertices[2].u0 = 0.25f;
    Run("SetWindowSize(s, 'back', 40, 16)");
    // Corners run from the origin: top-left, top-right, bottom-right, bottom-left, for a 40 by 16
    // size.
    const float expected[4][2] = {{0, 0}, {40, 0}, {40, 16}, {0, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(back.vertices[i].y, expected[i][1]) << i;
    }
    EXPECT_EQ(back.vertices[2].u0, 0.25f) << "texture coordinates stay";

    // Missing windows and screens change nothing.
    Run("SetWindowPositionShop(nil, 'back', 1, 1) SetWindowPosition(s, 'missing', 1, 1) "
        "SetWindowSize(s, 'missing', 1, 1) SetWindowVisible(StringToPointer('0'), 'back', false)");
    // The position is still the one the shop call set earlier.
    EXPECT_EQ(back.position, D3DXVECTOR2(99.5f, 49.5f));
    EXPECT_TRUE(back.visible);
}

TEST_F(ScreenFunctions, ActivationHoverMenuAndDeselection)
{
    // 210,305 lies inside b1, which spans 200..240 by 300..320.
    Context().inputBindings->SetMousePosition(210, 305);
    Run("ActivateInterface(s)");
    EXPECT_TRUE(screen_->active);
    ASSERT_EQ(screen_->hoveredWindow, screen_->FindWindow("b1")) << "the hover is taken at the mouse";
    // Drains the events so far, so the later check sees only the deselect's events.
    Heard(*listener_);

    // The menu moves take no screen; right goes from b1 to b2 and left comes back.
    Run("IMenuRight()");
    EXPECT_EQ(screen_->hoveredWindow, screen_->FindWindow("b2"));
    Run("IMenuLeft()");
    EXPECT_EQ(screen_->hoveredWindow, screen_->FindWindow("b1"));
    Heard(*listener_);

    Run("DeselectCurrentButton(s)");
    EXPECT_EQ(screen_->hoveredWindow, nullptr);
    EXPECT_EQ(static_cast<CPButton*>(screen_->FindWindow("b1"))->state, CPButton::kNormal);
    // Deselecting returns b1 to normal and sends exactly one mouse_button_out, naming b1.
    EXPECT_EQ(Names(Heard(*listener_), "mouse_button_out"), std::vector<std::string>{"b1"});

    // A plain window under the mouse is not a button to deselect.
    screen_->hoveredWindow = screen_->FindWindow("back");
    Run("DeselectCurrentButton(s) DeselectCurrentButton(nil)");
    // Neither call touched a hover that is not a button, and a nil screen is ignored.
    EXPECT_EQ(screen_->hoveredWindow, screen_->FindWindow("back"));

    CPInterface& other = Screen(kMenuScreen, "other");
    PushObject(L, &other);
    lua_setglobal(L, "o");
    // The silent activation takes no hover from the mouse, unlike ActivateInterface above.
    Run("SilentActivateInterface(o)");
    EXPECT_TRUE(other.active);
    EXPECT_EQ(other.hoveredWindow, nullptr) << "no mouse pass";

    // With b2 hidden and the buffer emptied, rebuilding keeps four vertices for each visible
    // window counted here.
    screen_->FindWindow("b2")->SetVisible(false);
    screen_->renderObject->GetVertexList().clear();
    Run("UpdateInterfaceBuffers(s)");
    EXPECT_EQ(screen_->renderObject->GetVertexList().size(), 4u * 2) << "back and b1";

    // UpdateInterface queues the screen for this frame.
    PRenderQueue& queue = *render_->RenderQueue();
    // A fresh frame, so any block found afterwards holds only what this test queued.
    queue.BeginFrame();
    // A nil screen queues nothing and the call returns no values.
    EXPECT_EQ(Results("UpdateInterface(nil)"), 0);
    CPIVBlock* block = queue.FindBlock(screen_->renderObject->GetMaterial().GetAs<CPMaterial>());
    EXPECT_TRUE(block == nullptr || block->GetObjects().empty());
    EXPECT_EQ(Results("UpdateInterface(s)"), 0);
    block = queue.FindBlock(screen_->renderObject->GetMaterial().GetAs<CPMaterial>());
    ASSERT_NE(block, nullptr);
    // The screen's render object is the only object in its material's block.
    EXPECT_EQ(block->GetObjects(), (std::vector<PRenderable*>{screen_->renderObject}));
}

TEST_F(ScreenFunctions, FontsLayTextOutWithoutChangingTheStoredOnes)
{
    // Every glyph of the wide font is 30 wide, far from the stored small font, so the glyph
    // positions show which font laid the text out.
    auto wide = MakeMaterialGridFont();
    wide->glyphWidths.fill(30.0f);
    Context().fonts->RegisterFont("wide", std::move(wide));
    texts_.texts["hello"] = "HI";
    TextElementDesc& title = *screen_->FindText("title");
    // Vertex 4 is the first of the second glyph, at four vertices per glyph.
    auto secondGlyphX = [&] { return MeshOf(title.textObject)->GetVertexList().at(4).x; };

    // XY laid out in wide gives 2 glyphs, which is 8 vertices.
    Run("SetText(s, 'title', 'ABC') SetFont(s, 'title', 'wide', 'XY')");
    EXPECT_EQ(MeshOf(title.textObject)->GetVertexCount(), 8u);
    EXPECT_EQ(secondGlyphX(), title.x + 28.0f);
    // SetFont lays out its own text but leaves the stored font and text as they were.
    EXPECT_EQ(title.fontName, "small");
    EXPECT_EQ(title.text, "ABC");

    // SetText lays out in the stored font: QRS gives 12 vertices, and the second glyph sits 8
    // along.
    Run("SetText(s, 'title', 'QRS')");
    EXPECT_EQ(MeshOf(title.textObject)->GetVertexCount(), 12u);
    EXPECT_EQ(secondGlyphX(), title.x + 8.0f) << "back in the stored font";

    // The key hello is looked up in the text table and resolves to HI, which is two glyphs.
    Run("SetFontString(s, 'title', 'wide', 'hello')");
    EXPECT_EQ(MeshOf(title.textObject)->GetVertexCount(), 8u);
    EXPECT_EQ(secondGlyphX(), title.x + 28.0f);

    // Moving the text lays the stored QRS out again at the new place.
    Run("SetTextPosition(s, 'title', 300, 200)");
    EXPECT_EQ(title.x, 300.0f);
    EXPECT_EQ(title.y, 200.0f);
    EXPECT_EQ(MeshOf(title.textObject)->GetVertexCount(), 12u) << "the stored text, laid out again";
    EXPECT_EQ(MeshOf(title.textObject)->GetVertexList().at(0).x, 300.0f);
    EXPECT_EQ(Numbers("GetTextPosition(s, 'title')"), (std::vector<double>{300, 200}));
    EXPECT_EQ(Numbers("GetTextPosition(s, 'missing')"), (std::vector<double>{-1, -1}));
    EXPECT_EQ(Numbers("GetTextPosition(nil, 'title')"), (std::vector<double>{-1, -1}));
    // An unknown text and a nil screen both leave the title where it was.
    Run("SetFont(s, 'missing', 'wide', 'x') SetTextPosition(nil, 'title', 1, 1)");
    EXPECT_EQ(title.x, 300.0f);
}

TEST_F(ScreenFunctions, TypedKeys)
{
    // One key press and what it must leave behind.
    struct Case {
        const char* key;
        const char* text; // after the key
        bool laidOut;     // the box's text was laid out again
    };
    // From "AB" in a box of three characters.
    const Case cases[] = {
        {"string.byte('c')", "ABC", true},
        {"string.byte('7')", "AB7", true},
        {"32", "AB ", true},
        {"8", "A", true},
        {"0xA8", "AB", false},
        {"0x1A8", "AB", false},
        {"0xB8", "AB", false},
        {"0xC0", "AB", false},  // not an ASCII letter
        {"0x161", "ABA", true}, // the character test reads the low byte
        {"string.byte('-')", "AB", false},
        {"13", "AB", false},
    };
    // Each case restarts from AB with the glyphs cleared, so laidOut shows whether the key laid
    // the box out again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Run("SetEditBoxText(s, 'name', 'AB')");
        BoxGlyphs().clear();
        Run(std::string("EditBoxProcessKey(s, 'name', ") + c.key + ")");
        EXPECT_EQ(Box().typedText, c.text);
        EXPECT_EQ(!BoxGlyphs().empty(), c.laidOut);
    }

    // A full box refuses letters but lays itself out again; a space is
    // refused silently.
    Run("SetEditBoxText(s, 'name', 'AB') EditBoxProcessKey(s, 'name', string.byte('c'))");
    EXPECT_EQ(Box().typedText, "ABC");
    BoxGlyphs().clear();
    Run("EditBoxProcessKey(s, 'name', string.byte('d'))");
    EXPECT_EQ(Box().typedText, "ABC");
    // A refused letter still lays out four glyphs, 16 vertices, shown as ABC_.
    EXPECT_EQ(BoxGlyphs().size(), 4u * 4) << "ABC_";
    BoxGlyphs().clear();
    Run("EditBoxProcessKey(s, 'name', 32)");
    EXPECT_TRUE(BoxGlyphs().empty());
    Run("EditBoxProcessKey(s, 'name', 8)");
    EXPECT_EQ(Box().typedText, "AB");
    // Five more backspaces from AB stop at empty text.
    Run("for i = 1, 5 do EditBoxProcessKey(s, 'name', 8) end");
    EXPECT_EQ(Box().typedText, "");
}

TEST_F(ScreenFunctions, EditBoxTextIsCutToTheBoxAndReadBack)
{
    // The text is cut to the box's three characters.
    Run("SetEditBoxText(s, 'name', 'abcdef')");
    EXPECT_EQ(Box().typedText, "abc");
    // Four glyphs, matching the ABC_ pattern seen when typing.
    EXPECT_EQ(BoxGlyphs().size(), 4u * 4);
    EXPECT_EQ(Text("GetEditBoxText(s, 'name')"), "abc");
    EXPECT_EQ(Numbers("EditBoxTextLength(s, 'name')"), std::vector<double>{3});
    EXPECT_EQ(Text("GetEditBoxText(s, 'missing')"), "");
    EXPECT_EQ(Numbers("EditBoxTextLength(s, 'missing')"), std::vector<double>{0});
    // A nil screen returns nothing, while an unknown box returns empty text and 0.
    EXPECT_EQ(Results("GetEditBoxText(nil, 'name')"), 0);
    EXPECT_EQ(Results("EditBoxTextLength(nil, 'name')"), 0);
    // Unknown boxes and a nil screen leave the box's text untouched.
    Run("SetEditBoxText(s, 'missing', 'x') EditBoxProcessKey(s, 'missing', 65) SetEditBoxText(nil, 'name', "
        "'x')");
    EXPECT_EQ(Box().typedText, "abc");
}

TEST_F(ScreenFunctions, CursorsAreSelectedByNameAndFollowTheMouse)
{
    CPGameObject* cursor = screen_->cursorObject;
    ASSERT_NE(cursor, nullptr);
    // A fresh screen answers with empty text rather than nothing.
    EXPECT_EQ(Text("GetCursor(s)"), "") << "a fresh screen names no cursor";
    EXPECT_EQ(Results("GetCursor(nil)"), 0);

    for (const char* set : {"SetCursor", "SetCursor1"}) {
        SCOPED_TRACE(set);
        // The mouse point set here is where a selected cursor is placed.
        screen_->mousePoint = D3DXVECTOR2(33, 44);
        Run(std::string(set) + "(s, 'cursor')");
        EXPECT_EQ(screen_->cursorObject, cursor);
        EXPECT_TRUE(cursor->IsVisible());
        EXPECT_EQ(cursor->GetPositionRef().x, 33.0f);
        EXPECT_EQ(cursor->GetPositionRef().y, 44.0f);
        // _41 is the world matrix's x translation, so the matrix was rebuilt after the move.
        EXPECT_EQ(cursor->GetWorldMatrix()._41, 33.0f) << "the transform follows";
        EXPECT_EQ(Text("GetCursor(s)"), "cursor");

        // An unfiled name hides the cursor and drops cursorObject, yet GetCursor still reports
        // that name.
        Run(std::string(set) + "(s, 'crosshair')");
        EXPECT_FALSE(cursor->IsVisible());
        EXPECT_EQ(screen_->cursorObject, nullptr);
        EXPECT_EQ(Text("GetCursor(s)"), "crosshair");
        EXPECT_EQ(screen_->cursorTable.size(), 1u) << "a name not filed is looked up, not entered";
    }

    // The body registered last insists on a text, even without a screen.
    EXPECT_NE(Error("SetCursor(s, {})"), "");
    EXPECT_NE(Error("SetCursor(nil, {})"), "");
    // A text with a nil screen is no error, and SetCursor1 does not check its argument.
    EXPECT_EQ(Error("SetCursor(nil, 'cursor') SetCursor1(s, {})"), "");
    // SetCursor1 with a table did not change the name.
    EXPECT_EQ(Text("GetCursor(s)"), "crosshair");
}

} // namespace
