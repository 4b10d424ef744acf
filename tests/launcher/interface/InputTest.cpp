/*
 * Exercises how interface screens built from one layout (a cursor, two overlapping windows and
 * three buttons) respond to mouse moves, presses, key presses and the left/right menu walk. The
 * InputTest fixture adds two helpers. Active loads that layout into a new active screen, and
 * Hovered turns the hovered element into a comparable name. Input goes in through the free
 * functions (InterfaceMouseMove, InterfaceInput, MenuRightAll, MenuLeftAll) or the screen's own
 * methods. Each test then checks the hovered element, the button states and the commands the
 * script objects heard. Heard is often called once with its result thrown away, so the later check
 * sees only commands sent after that point.
 */
#include "InterfaceTestSupport.h"
#include "PButton.h"
#include "PInputBindings.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// A cursor, two overlapping windows (the first in the file wins) and three
// buttons in a row, 40 x 20 each, 10 pixels apart.
const char* const kInputScreen = R"(main_menu
a.tga,256,256
x,off
window
cursor 0,0,8,8,0,0,8,8
window
under 0,0,100,100,0,0,100,100
window
over 50,50,100,100,0,0,100,100
button
b1 200,300,40,20,0,0,40,20
b1o 0,0,40,20,0,0,40,20
b1d 0,0,40,20,0,0,40,20
button
b2 250,300,40,20,0,0,40,20
b2o 0,0,40,20,0,0,40,20
b2d 0,0,40,20,0,0,40,20
button
b3 300,300,40,20,0,0,40,20
b3o 0,0,40,20,0,0,40,20
b3d 0,0,40,20,0,0,40,20
)";

// Every call to Active or Screen adds a new screen that the base fixture owns until TearDown, so
// several screens built in one test all stay alive and listed.
class InputTest : public InterfaceTest {
  protected:
    CPInterface& Active()
    {
        CPInterface& screen = Screen(kInputScreen);
        // 450 is passed through unchanged, as in every activation in these tests.
        screen.SilentActivate(450);
        return screen;
    }
    static std::string Hovered(const CPInterface& screen)
    {
        // A null hovered element becomes "(none)", so EXPECT_EQ compares strings instead of
        // dereferencing a null pointer.
        return screen.hoveredWindow ? screen.hoveredWindow->name : "(none)";
    }
};

TEST_F(InputTest, ActivateSendsTheMouseAsScreenFractionsAndHovers)
{
    CPInterface& screen = Screen(kInputScreen);
    // The first test checks the stored point at 320 rather than 320.7, so the position is kept in
    // whole pixels. The "0.50" fractions in the activation's mouse_move match 320 / 640 and 240 /
    // 480.
    Context().inputBindings->SetMousePosition(320.7f, 240.2f);
    // Drains what was heard before activation, so heard[0] is the move that Activate itself sends.
    Heard(*listener_);
    screen.Activate(450);
    EXPECT_TRUE(screen.active);
    EXPECT_TRUE(screen.IsActive());
    const auto heard = Heard(*listener_);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], (ScriptObjectCommand{"mouse_move", {"0.50", "0.50"}}));
    EXPECT_FLOAT_EQ(screen.mousePoint.x, 320.0f);
    EXPECT_FLOAT_EQ(screen.cursorObject->GetPositionRef().x, 320.0f);

    // Leaving and coming back keeps the hovered element and its look.
    InterfaceMouseMove(Context(), Context(), 260, 305);
    ASSERT_EQ(Hovered(screen), "b2");
    // The hover look is saved so it can be compared after the screen is deactivated and activated
    // again.
    const int look = static_cast<CPButton*>(screen.hoveredWindow)->state;
    EXPECT_NE(look, CPButton::kNormal);
    screen.Deactivate();
    EXPECT_FALSE(screen.active);
    EXPECT_EQ(Hovered(screen), "b2");
    screen.SilentActivate(450);
    ASSERT_EQ(Hovered(screen), "b2");
    EXPECT_EQ(static_cast<CPButton*>(screen.hoveredWindow)->state, look);
}

