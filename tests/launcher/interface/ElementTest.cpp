/*
 * Checks the interface elements built from screen text. It covers a button's three looks and how
 * its state, commands and drawing follow the mouse, enabling and visibility. It also covers text
 * laid out glyph by glyph into a mesh, the edit box, and the font files that describe the glyphs.
 * The button tests rely on the order of looks in kButtonScreen, normal then over then down, which
 * the state values 0, 1 and 2 follow.
 */
#include "InterfaceTestSupport.h"

#include <cstring>
#include <string>

namespace {

// One button at (100, 100), 50 x 20, its three looks side by side in the
// atlas; a plain window below it.
const char* const kButtonScreen = R"(main_menu
a.tga,256,256
x,off
window
cursor 0,0,8,8,0,0,8,8
button
ok 100,100,50,20,0,0,50,20
ok_over 0,0,50,20,50,0,50,20
ok_down 0,0,60,20,100,0,60,20
)";

TEST_F(InterfaceTest, ButtonLooksAndCommandsFollowTheMouse)
{
    CPInterface& screen = Screen(kButtonScreen);
    CPButton* button = screen.buttonList.at(0);
    EXPECT_EQ(button->name, "ok");
    // A button placed at x 100 by its screen line sits half a pixel to the left, at 99.5.
    EXPECT_FLOAT_EQ(button->position.x, 99.5f);

    struct Step {
        const char* what;
        bool (*act)(CPButton&);
        int state;
        bool answer;
    };
    // Only mouse button 0 acts: pressing or releasing button 1 returns false and leaves the down
    // state. Releasing on the button goes to the over look and sends one button command, while
    // releasing off it goes back to normal and sends none; the listener hears only entering and
    // leaving.
    const Step steps[] = {
        {"over", [](CPButton& b) { return b.OnMouseOver(110, 110); }, 1, true},
        {"out", [](CPButton& b) { return b.OnMouseOut(0, 0); }, 0, true},
        {"press 0", [](CPButton& b) { return b.OnMouseDown(0, 110, 110); }, 2, true},
        {"press 1", [](CPButton& b) { return b.OnMouseDown(1, 110, 110); }, 2, false},
        {"release 1", [](CPButton& b) { return b.OnMouseUp(1, 110, 110); }, 2, false},
        {"release on", [](CPButton& b) { return b.OnMouseUp(0, 110, 110); }, 1, true},
        {"press again", [](CPButton& b) { return b.OnMouseDown(0, 110, 110); }, 2, true},
        {"release off", [](CPButton& b) { return b.OnMouseUp(0, 300, 110); }, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.act(*button), s.answer);
        EXPECT_EQ(button->state, s.state);
    }
    EXPECT_EQ(Heard(*listener_), (std::vector<ScriptObjectCommand>{{"mouse_button_over", {"ok"}},
                                                                   {"mouse_button_out", {"ok"}}}));
    EXPECT_EQ(Heard(*receiver_), (std::vector<ScriptObjectCommand>{{"button", {"ok"}}}));

    // The pressed look is drawn at the button's place with its own size.
    button->OnMouseDown(0, 110, 110);
    screen.UpdateBuffers();
    const std::vector<MeshVertex>& v = screen.renderObject->GetVertexList();
    ASSERT_EQ(v.size(), 4u);
    // The down look is drawn from the button's position, 99.5, with its own width of 60, so the
    // right edge lands at 159.5; its texture starts at atlas x 100, so u0 = 100 / 256.
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[1].x, 159.5f);
    EXPECT_FLOAT_EQ(v[0].u0, 100.0f / 256.0f);
}

TEST_F(InterfaceTest, DisabledButtonDrawsNormallyButIsNotHovered)
{
    CPInterface& screen = Screen(kButtonScreen);
    CPButton* button = screen.buttonList.at(0);
    screen.SilentActivate(450);
    button->OnMouseOver(110, 110);
    button->SetEnabled(false);
    // Disabling drops the hover state back to 0 and redraws the normal look, whose texture starts
    // at u0 0.
    EXPECT_EQ(button->state, 0);
    ASSERT_EQ(screen.renderObject->GetVertexList().size(), 4u);
    EXPECT_FLOAT_EQ(screen.renderObject->GetVertexList()[0].u0, 0.0f);

    screen.OnMouseMove(110, 110);
    EXPECT_EQ(screen.hoveredWindow, nullptr);
    // Neither the mouse nor menu navigation hovers a disabled button; once it is enabled again,
    // the same move hovers it.
    screen.MenuRight();
    EXPECT_EQ(screen.hoveredWindow, nullptr);
    button->SetEnabled(true);
    screen.OnMouseMove(110, 110);
    EXPECT_EQ(screen.hoveredWindow, button);
}

