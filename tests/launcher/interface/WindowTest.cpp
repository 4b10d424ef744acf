/*
 * Checks a window loaded from one layout line (a name, then comma fields for position, size,
 * texture rectangle, an optional visibility and an optional mode word). Also checks the anchor
 * words alone at two screen sizes, the hit test's edges, and where mouse events are sent. The
 * loaded position sits half a pixel up and left of the written one, so 10,20 becomes 9.5,19.5.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PTextFile.h"

namespace {

// One layout line and the screen size it loads on, with the position, quad size and visibility
// expected after loading.
struct WindowLineCase {
    const char* line;
    int screenWidth, screenHeight;
    float x, y, width, height;
    bool visible;
};

class WindowLineTest : public InterfaceTest, public ::testing::WithParamInterface<WindowLineCase> {};

TEST_P(WindowLineTest, PlacesSizesAndShowsTheQuad)
{
    const WindowLineCase& c = GetParam();
    EngineSettings settings;
    settings.ScreenWidth = c.screenWidth;
    settings.ScreenHeight = c.screenHeight;
    const std::string text = c.line;
    CPTextFile file(text.data(), text.size());
    CPWindow window(ProcessContext().objects, nullptr);
    // Shown first so that the false case proves Load itself hides the window.
    window.SetVisible(true);
    // The 256 x 256 texture size divides the texture rectangle: 100/256 = 0.390625 and 50/256 =
    // 0.1953125.
    EXPECT_EQ(window.Load(file, 256.0f, 256.0f, settings).kind, WindowLineRead::kWhole);

    EXPECT_EQ(window.name, "ok");
    EXPECT_FLOAT_EQ(window.position.x, c.x);
    EXPECT_FLOAT_EQ(window.position.y, c.y);
    EXPECT_EQ(window.visible, c.visible);
    // Vertex corners are relative to the position: 0 at the origin, 1 at the right, 2 at the far
    // corner, 3 at the bottom, drawn as triangles 0,1,2 and 0,2,3.
    const MeshVertex* v = window.GetVertices();
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 0.0f);
    EXPECT_FLOAT_EQ(v[2].x, c.width);
    EXPECT_FLOAT_EQ(v[2].y, c.height);
    EXPECT_FLOAT_EQ(v[1].x, c.width);
    EXPECT_FLOAT_EQ(v[3].y, c.height);
    // The texture rectangle never stretches.
    EXPECT_FLOAT_EQ(v[0].u0, 0.0f);
    EXPECT_FLOAT_EQ(v[0].v0, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u0, 0.390625f);
    EXPECT_FLOAT_EQ(v[2].v0, 0.1953125f);
    const uint16_t* i = window.GetIndices();
    EXPECT_EQ(std::vector<uint16_t>(i, i + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
}

// The "rd" case on 640 x 480 gives 10 - 1024 + 640 - 0.5 = -374.5; the "stretch" case scales the
// quad to 100 * 640/1024 = 62.5 by 50 * 480/768 = 31.25.
INSTANTIATE_TEST_SUITE_P(
    Lines, WindowLineTest,
    ::testing::Values(
        WindowLineCase{"ok 10,20,100,50,0,0,100,50", 640, 480, 9.5f, 19.5f, 100, 50, true},
        WindowLineCase{"ok 10,20,100,50,0,0,100,50,false", 640, 480, 9.5f, 19.5f, 100, 50, false},
        WindowLineCase{"ok 10,20,100,50,0,0,100,50,true,rd", 640, 480, -374.5f, -268.5f, 100, 50, true},
        WindowLineCase{"ok 10,20,100,50,0,0,100,50,true,stretch", 640, 480, 9.5f, 19.5f, 62.5f, 31.25f, true},
        // A mode word needs a visibility field before it.
        WindowLineCase{"ok 10,20,100,50,0,0,100,50,center", 640, 480, 9.5f, 19.5f, 100, 50, true},
        // Only the second blank-separated token holds fields.
        WindowLineCase{"ok 10,20,100,50,0,0,100,50 true,rd", 640, 480, 9.5f, 19.5f, 100, 50, true}));

struct AnchorCase {
    const char* word;
    float x640, y480;  // from (100, 200) on 640 x 480
    float x1024, y768; // and on 1024 x 768, the layout's own size
};

// Each anchor shifts by the screen's difference from 1024 x 768, in full or by half for "c", so
// nothing moves at 1024 x 768. "CENTER" shows that case matters.
TEST(WindowAnchor, EveryWordAtTwoScreenSizes)
{
    const AnchorCase cases[] = {
        {"center", 100 - 512 + 320, 200 - 384 + 240, 100, 200},
        {"lu", 100, 200, 100, 200},
        {"ld", 100, 200 - 768 + 480, 100, 200},
        {"ru", 100 - 1024 + 640, 200, 100, 200},
        {"rd", 100 - 1024 + 640, 200 - 768 + 480, 100, 200},
        {"cd", 100 - 512 + 320, 200 - 768 + 480, 100, 200},
        {"cu", 100 - 512 + 320, 200, 100, 200},
        {"CENTER", 100, 200, 100, 200},
        {"stretch", 100, 200, 100, 200},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.word);
        EngineSettings settings;
        settings.ScreenWidth = 640;
        settings.ScreenHeight = 480;
        float x = 100, y = 200;
        ApplyWindowAnchor(settings, x, y, c.word);
        EXPECT_FLOAT_EQ(x, c.x640);
        EXPECT_FLOAT_EQ(y, c.y480);
        settings.ScreenWidth = 1024;
        settings.ScreenHeight = 768;
        x = 100, y = 200;
        ApplyWindowAnchor(settings, x, y, c.word);
        EXPECT_FLOAT_EQ(x, c.x1024);
        EXPECT_FLOAT_EQ(y, c.y768);
    }
}

TEST(WindowHitTest, BothEdgesCountAsInside)
{
    CPWindow window(ProcessContext().objects, nullptr);
    // With the position 10.5, 20.5, the inside runs from 10 to 110 across and from 20 to 70 down.
    window.Setup({"w", 256, 256, 10.5f, 20.5f, 100, 50, 0, 0, 100, 50});
    EXPECT_TRUE(window.HitTest(10, 20));
    EXPECT_TRUE(window.HitTest(110, 70));
    EXPECT_FALSE(window.HitTest(110.01f, 70));
    EXPECT_FALSE(window.HitTest(110, 70.01f));
    EXPECT_FALSE(window.HitTest(9.99f, 20));
    // The flags are the callers' business.
    window.SetVisible(false);
    window.SetEnabled(false);
    EXPECT_TRUE(window.HitTest(50, 50));
}

TEST_F(InterfaceTest, WindowEventsGoToTheCategoryAndTheScreensReceiver)
{
    // The layout places the window "ok" at 10,20 with size 100 by 50, so 50,30 is inside it and
    // 500,30 is not.
    CPInterface& screen = Screen("main_menu\nmenu.tga,256,256\nx,off\nwindow\nok 10,20,100,50,0,0,100,50\n");
    CPWindow* window = screen.FindWindow("ok");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->OnMouseOver(50, 30));
    EXPECT_FALSE(window->OnMouseOut(50, 30));
    EXPECT_FALSE(window->OnMouseDown(0, 50, 30));
    // Only a release inside the window reaches the receiver, with its coordinates written to two
    // decimals; every handler returns false.
    EXPECT_FALSE(window->OnMouseUp(2, 50, 30));  // any button
    EXPECT_FALSE(window->OnMouseUp(0, 500, 30)); // off the window: nothing
    EXPECT_EQ(Heard(*listener_), (std::vector<ScriptObjectCommand>{{"mouse_window_over", {"ok"}},
                                                                   {"mouse_window_out", {"ok"}}}));
    EXPECT_EQ(Heard(*receiver_), (std::vector<ScriptObjectCommand>{{"window", {"ok", "50.00", "30.00"}}}));
}

} // namespace