// A screen made in another context: its moves and its buttons' events go
// through that context's dispatcher, none through the process's.
TEST_F(InputTest, ElementsSendThroughTheDispatcherOfTheirScreensContext)
{
    // This dispatcher belongs only to the test. The copied context is pointed at it, while
    // everything else stays shared with the process context.
    CPCommandDispatcher commands;
    LauncherContext own = Context();
    own.commands = &commands;
    // The object is filed in the process's object records but listens on the private dispatcher,
    // in the same "interface" category as the fixture's listener.
    ScriptObject heard(ProcessContext().objects, "heard", {"interface"}, &commands);
    heard.Begin();
    CPInterface screen(own, own, own);
    screen.LoadText("menu", 0, kInputScreen, std::strlen(kInputScreen));
    screen.Activate(450);
    // Drains the process listener, so the final check shows that the move and key below reached it
    // not at all.
    Heard(*listener_);
    InterfaceInput(own, own, {InterfaceInputEvent::kMouseMove, 260, 305});
    // 65 is the key value that comes back as the key_down parameter "65".
    InterfaceInput(own, own, {InterfaceInputEvent::kKeyDown, 0, 0, 0, 65});
    const auto got = Heard(heard);
    EXPECT_EQ(Names(got, "mouse_move").size(), 2u) << "on activation and on the move";
    EXPECT_EQ(Names(got, "mouse_button_over"), std::vector<std::string>{"b2"});
    EXPECT_EQ(Names(got, "key_down"), std::vector<std::string>{"65"});
    EXPECT_TRUE(Heard(*listener_).empty());
    screen.Deactivate();
}

// (60, 60) lies in both "under" (0 to 100) and "over" (50 to 150). The earlier "under" wins, and
// each move sends mouse_window_over again even though the window did not change.
TEST_F(InputTest, TheFirstEnabledVisibleHitWinsAndHearsEveryMove)
{
    CPInterface& screen = Active();
    Heard(*listener_);
    InterfaceMouseMove(Context(), Context(), 60, 60);
    InterfaceMouseMove(Context(), Context(), 70, 70);
    EXPECT_EQ(Hovered(screen), "under");
    EXPECT_EQ(Names(Heard(*listener_), "mouse_window_over"), (std::vector<std::string>{"under", "under"}));

    // Hiding "under" makes "over" the first visible hit at the same point, with no move needed to
    // change the hover.
    screen.FindWindow("under")->SetVisible(false);
    InterfaceMouseMove(Context(), Context(), 70, 70); // still on "under", which no longer counts
    EXPECT_EQ(Hovered(screen), "over");
    // Only leaving a window sends its out event.
    InterfaceMouseMove(Context(), Context(), 400, 400);
    EXPECT_EQ(Hovered(screen), "(none)");
    const auto heard = Heard(*listener_);
    // "under", which stopped being hovered because it was hidden, sends no out event. Only "over",
    // which this move left, is named.
    EXPECT_EQ(Names(heard, "mouse_window_out"), (std::vector<std::string>{"over"}));
    EXPECT_FLOAT_EQ(screen.cursorObject->GetPositionRef().y, 400.0f);
}

TEST_F(InputTest, InactiveScreenIgnoresHoverButFollowsTheMouse)
{
    // The screen is never activated here, so moves only update mousePoint.
    CPInterface& screen = Screen(kInputScreen);
    InterfaceMouseMove(Context(), Context(), 60, 60);
    EXPECT_EQ(Hovered(screen), "(none)");
    EXPECT_FLOAT_EQ(screen.mousePoint.x, 60.0f);
    screen.MenuRight();
    EXPECT_EQ(Hovered(screen), "(none)");

    // Without a cursor the mouse hovers nothing, even on an active screen.
    CPInterface& bare = Screen("r\na.tga,64,64\nx,off\nwindow\nw 0,0,100,100,0,0,1,1\n");
    bare.SilentActivate(450);
    InterfaceMouseMove(Context(), Context(), 10, 10);
    EXPECT_EQ(Hovered(bare), "(none)");
    EXPECT_FLOAT_EQ(bare.mousePoint.y, 10.0f);
}