TEST_F(InterfaceTest, MovedButtonDrawsAtItsNewPlaceAndHitsAtItsNormalLook)
{
    CPInterface& screen = Screen(kButtonScreen);
    CPButton* button = screen.buttonList.at(0);
    button->position = {300, 300};
    screen.UpdateBuffers();
    // Drawing follows the position as set, 300 with no half-pixel shift, while hit tests still use
    // the rectangle from the screen line, at 100,100 with size 50 x 20.
    EXPECT_FLOAT_EQ(screen.renderObject->GetVertexList()[0].x, 300.0f);
    EXPECT_TRUE(button->HitTest(110, 110));
    EXPECT_FALSE(button->HitTest(310, 310));
}

TEST_F(InterfaceTest, ButtonVisibilityResetsItsLook)
{
    CPInterface& screen =
        Screen("r\na.tga,64,64\nx,off\nbutton\nb 0,0,8,8,0,0,8,8,false\nb1 0,0,8,8,0,0,8,8\n");
    CPButton* button = screen.buttonList.at(0);
    EXPECT_FALSE(button->visible); // from the normal look's line
    EXPECT_EQ(button->name, "b");
    // A button cut short by the end of the file builds its looks from empty fields.
    ASSERT_NE(button->GetStateWindow(2), nullptr);
    EXPECT_EQ(button->GetStateWindow(2)->name, "");
    button->OnMouseDown(0, 1, 1);
    // Showing the button resets a pressed state back to normal.
    button->SetVisible(true);
    EXPECT_EQ(button->state, 0);
    EXPECT_TRUE(button->visible);
}

// Text laid out in the grid font: glyphs 10 wide, 16 high, each overlapping
// the last two pixels of the one before.
class BuildTextTest : public InterfaceTest {
  protected:
    // A game object with a plain mesh render object receives the text; mesh_ points into that
    // render object, which object_ owns.
    void SetUp() override
    {
        InterfaceTest::SetUp();
        object_ = std::make_unique<CPGameObject>(ProcessContext().objects, "text");
        object_->SetRenderObject(
            std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), object_.get()), kRenderMesh);
        mesh_ = static_cast<CPRenderObject*>(object_->GetRenderObject());
    }
    void TearDown() override
    {
        // The object is destroyed before the base fixture tears down, so it does not outlive what
        // that fixture set up.
        object_.reset();
        InterfaceTest::TearDown();
    }
    void Build(const std::string& text, const std::string& font = "small")
    {
        Context().fonts->BuildText(CPObjectRef(object_.get()), 5, 7, font, text);
    }
    const std::vector<MeshVertex>& V() { return mesh_->GetVertexList(); }

    std::unique_ptr<CPGameObject> object_;
    CPRenderObject* mesh_ = nullptr;
};

