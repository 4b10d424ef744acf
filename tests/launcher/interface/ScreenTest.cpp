/*
 * Tests how CPInterface reads layout text and what it builds from it. The first three lines name
 * the script object, the atlas texture with its size, and the light. Keyword blocks for windows,
 * buttons, edit boxes and texts follow, and a damaged line stops the read at a named line. The
 * tests follow that text into the window, button, cursor, edit-box and text tables, the material
 * picked from the header and the load number, the quads placed on a 640 x 480 screen from a 1024 x
 * 768 layout, and the children. Other tests cover Load's file naming, the 16-bit index cap, what
 * Update queues with its light, and the rule that a screen uses the size, records and screen list
 * of the context it was made in.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PRenderQueue.h"

#include <string>

namespace {

// Comment, light with "smooth", mixed-case keywords, a hidden window,
// anchors, stretch, the cursor, a button, an edit box, a text and a keyword
// at the end of the file.
const char* const kMenu = R"(// test menu
main_menu
menu.tga,512,512
light,on,0,0,1,1,1,1,smooth
window
back 0,0,1024,768,0,0,512,384,true,stretch
Window
title 412,20,200,40,0,384,200,40,true,cu
WINDOW
hidden 10,20,100,50,0,0,100,50,false
window
cursor 300,300,32,32,480,480,32,32
not a keyword, skipped
button
start 412,300,200,50,0,424,200,50
start_o 0,0,200,50,200,424,200,50
start_d 0,0,200,50,0,474,200,50,true,rd
textedit
name 400,400,small,3,center,AB
text
caption small,20,740,TXT_HELLO,ld
window
)";

// What the layout reader takes as whole, and where it says it stopped.
TEST_F(InterfaceTest, LayoutReaderNamesTheFirstDamagedLine)
{
    const std::string menu = kMenu;
    // Cuts the file just before its last "window" line, so only the trailing keyword without a
    // window line is dropped.
    const std::string whole = menu.substr(0, menu.rfind("window\n"));
    const std::string head = "r\nt.tga,256,256\nlight,off\n";
    const struct {
        const char* name;
        std::string text;
        const char* why; // null: whole
        int32_t line;
    } cases[] = {
        {"the menu without its last keyword", whole, nullptr, 0},
        {"a text-only screen needs no atlas", "r\nt.tga,0,0\nl,off\ntext\ncap small,1,2,KEY\n", nullptr, 0},
        {"a window keyword at the end", menu, "a window block without its window line", 22},
        {"an empty file", "", "ends before its three header lines", 0},
        {"two header lines", "r\n\nt.tga,256,256\n", "ends before its three header lines", 3},
        {"a window on no atlas", "r\nt.tga,0,256\nl,off\nwindow\nw 1,2,3,4,5,6,7,8\n",
         "windows on an atlas whose size is not a positive number", 2},
        {"a number that is not finite", head + "window\nw 1,2,nan,4,5,6,7,8\n",
         "a window line without eight finite numbers", 5},
        {"seven numbers", head + "window\nw 1,2,3,4,5,6,7\n", "a window line without eight finite numbers",
         5},
        {"a button with two states", head + "button\nb 1,2,3,4,5,6,7,8\nb 1,2,3,4,5,6,7,8\n",
         "a button block without its three window lines", 4},
        {"an edit box without its length", head + "textedit\nname 1,2,small\n",
         "an edit-box line without x, y, font and length", 5},
        {"a text without its place", head + "text\ncap small,x,2,KEY\n",
         "a text line without font, x, y and text key", 5},
        // Each number in the type it is read into; the edges are taken.
        {"float and int32 edges",
         "r\nt.tga,3.4e38,1\nl,on,-3.4e38,0,1,1,1,1\nwindow\nw 3.4e38,2,3,4,5,6,7,8\n"
         "textedit\ne 1,2,small,2147483647\ntextedit\nf 1,2,small,-2147483648\n",
         nullptr, 0},
        {"a window number past the float range", head + "window\nw 1,2,3,4e38,5,6,7,8\n",
         "a window line without eight finite numbers", 5},
        {"a text place past the float range", head + "text\ncap small,1,-1e39,KEY\n",
         "a text line without font, x, y and text key", 5},
        {"a light value past the float range", "r\nt.tga,256,256\nl,on,0,0,1,1e39,1,1\n",
         "a screen light value beyond the float range", 3},
        {"the first light value past the float range", "r\nt.tga,256,256\nl,on,-1e39,0,1,1,1,1\n",
         "a screen light value beyond the float range", 3},
        {"the last light value past the float range", "r\nt.tga,256,256\nl,on,0,0,1,1,1,-1e39\n",
         "a screen light value beyond the float range", 3},
        {"a light that is off is not read", "r\nt.tga,256,256\nl,off,1e39,0,1,1,1,1e39\n", nullptr, 0},
        // Two damaged lines: the first is named.
        {"two damaged window lines", head + "window\nw 1,2,nan,4,5,6,7,8\ntext\ncap small,x,2,KEY\n",
         "a window line without eight finite numbers", 5},
        {"a damaged light, then a damaged text",
         "r\nt.tga,256,256\nl,on,0,0,1,1,1,1e39\ntext\ncap small,x,2,KEY\n",
         "a screen light value beyond the float range", 3},
        {"a damaged text, then a window keyword at the end", head + "text\ncap small,x,2,KEY\nwindow\n",
         "a text line without font, x, y and text key", 5},
        {"an edit-box length past int32",
         head + "text\ncap small,1,2,KEY\ntextedit\nname 1,2,small,2147483648\n",
         "an edit-box length beyond the whole-number range", 7},
    };
    // Each case loads into its own screen built on the fixture's context.
    for (const auto& c : cases) {
        CPInterface screen(Context(), Context(), Context());
        const TextStop stop = screen.LoadText("menu", 0, c.text.data(), c.text.size());
        EXPECT_EQ(stop.whole, c.why == nullptr) << c.name << ": " << stop.why;
        if (c.why) {
            EXPECT_EQ(stop.why, c.why) << c.name;
            EXPECT_EQ(stop.line, c.line) << c.name;
        }
    }
}

TEST_F(InterfaceTest, LayoutFillsTheTablesInFileOrder)
{
    texts_.texts["TXT_HELLO"] = "Hi";
    // Loaded with number 3, which shows up as material type 203.
    CPInterface& screen = Screen(kMenu, "menu", 3);

    EXPECT_EQ(screen.GetName(), "menu");
    EXPECT_EQ(screen.GetTypeName(), "CPInterface - menu");
    // The first layout line "main_menu" binds the screen to the fixture's receiver.
    EXPECT_EQ(screen.GetScriptObject().Get(), receiver_.get());
    std::vector<std::string> order;
    for (const CPWindow* w : screen.drawList)
        order.push_back(w->name);
    // The keyword at the end builds a window from empty fields.
    EXPECT_EQ(order, (std::vector<std::string>{"back", "title", "hidden", "start", ""}));
    ASSERT_EQ(screen.buttonList.size(), 1u);
    // The windowTable has five entries: back, title, hidden, start and the unnamed window. The
    // cursor is filed in cursorTable instead.
    EXPECT_EQ(screen.windowTable.size(), 5u);
    EXPECT_EQ(screen.windowTable.count("cursor"), 0u);
    EXPECT_EQ(screen.FindWindow("start"), screen.buttonList[0]);

    // "smooth" picks the second effect; the number picks the material type.
    CPMaterial* material = MaterialOf(screen.renderObject);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->type, 203);
    EXPECT_EQ(EffectOf(material), "interface2.fx");
    EXPECT_TRUE(screen.lightOn);
    EXPECT_EQ(screen.light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(screen.light.Direction.z, 1.0f);
    EXPECT_FLOAT_EQ(screen.light.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(screen.light.Specular.b, 1.0f);
    EXPECT_FLOAT_EQ(screen.light.Diffuse.a, 0.0f);
    EXPECT_FLOAT_EQ(screen.light.Range, 10000.0f);

    // The cursor: a child filed under "cursor", its own material, no name yet.
    ASSERT_NE(screen.cursorObject, nullptr);
    EXPECT_EQ(screen.cursorTable.at("cursor"), screen.cursorObject);
    EXPECT_TRUE(screen.cursorName.empty());
    auto* cursorMesh = static_cast<CPRenderObject*>(screen.cursorObject->GetRenderObject());
    EXPECT_EQ(MaterialOf(cursorMesh)->type, 205);
    EXPECT_EQ(EffectOf(MaterialOf(cursorMesh)), "interface.fx");
    ASSERT_EQ(cursorMesh->GetVertexList().size(), 4u);
    EXPECT_FLOAT_EQ(cursorMesh->GetVertexList()[0].x, 0.0f); // its place plays no part
    // The cursor's quad starts at 0 and is as wide as its 32-pixel size, wherever its line places
    // it.
    EXPECT_FLOAT_EQ(cursorMesh->GetVertexList()[2].x, 32.0f);
    EXPECT_EQ(cursorMesh->GetSourceVertexList().size(), 4u);
}

TEST_F(InterfaceTest, QuadsFollowTheVisibleWindowsAtTheirPlaces)
{
    CPInterface& screen = Screen(kMenu);
    const std::vector<MeshVertex>& v = screen.renderObject->GetVertexList();
    const std::vector<uint16_t>& idx = screen.renderObject->GetIndexList();
    // back, title, start and the empty window; the hidden one adds nothing.
    ASSERT_EQ(v.size(), 16u);
    ASSERT_EQ(idx.size(), 24u);
    // The transformed list is a copy of the finished quads.
    const std::vector<MeshVertex>& t = screen.renderObject->GetSourceVertexList();
    ASSERT_EQ(t.size(), 16u);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].x, v[i].x) << i;
        EXPECT_EQ(t[i].y, v[i].y) << i;
        EXPECT_EQ(t[i].u0, v[i].u0) << i;
        EXPECT_EQ(t[i].v0, v[i].v0) << i;
        EXPECT_EQ(t[i].diffuse, v[i].diffuse) << i;
    }
    // Stretched to 640 x 480.
    EXPECT_FLOAT_EQ(v[0].x, -0.5f);
    EXPECT_FLOAT_EQ(v[2].x, 639.5f);
    EXPECT_FLOAT_EQ(v[2].y, 479.5f);
    // "cu" keeps the distance to the middle of the upper edge.
    EXPECT_FLOAT_EQ(v[4].x, 412.0f - 0.5f - 512.0f + 320.0f);
    EXPECT_FLOAT_EQ(v[4].y, 19.5f);
    // The button's normal look, right after the title.
    EXPECT_FLOAT_EQ(v[8].x, 411.5f);
    // 424 texels down the 512 atlas give the normal look's v of 424 / 512.
    EXPECT_FLOAT_EQ(v[8].v0, 424.0f / 512.0f);
    // The third quad's two triangles share its vertices 8 and 10.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin() + 12, idx.begin() + 18),
              (std::vector<uint16_t>{8, 9, 10, 8, 10, 11}));
}

TEST_F(InterfaceTest, TextsAndEditBoxesSitHalfAPixelOnAndShowTheirTexts)
{
    texts_.texts["TXT_HELLO"] = "Hi";
    CPInterface& screen = Screen(kMenu);

    const TextElementDesc* caption = screen.FindText("caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(caption->x, 20.5f);
    // "ld" keeps the distance to the bottom edge: 740.5 - 768 + 480 = 452.5.
    EXPECT_FLOAT_EQ(caption->y, 740.5f - 768.0f + 480.0f);
    EXPECT_EQ(caption->fontName, "small");
    EXPECT_EQ(caption->text, "Hi"); // kept, so that moving the text lays it out again
    EXPECT_EQ(MeshOf(caption->textObject)->GetVertexList().size(), 8u); // "Hi"

    ASSERT_EQ(screen.editBoxTable.count("name"), 1u);
    const CPEditBox* box = screen.editBoxTable.at("name");
    EXPECT_EQ(box->typedText, "AB");
    EXPECT_EQ(box->maxLength, 3);
    // "center" keeps the distance to the middle on both axes: 400.5 - 512 + 320 = 208.5 and 400.5
    // - 384 + 240 = 256.5.
    EXPECT_FLOAT_EQ(box->desc.x, 400.5f - 512.0f + 320.0f);
    EXPECT_FLOAT_EQ(box->desc.y, 400.5f - 384.0f + 240.0f);
    const std::vector<MeshVertex>& glyphs = MeshOf(box->desc.textObject)->GetVertexList();
    // With 3 as the maximum length, the two typed letters are shown followed by '_', which is 3
    // glyphs at 4 vertices each.
    ASSERT_EQ(glyphs.size(), 12u); // "AB_"
    // The grid font has 16 columns, so '_' sits at column 95 % 16 = 15, or u 15/16.
    EXPECT_FLOAT_EQ(glyphs[8].u0, static_cast<float>('_' % 16) / 16.0f);
    // The edit box's text is also reachable through FindText under the box's name, sharing one
    // text object.
    EXPECT_EQ(screen.FindText("name")->textObject, box->desc.textObject);

    // Texts, edit box and cursor hang below the screen.
    EXPECT_EQ(screen.GetChildren().size(), 3u);
}

TEST_F(InterfaceTest, AMissingTextKeyShowsNothingAndEntersTheTable)
{
    CPInterface& screen = Screen("r\na.tga,64,64\nx,off\ntext\nlabel small,10,10,NO_SUCH_KEY\n");
    EXPECT_TRUE(MeshOf(screen.FindText("label")->textObject)->GetVertexList().empty());
    // The lookup of a missing key leaves the key in FakeTexts with an empty value.
    EXPECT_EQ(texts_.texts.count("NO_SUCH_KEY"), 1u);
}

struct HeaderCase {
    const char* line3;
    bool lightOn;
    const char* effect;
};

TEST_F(InterfaceTest, SmoothCountsOnlyAsTheNinthField)
{
    const HeaderCase cases[] = {
        {"x,off,0,0,0,0,0,0,smooth", false, "interface2.fx"},
        {"light,on,0,0,1,1,1,1", true, "interface.fx"},
        {"light,off,smooth", false, "interface.fx"},
        {"light,on,0,0,1,1,1,1,SMOOTH", true, "interface.fx"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line3);
        CPInterface& screen = Screen(std::string("r\na.tga,64,64\n") + c.line3 + "\n");
        EXPECT_EQ(screen.lightOn, c.lightOn);
        EXPECT_EQ(EffectOf(MaterialOf(screen.renderObject)), c.effect);
        // Loaded with number 0, so every case's material type is 200.
        EXPECT_EQ(MaterialOf(screen.renderObject)->type, 200);
    }
}

TEST_F(InterfaceTest, DuplicatesLeaveTheLastInTheTablesAndAllInTheLists)
{
    CPInterface& screen = Screen("nobody\na.tga,64,64\nx,off\n"
                                 "window\na 0,0,10,10,0,0,10,10\nwindow\na 20,0,10,10,0,0,10,10\n"
                                 "textedit\ne 0,0,small,5\ntextedit\ne 50,0,small,5,lu,X\n");
    EXPECT_FALSE(screen.GetScriptObject().IsValid()); // no object bears the name
    ASSERT_EQ(screen.drawList.size(), 2u);
    // A second window with the same name replaces the first in the table, while both stay in
    // drawList.
    EXPECT_EQ(screen.FindWindow("a"), screen.drawList[1]);
    EXPECT_EQ(screen.editBoxTable.at("e")->typedText, "X");
    EXPECT_FLOAT_EQ(screen.FindText("e")->x, 50.5f);
    // Both edit boxes remain children even though the table keeps only the second.
    EXPECT_EQ(screen.GetChildren().size(), 2u);
}

TEST_F(InterfaceTest, AMissingLayoutGivesAnEmptyScreen)
{
    CPInterface screen(Context(), Context(), Context());
    // No layout text is loaded for this name.
    screen.Load("menu", 3);
    EXPECT_EQ(screen.GetName(), "menu");
    // The name is kept, but no material, windows or quads are made.
    EXPECT_FALSE(screen.renderObject->GetMaterial().IsValid());
    EXPECT_TRUE(screen.drawList.empty());
    EXPECT_TRUE(screen.renderObject->GetVertexList().empty());
}

TEST_F(InterfaceTest, LoadReadsNameWith1024FromTheInterfaceFolder)
{
    WriteFile("data/interface/menu1024.int",
              "main_menu\nmenu.tga,256,256\nx,off\nwindow\nok 0,0,8,8,0,0,8,8\n");
    WriteFile("data/interface/menu3.int", "nobody\n");
    CPInterface screen(Context(), Context(), Context());
    screen.Load("menu", 3);
    // The 203 shows the load number was applied while "menu1024.int" was read. The menu3.int
    // written beside it, which names no matching object, was not used.
    EXPECT_EQ(MaterialOf(screen.renderObject)->type, 203);
    EXPECT_EQ(screen.drawList.size(), 1u);
    EXPECT_EQ(screen.GetScriptObject().Get(), receiver_.get());

    // A name that would leave the folder reads nothing.
    WriteFile("data/secret1024.int", "main_menu\nmenu.tga,256,256\nx,off\nwindow\nok 0,0,8,8,0,0,8,8\n");
    CPInterface outside(Context(), Context(), Context());
    // A name that climbs out of the interface folder loads nothing, even though the file exists
    // one folder up.
    outside.Load("..\\secret", 3);
    EXPECT_TRUE(outside.drawList.empty());
}

TEST_F(InterfaceTest, IndicesNeverWrapPast16384Quads)
{
    std::string text = "r\na.tga,64,64\nx,off\n";
    for (int i = 0; i < 16385; ++i)
        text += "window\nw 0,0,1,1,0,0,1,1\n";
    CPInterface& screen = Screen(text);
    EXPECT_EQ(screen.drawList.size(), 16385u);
    // The 16385th window is kept in drawList but gets no quad. 16384 quads use vertices 0 to
    // 65535, the largest index a uint16_t holds.
    EXPECT_EQ(screen.renderObject->GetVertexList().size(), 16384u * 4);
    const std::vector<uint16_t>& idx = screen.renderObject->GetIndexList();
    ASSERT_EQ(idx.size(), 16384u * 6);
    EXPECT_EQ(idx.back(), 65535);
}

// The renderables the frame's queue filed under a material.
std::vector<PRenderable*> Queued(PRender* render, const CPObjectRef& material)
{
    // A material with no block in this frame gives an empty list rather than null.
    CPIVBlock* block = render->RenderQueue()->FindBlock(material.GetAs<CPMaterial>());
    return block ? block->GetObjects() : std::vector<PRenderable*>{};
}

TEST_F(InterfaceTest, UpdateQueuesTheScreenWithItsChildrenAndItsLightWhileThereIsRoom)
{
    texts_.texts["TXT_HELLO"] = "Hi";
    CPInterface& screen = Screen(kMenu);
    CPRenderObject* caption = MeshOf(screen.FindText("caption")->textObject);
    auto* cursor = static_cast<CPRenderObject*>(screen.cursorObject->GetRenderObject());
    // Each Update is checked right after a new frame, so the queries see that Update's queue.
    render_->RenderQueue()->BeginFrame();
    render_->lightCount = 3;
    screen.Update();
    // The screen's light goes in the next free slot, index 3, and raises the count by one.
    EXPECT_EQ(render_->lightCount, 4);
    EXPECT_FLOAT_EQ(render_->lights[3].Direction.z, 1.0f);
    EXPECT_EQ(Queued(render_, screen.renderObject->GetMaterial()),
              (std::vector<PRenderable*>{screen.renderObject}));
    EXPECT_EQ(Queued(render_, cursor->GetMaterial()), (std::vector<PRenderable*>{cursor}));
    // The edit box and the text share the font's block.
    EXPECT_EQ(Queued(render_, caption->GetMaterial()).size(), 2u);

    // A full light list drops the screen's light, not the screen; a hidden
    // cursor stays out.
    render_->RenderQueue()->BeginFrame();
    render_->lightCount = PRender::kMaxLights;
    screen.cursorObject->SetVisible(false);
    screen.Update();
    EXPECT_EQ(render_->lightCount, PRender::kMaxLights);
    EXPECT_EQ(Queued(render_, screen.renderObject->GetMaterial()),
              (std::vector<PRenderable*>{screen.renderObject}));
    EXPECT_TRUE(Queued(render_, cursor->GetMaterial()).empty());
}

// A screen lays its windows out on the screen size of the state it is made
// in, and keeps its windows and children in that state's records, whichever
// state is current.
TEST_F(InterfaceTest, AScreenUsesTheSizeAndRecordsOfItsOwnState)
{
    LauncherContext other = Context();
    // The copy's screen list is cleared, so the screen made from it is listed only there.
    other.screens.clear();
    other.settings.ScreenWidth = 640;
    other.settings.ScreenHeight = 480;
    Context().settings.ScreenWidth = 1024;
    Context().settings.ScreenHeight = 768;
    const std::string text = "r\nt.tga,256,256\nlight,off\nwindow\nw 1000,700,4,4,0,0,4,4,true,rd\n"
                             "button\nb 1,2,3,4,5,6,7,8\nb 1,2,3,4,5,6,7,8\nb 1,2,3,4,5,6,7,8\n"
                             "text\ncap small,1,2,KEY\n";
    {
        CPInterface screen(other, other, other);
        ASSERT_TRUE(screen.LoadText("menu", 0, text.data(), text.size()).whole);
        const CPWindow* window = screen.FindWindow("w");
        ASSERT_NE(window, nullptr);
        // Placed from the 1024 x 768 layout onto the copy's 640 x 480, ignoring the current
        // context's 1024 x 768: 1000 - 0.5 - 1024 + 640 = 615.5.
        EXPECT_FLOAT_EQ(window->position.x, 1000 - 0.5f - 1024 + 640);
        EXPECT_FLOAT_EQ(window->position.y, 700 - 0.5f - 768 + 480);
        EXPECT_EQ(&window->Records(), &other.objects);
        EXPECT_EQ(&screen.FindWindow("b")->Records(), &other.objects);
        for (const CPObjectRef& child : screen.GetChildren())
            EXPECT_EQ(&child->Records(), &other.objects);
    }
    // The shared context's size is reset, so later tests start from default settings.
    Context().settings = EngineSettings{};
}

// Screens list themselves in the state they are made in, and only there: a
// second game's screens never take the first one's input.
TEST_F(InterfaceTest, ScreensListThemselvesInTheirOwnStateWhileTheyLive)
{
    const size_t before = InterfaceList(Context()).size();
    LauncherContext other = Context();
    // The copy starts with no screens, so only screens made from it can appear in its list.
    other.screens.clear();
    {
        CPInterface a(Context(), Context(), Context());
        CPInterface elsewhere(other, other, other);
        CPInterface b(Context(), Context(), Context());
        ASSERT_EQ(InterfaceList(Context()).size(), before + 2);
        // Screens are listed in construction order after any that were already there, and
        // elsewhere lands only in the copy's list.
        EXPECT_EQ(InterfaceList(Context())[before], &a);
        EXPECT_EQ(InterfaceList(Context())[before + 1], &b);
        EXPECT_EQ(InterfaceList(other), (std::vector<CPInterface*>{&elsewhere}));
    }
    // Destroying each screen removes it from its own context's list.
    EXPECT_EQ(InterfaceList(Context()).size(), before);
    EXPECT_TRUE(InterfaceList(other).empty());
}

} // namespace