TEST_F(InputTest, MenuWalksTheButtonsAndWrapsFromAHoveredOne)
{
    // (260, 310) is inside b2, so the walk starts from the middle button.
    CPInterface& screen = Active();
    InterfaceMouseMove(Context(), Context(), 260, 310);
    ASSERT_EQ(Hovered(screen), "b2");
    MenuRightAll(Context());
    EXPECT_EQ(Hovered(screen), "b3");
    MenuRightAll(Context());
    // Right from the last button wraps to b1, and left from b1 wraps back to b3.
    EXPECT_EQ(Hovered(screen), "b1");
    MenuLeftAll(Context());
    EXPECT_EQ(Hovered(screen), "b3");
    // The button the walk lands on is in state 1, and a button it left returns to 0.
    EXPECT_EQ(screen.buttonList[2]->state, 1);
    EXPECT_EQ(screen.buttonList[0]->state, 0);
}

TEST_F(InputTest, WithNothingHoveredLeftTakesTheLastAndRightTheFirst)
{
    // Each case below uses a new screen. Earlier screens stay active, but only the newest one is
    // checked.
    CPInterface& screen = Active();
    MenuLeftAll(Context());
    EXPECT_EQ(Hovered(screen), "b3");

    CPInterface& other = Active();
    other.buttonList[0]->SetEnabled(false);
    // b1 is disabled, so right from nothing skips it and takes b2.
    MenuRightAll(Context()); // the first qualifying button, not the first of the list
    EXPECT_EQ(Hovered(other), "b2");

    // A plain window hovered counts as nothing hovered.
    CPInterface& third = Active();
    // (10, 10) lies only in "under", a plain window and not a button.
    InterfaceMouseMove(Context(), Context(), 10, 10);
    ASSERT_EQ(Hovered(third), "under");
    MenuRightAll(Context());
    EXPECT_EQ(Hovered(third), "b1");

    // Left walks back to the first button when it is the only one left.
    CPInterface& fourth = Active();
    // With b2 disabled and b3 hidden, b1 is the only button left, so left from nothing has to pick
    // it even though it is first in the list.
    fourth.buttonList[1]->SetEnabled(false);
    fourth.buttonList[2]->SetVisible(false);
    ASSERT_EQ(Hovered(fourth), "(none)");
    fourth.MenuLeft();
    EXPECT_EQ(Hovered(fourth), "b1");
}

TEST_F(InputTest, MenuAimsAtOnePixelInsideTheChosenButton)
{
    // Zero-sized probes in front of the buttons at the points the walk aims
    // at: (x + 1, y + 1) for the first button or a wrap, (x + 2, y) else.
    std::string text = kInputScreen;
    // The probes are inserted before the first button block, so they come earlier in the file and
    // win the hit at their points. p11 is b1's corner (200, 300) plus (1, 1). p32 is b3's corner
    // (300, 300) plus (2, 0). p22 is b2's corner (250, 300) plus (2, 0).
    text.insert(text.find("button"), "window\np11 201,301,0,0,0,0,1,1\nwindow\np32 302,300,0,0,0,0,1,1\n"
                                     "window\np22 252,300,0,0,0,0,1,1\n");
    CPInterface& screen = Screen(text);
    screen.SilentActivate(450);
    Heard(*listener_);
    // Right from nothing aims at b1 and hits p11. Left from nothing aims at b3 and hits p32. After
    // b1 is disabled, right aims at b2 and hits p22.
    MenuRightAll(Context());
    MenuLeftAll(Context());
    screen.buttonList[0]->SetEnabled(false);
    MenuRightAll(Context());
    EXPECT_EQ(Names(Heard(*listener_), "mouse_window_over"), (std::vector<std::string>{"p11", "p32", "p22"}));
    EXPECT_EQ(Hovered(screen), "(none)"); // a plain window never stays hovered here
}