TEST_F(BuildTextTest, GlyphsAdvanceByWidthLessTwoAndBreakLinesAtCaret)
{
    Build("AB");
    ASSERT_EQ(V().size(), 8u);
    // A starts at (5, 7) and its quad spans 10 by 16 to (15, 23), and B starts at 5 + 10 - 2 = 13.
    // Texture coordinates index a 16 by 16 grid, column code % 16 and row code / 16, with vertex 6
    // on the row's lower edge; each glyph adds two triangles over its four vertices.
    EXPECT_FLOAT_EQ(V()[0].x, 5.0f);
    EXPECT_FLOAT_EQ(V()[0].y, 7.0f);
    EXPECT_FLOAT_EQ(V()[2].x, 15.0f);
    EXPECT_FLOAT_EQ(V()[2].y, 23.0f);
    EXPECT_FLOAT_EQ(V()[4].x, 13.0f); // x + 8
    EXPECT_FLOAT_EQ(V()[4].u0, static_cast<float>('B' % 16) / 16.0f);
    EXPECT_FLOAT_EQ(V()[6].v0, static_cast<float>('B' / 16 + 1) / 16.0f);
    EXPECT_EQ(mesh_->GetIndexList(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(mesh_->GetSourceVertexList().size(), 8u);
    EXPECT_EQ(MaterialOf(mesh_)->type, 250);

    // A caret starts a new line, so B returns to x 5 and moves down one line height, from 7 to 23;
    // a trailing caret adds no vertices.
    Build("A^B");
    ASSERT_EQ(V().size(), 8u);
    EXPECT_FLOAT_EQ(V()[4].x, 5.0f);
    EXPECT_FLOAT_EQ(V()[4].y, 23.0f);

    Build("A^");
    EXPECT_EQ(V().size(), 4u);
}

TEST_F(BuildTextTest, BytesAbove127IndexTheUpperHalfOfTheTables)
{
    // The byte is read as unsigned, so 200 picks column 200 % 16 and row 200 / 16 rather than a
    // negative code.
    Build(std::string(1, static_cast<char>(200)));
    ASSERT_EQ(V().size(), 4u);
    EXPECT_FLOAT_EQ(V()[0].u0, static_cast<float>(200 % 16) / 16.0f);
    EXPECT_FLOAT_EQ(V()[0].v0, static_cast<float>(200 / 16) / 16.0f);
}

TEST_F(BuildTextTest, EmptyTextKeepsTheMaterialAndUnknownFontLeavesTheMeshEmpty)
{
    Build("");
    EXPECT_TRUE(V().empty());
    EXPECT_EQ(MaterialOf(mesh_)->type, 250);

    const size_t fonts = Context().fonts->fonts.size();
    Build("AB", "no_such_font");
    EXPECT_TRUE(V().empty());
    EXPECT_TRUE(mesh_->GetIndexList().empty());
    EXPECT_FALSE(mesh_->GetMaterial().IsValid());
    EXPECT_EQ(Context().fonts->fonts.size(), fonts) << "a font not registered is looked up, not entered";
}

TEST_F(BuildTextTest, ATextStopsAt16384Glyphs)
{
    // One glyph past the limit is dropped: 16384 glyphs make 65536 vertices, so the last index is
    // 65535, the largest a 16-bit index holds.
    Build(std::string(16385, 'A'));
    EXPECT_EQ(V().size(), 16384u * 4);
    ASSERT_EQ(mesh_->GetIndexList().size(), 16384u * 6);
    EXPECT_EQ(mesh_->GetIndexList().back(), 65535);
}

TEST_F(BuildTextTest, OnlyAPlainMeshTakesText)
{
    Build("AB");
    auto sprite = std::make_unique<CPGameObject>(ProcessContext().objects, "text");
    sprite->SetRenderObject(
        std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), sprite.get()), kRenderSprite);
    // A sprite render object is refused with an invalid reference and no vertices, while the plain
    // mesh is accepted and its render object returned.
    EXPECT_FALSE(Context().fonts->BuildText(CPObjectRef(sprite.get()), 0, 0, "small", "A").IsValid());
    EXPECT_TRUE(static_cast<CPRenderObject*>(sprite->GetRenderObject())->GetVertexList().empty());
    EXPECT_EQ(Context().fonts->BuildText(CPObjectRef(object_.get()), 0, 0, "small", "A").Get(), mesh_);
}

TEST_F(BuildTextTest, NewEditBoxShowsItsTextFollowedByAnUnderscore)
{
    // Both edit boxes write into the same mesh, so the second rebuild replaces the first: an empty
    // box shows only the underscore, four vertices, and "HI" shows three glyphs, twelve vertices.
    TextElementDesc desc{CPObjectRef(object_.get()), "small", 5, 7, ""};
    CPEditBox empty(Context().objects, Context().fonts, desc, 8);
    ASSERT_EQ(V().size(), 4u);
    EXPECT_FLOAT_EQ(V()[0].u0, static_cast<float>('_' % 16) / 16.0f);
    CPEditBox typed(Context().objects, Context().fonts, desc, 8, "HI");
    EXPECT_EQ(V().size(), 12u);
    EXPECT_EQ(typed.GetTypeName(), "CPEditBox");
}

// Header lines give the texture, the atlas size, the line height and the material type. Each glyph
// line gives a code, then x, y, width and height in the atlas, then the glyph width.
const char* const kFont = "// a small font\n"
                          "texture,font_small.tga\n"
                          "atlas,256,128\n"
                          "lineheight,16\n"
                          "type,240\n"
                          "65,16,32,12,16,10\n"
                          "200,0,112,16,16,9\n";

TEST(FontFile, ReadsGlyphsInTextureCoordinates)
{
    FontFileDesc font;
    ASSERT_TRUE(ParseFontFile(kFont, std::strlen(kFont), font));
    EXPECT_EQ(font.texture, "font_small.tga");
    EXPECT_EQ(font.effect, "interface.fx");
    EXPECT_EQ(font.materialType, 240);
    EXPECT_FLOAT_EQ(font.lineHeight, 16.0f);
    // Glyph 65 at 16,32 and sized 12 by 16 in a 256 by 128 atlas becomes left 16/256, top 32/128,
    // right 28/256 and bottom 48/128. With no effect line the effect is interface.fx, and a code
    // without a line keeps a zero width and rectangle.
    EXPECT_FLOAT_EQ(font.glyphRects['A'].left, 16.0f / 256.0f);
    EXPECT_FLOAT_EQ(font.glyphRects['A'].top, 32.0f / 128.0f);
    EXPECT_FLOAT_EQ(font.glyphRects['A'].right, 28.0f / 256.0f);
    EXPECT_FLOAT_EQ(font.glyphRects['A'].bottom, 48.0f / 128.0f);
    EXPECT_FLOAT_EQ(font.glyphWidths['A'], 10.0f);
    EXPECT_FLOAT_EQ(font.glyphWidths[200], 9.0f);
    EXPECT_FLOAT_EQ(font.glyphWidths['B'], 0.0f);
    EXPECT_FLOAT_EQ(font.glyphRects['B'].right, 0.0f);
}

TEST(FontFile, RefusesMalformedFilesAndKeepsWhatItHad)
{
    const std::string header = "texture,f.tga\natlas,256,256\nlineheight,16\n";
    const std::string bad[] = {
        header + "256,0,0,1,1,1\n", // code out of range
        header + "-1,0,0,1,1,1\n",
        header + "65,0,0,1,1\n", // a field short
        header + "65,0,0,1,1,nan\n",
        header + "65,0,0,1e39,1,1\n", // not a finite float
        header + "colour,1\n",
        header + ",0,0,1,1,1\n",
        "atlas,256,256\nlineheight,16\n",
        "texture,f.tga\natlas,0,256\nlineheight,16\n",
        "texture,f.tga\natlas,256,256\nlineheight,-2\n",
        "texture,f.tga\natlas,256,256\n",
        "",
    };
    // Each malformed text must return false and leave the description as it was, checked through
    // the texture preset to "before".
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        FontFileDesc font;
        font.texture = "before";
        EXPECT_FALSE(ParseFontFile(text.data(), text.size(), font));
        EXPECT_EQ(font.texture, "before");
    }
}

TEST_F(InterfaceTest, FontsAreLoadedByNameFromTheFontsFolder)
{
    // A font named X is read from data/fonts/X.fnt under the scratch root.
    WriteFile("data/fonts/big.fnt", kFont);
    WriteFile("data/fonts/broken.fnt", "texture,x.tga\n");
    CPFontManager* fonts = Context().fonts;
    ASSERT_TRUE(fonts->LoadFont("big"));
    const CPFont* big = fonts->FindFont("big");
    ASSERT_NE(big, nullptr);
    EXPECT_FLOAT_EQ(big->glyphWidths['A'], 10.0f);
    CPMaterial* material = big->material.GetAs<CPMaterial>();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->type, 240);
    EXPECT_EQ(EffectOf(material), "interface.fx");

    EXPECT_FALSE(fonts->LoadFont("broken"));
    EXPECT_FALSE(fonts->LoadFont("missing"));
    // A name with a path in it is refused even though it leads to the same file; failed loads
    // register nothing and leave the font already known as small in place.
    EXPECT_FALSE(fonts->LoadFont("..\\fonts\\big"));
    EXPECT_EQ(fonts->FindFont("broken"), nullptr);
    EXPECT_NE(fonts->FindFont("small"), nullptr);
}

} // namespace