TEST_F(InputTest, MenuWalkEndsWhenNoButtonQualifies)
{
    CPInterface& screen = Active();
    InterfaceMouseMove(Context(), Context(), 260, 310);
    ASSERT_EQ(Hovered(screen), "b2");
    for (CPButton* b : screen.buttonList)
        b->enabled = false;
    screen.MenuRight();
    screen.MenuLeft();
    // When the walk finds no button qualifying, it leaves the existing hover as it was.
    EXPECT_EQ(Hovered(screen), "b2");
}

TEST_F(InputTest, PressAndReleaseGoToTheHoveredElementOfActiveScreens)
{
    CPInterface& screen = Active();
    // This second screen is never activated. It shows that a press reaches only active screens.
    CPInterface& asleep = Screen(kInputScreen);
    Heard(*receiver_); // "add_object" from the activation
    InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseMove, 260, 310});
    int32_t x = 0, y = 0;
    // InterfaceInput also records the move in the input bindings, which now report (260, 310).
    Context().inputBindings->GetMousePosition(x, y);
    EXPECT_EQ(x, 260);
    EXPECT_EQ(y, 310);

    InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseDown, 260, 310, 0});
    // The press puts the hovered b2 in state 2. The same button on the inactive screen stays at 0.
    EXPECT_EQ(screen.buttonList[1]->state, 2);
    EXPECT_EQ(asleep.buttonList[1]->state, 0);
    InterfaceInput(Context(), Context(), {InterfaceInputEvent::kMouseUp, 260, 310, 0});
    // Release returns b2 to its hovered state 1 and sends "button b2" to the object named
    // "main_menu", the name on the layout's first line.
    EXPECT_EQ(screen.buttonList[1]->state, 1);
    EXPECT_EQ(Heard(*receiver_), (std::vector<ScriptObjectCommand>{{"button", {"b2"}}}));

    Heard(*listener_);
    InterfaceInput(Context(), Context(), {InterfaceInputEvent::kKeyDown, 0, 0, 0, 65});
    EXPECT_EQ(Heard(*listener_), (std::vector<ScriptObjectCommand>{{"key_down", {"65"}}}));
}

TEST_F(InputTest, WithoutBindingsAMoveStillReachesTheScreens)
{
    CPInterface& screen = Active();
    LauncherContext& context = Context();
    // The bindings are taken out only for this one move and put back before any check, so the rest
    // of the test and TearDown see them again.
    InputBindings* const bindings = std::exchange(context.inputBindings, nullptr);
    InterfaceInput(context, context, {InterfaceInputEvent::kMouseMove, 210, 310});
    context.inputBindings = bindings;
    // (210, 310) lies in b1, which spans x 200 to 240 and y 300 to 320.
    EXPECT_EQ(Hovered(screen), "b1");
}

TEST_F(InputTest, MoveMouseToKeepsNoPlainWindowHovered)
{
    CPInterface& screen = Screen(kInputScreen); // inactive: it works all the same
    // (10, 10) is inside the plain window "under", yet nothing stays hovered afterwards.
    screen.MoveMouseTo(10, 10);
    EXPECT_EQ(Hovered(screen), "(none)");
    screen.MoveMouseTo(210, 310);
    EXPECT_EQ(Hovered(screen), "b1");
    // MoveMouseTo leaves mousePoint at 0, even though it hovered b1 at x 210.
    EXPECT_FLOAT_EQ(screen.mousePoint.x, 0.0f);
}

} // namespace
