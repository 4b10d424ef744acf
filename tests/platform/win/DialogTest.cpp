/*
 * Tests the headless dialog back end: first the templates of dialogs 101 and 105 as data, then
 * DialogBoxParamA replaying queued user actions while a dialog is open. Every dialog shown here
 * runs RecordingProc, which appends each message it gets to the global g_received. A test queues
 * actions on win, calls Show and then reads g_received, Commands() and the platform log. The
 * HeadlessDialog fixture clears those records and installs a fresh HeadlessWin as the back end
 * before each test, and removes it afterwards. The expected pixel positions come from
 * DialogPixels.h.
 */
#include "DialogPixels.h"
#include "win_api.h"
#include "win_headless.h"
#include "win_log.h"
#include "win_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One message as the procedure got it. A message of 0xFFFF is a marker that RecordingProc adds
// after a nested dialog returns, with that dialog's result in wParam.
struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A dialog procedure that records what it is sent and ends on 1000, 1002, 1
// and 2; 1001 opens dialog 105 over it.
std::vector<Message> g_received;

// Returns 0 for every message. WM_CLOSE also ends the dialog, with 1002, which is why a queued
// Close makes Show return 1002. On 1001 it runs dialog 105 modally from inside its own WM_COMMAND
// handling, with the outer dialog as owner and 7 as the init parameter. The queued actions that
// follow therefore go to the inner dialog until it ends.
INT_PTR RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before EndDialog is called, so the ending WM_COMMAND stays ahead of the WM_DESTROY
    // the tests expect last.
    g_received.push_back({window, message, wParam, lParam});
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == 1000 || id == 1002 || id == 1 || id == 2)
            EndDialog(window, id);
        if (id == 1001) {
            const INT_PTR inner = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(105), window, RecordingProc, 7);
            // The inner result is kept under the 0xFFFF marker, which the nested-dialog test
            // searches for.
            g_received.push_back({window, 0xFFFF, static_cast<WPARAM>(inner), 0});
        }
    }
    if (message == WM_CLOSE)
        EndDialog(window, 1002);
    return 0;
}

class HeadlessDialog : public ::testing::Test {
  protected:
    // g_received is global and the platform log is shared, so both are emptied before anything is
    // queued. All win_api calls are then routed to this fixture's own HeadlessWin.
    void SetUp() override
    {
        g_received.clear();
        PlatformLog().Clear();
        SetWinBackend(&win);
    }
    // Unset before the fixture and its win are destroyed, so the back end pointer never names a
    // dead object.
    void TearDown() override { SetWinBackend(nullptr); }

    // Shows the template from this module modally, with no owner. Returns the value EndDialog was
    // given, or -1 when the dialog cannot run or runs out of actions.
    INT_PTR Show(int id, LPARAM param = 0)
    {
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), nullptr, RecordingProc,
                               param);
    }
    // The low word of wParam holds the control id and the high word the notification code, which
    // is dropped here. Ids keep the order they arrived in.
    std::vector<int> Commands() const
    {
        std::vector<int> ids;
        for (const auto& m : g_received)
            if (m.message == WM_COMMAND)
                ids.push_back(LOWORD(m.wParam));
        return ids;
    }

    // Holds the queued actions, the open windows and the counters the tests read (refused clicks,
    // dialogs shown, pending actions).
    HeadlessWin win;
};

// Checks both templates without showing them. Rows list controls in template order, with position
// and size in dialog units. Both dialogs are compared by the same loop.
TEST(DialogTemplates, StartWindowAndOptionsAsTheResourcesDefineThem)
{
    struct Row {
        int id;
        ControlKind kind;
        std::string text;
        int x, y, cx, cy;
        bool visible, disabled;
    };
    const std::vector<Row> start = {
        {1000, ControlKind::PushButton, "Start Game", 7, 310, 90, 14, true, false},
        {1001, ControlKind::PushButton, "Options", 250, 310, 68, 14, false, true},
        {1002, ControlKind::PushButton, "Exit", 373, 310, 63, 14, true, false},
        {1026, ControlKind::BlackRect, "", 7, 7, 429, 298, true, false},
        {1003, ControlKind::PushButton, "Start in windowed mode", 103, 310, 85, 14, false, true},
        {1004, ControlKind::PushButton, "Start in fullscreen mode", 7, 310, 90, 14, false, true},
    };
    const std::vector<Row> options = {
        {1, ControlKind::DefPushButton, "OK", 71, 59, 50, 14, true, false},
        {2, ControlKind::PushButton, "Cancel", 129, 59, 50, 14, true, false},
        {1007, ControlKind::AutoCheckBox, "Motion Blur", 13, 18, 96, 10, true, false},
        {1008, ControlKind::AutoCheckBox, "Lens Flare", 13, 32, 49, 10, false, true},
        {1009, ControlKind::AutoCheckBox, "Bloom", 123, 18, 35, 10, true, false},
        {1010, ControlKind::AutoCheckBox, "Smoke", 123, 32, 38, 10, false, true},
        {-1, ControlKind::GroupBox, "Video", 7, 7, 172, 47, true, false},
    };
    struct Dialog {
        int id;
        std::string caption;
        int cx, cy;
        bool captionBar;
        const std::vector<Row>* rows;
    };
    for (const Dialog& d :
         {Dialog{101, "", 443, 331, false, &start}, Dialog{105, "Options", 186, 80, true, &options}}) {
        const DialogTemplate* t = FindDialogTemplate(d.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->caption, d.caption);
        EXPECT_EQ(std::string(t->font), "MS Sans Serif");
        EXPECT_EQ(t->pointSize, 8);
        EXPECT_EQ(t->cx, d.cx);
        EXPECT_EQ(t->cy, d.cy);
        EXPECT_EQ(t->captionBar, d.captionBar);
        EXPECT_FALSE(t->systemMenu);
        EXPECT_EQ(t->language, 1049);
        // ASSERT rather than EXPECT, so the index loop below never reads past controls.
        ASSERT_EQ(t->controls.size(), d.rows->size());
        for (size_t i = 0; i < d.rows->size(); ++i) {
            const Row& r = (*d.rows)[i];
            const ControlTemplate& c = t->controls[i];
            // Puts the failing control's id into every failure message from this iteration.
            SCOPED_TRACE(r.id);
            EXPECT_EQ(c.id, r.id);
            EXPECT_EQ(c.kind, r.kind);
            EXPECT_EQ(c.text, r.text);
            EXPECT_EQ(c.x, r.x);
            EXPECT_EQ(c.y, r.y);
            EXPECT_EQ(c.cx, r.cx);
            EXPECT_EQ(c.cy, r.cy);
            EXPECT_EQ(c.visible, r.visible);
            EXPECT_EQ(c.disabled, r.disabled);
            // A tab stop is expected exactly on controls that are visible, enabled, not the group
            // box and not the black rectangle 1026. For example, OK has one, while the hidden,
            // disabled 1001 has none.
            EXPECT_EQ(c.tabStop, r.visible && !r.disabled && r.kind != ControlKind::GroupBox && r.id != 1026);
        }
    }
    EXPECT_EQ(FindDialogTemplate(102), nullptr);
}

// 42 passed to Show comes back as the WM_INITDIALOG lParam. Start Game ends the dialog with 1000,
// so the queued Exit is never replayed and stays pending.
TEST_F(HeadlessDialog, InitDialogComesFirstThenClicksBecomeCommandsUntilTheDialogEnds)
{
    win.Queue({UserAction::Click(1026), UserAction::Click(1000), UserAction::Click(1002)});
    EXPECT_EQ(Show(101, 42), 1000);

    ASSERT_GE(g_received.size(), 3u);
    const Message& init = g_received.front();
    EXPECT_EQ(init.message, WM_INITDIALOG);
    EXPECT_EQ(init.lParam, 42);
    EXPECT_NE(init.wParam, 0u) << "the first tab stop gets the focus";
    // The static browser area does not notify its dialog.
    EXPECT_EQ(Commands(), (std::vector<int>{1000}));
    EXPECT_TRUE(PlatformLog().Contains("user: click 1026 (no notification)"));
    EXPECT_EQ(g_received.back().message, WM_DESTROY);
    // Index 1 is the 1000 command, right after WM_INITDIALOG, because the click on 1026 sent
    // nothing.
    EXPECT_EQ(HIWORD(g_received[1].wParam), BN_CLICKED);
    EXPECT_NE(g_received[1].lParam, 0) << "the control's window comes with the command";
    EXPECT_EQ(win.PendingActions(), 1u) << "the action after the end stays queued";
    EXPECT_EQ(win.Find(init.window), nullptr) << "the dialog's windows are gone";
}

// Only a dialog ends: EndDialog on one of its controls, on a window that
// is gone or on none is refused and leaves the dialog running.
TEST_F(HeadlessDialog, EndDialogTakesOnlyADialog)
{
    HWND control = nullptr;
    // Inspect calls the lambda with the open dialog's handle, between the actions replayed around
    // it.
    win.Queue({UserAction::Inspect([&](HWND d) {
                   control = GetDlgItem(d, 1000);
                   ASSERT_NE(control, nullptr);
                   EXPECT_FALSE(EndDialog(control, 5));
                   EXPECT_FALSE(EndDialog(nullptr, 6));
                   ASSERT_NE(win.Find(d), nullptr);
                   EXPECT_FALSE(win.Find(d)->ended);
               }),
               UserAction::Click(1002)});
    EXPECT_EQ(Show(101), 1002);
    EXPECT_EQ(Commands(), (std::vector<int>{1002}));
    // control now names a window that was destroyed together with its dialog.
    EXPECT_FALSE(EndDialog(control, 7)) << "the control went with its dialog";
}

// A window keeps one value of the program's (GWLP_USERDATA) while it is open:
// setting it gives the one before, any other index and a window that is not
// open keep nothing, and a new dialog starts from 0.
TEST_F(HeadlessDialog, AWindowKeepsItsUserValueWhileItIsOpen)
{
    HWND dialog = nullptr;
    // Each starts at -1, so a lambda that never ran cannot pass as 0.
    LONG_PTR first = -1, second = -1, seen = -1, control = -1, other = -1;
    win.Queue({UserAction::Inspect([&](HWND d) {
                   dialog = d;
                   first = SetWindowLongPtrA(d, GWLP_USERDATA, 42);
                   second = SetWindowLongPtrA(d, GWLP_USERDATA, 43);
                   seen = GetWindowLongPtrA(d, GWLP_USERDATA);
                   control = GetWindowLongPtrA(GetDlgItem(d, 1000), GWLP_USERDATA);
                   // Index GWLP_USERDATA - 1 must keep nothing. The set reports 0 as the earlier
                   // value and the get reads 0, so the sum is 0.
                   other =
                       SetWindowLongPtrA(d, GWLP_USERDATA - 1, 7) + GetWindowLongPtrA(d, GWLP_USERDATA - 1);
               }),
               UserAction::Click(1002)});
    Show(101);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 42);
    EXPECT_EQ(seen, 43);
    EXPECT_EQ(control, 0) << "each window keeps its own";
    EXPECT_EQ(other, 0) << "only GWLP_USERDATA is kept";
    EXPECT_EQ(SetWindowLongPtrA(dialog, GWLP_USERDATA, 5), 0) << "a closed window keeps nothing";
    EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_USERDATA), 0);

    // A second Show makes a new window, and the 43 set on the first one is not carried over.
    win.Queue({UserAction::Inspect([&](HWND d) { seen = GetWindowLongPtrA(d, GWLP_USERDATA); }),
               UserAction::Click(1002)});
    Show(101);
    EXPECT_EQ(seen, 0) << "a new window starts from 0";
}

// The hidden buttons and id 4242, which no control has, are each refused, counted and logged, and
// none is sent. 1001 is both hidden and disabled, and it is logged as hidden. The final Close ends
// the dialog with 1002.
TEST_F(HeadlessDialog, ClicksOnHiddenDisabledOrMissingControlsAreRefused)
{
    win.Queue({UserAction::Click(1001), UserAction::Click(1003), UserAction::Click(1004),
               UserAction::Click(4242), UserAction::Close()});
    EXPECT_EQ(Show(101), 1002);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(win.RefusedClicks(), 4);
    EXPECT_EQ(PlatformLog().Matching({"user: click"}),
              (std::vector<std::string>{
                  "user: click 1001 refused (hidden)", "user: click 1003 refused (hidden)",
                  "user: click 1004 refused (hidden)", "user: click 4242 refused (no such control)"}));
}

// Command sends WM_COMMAND for the hidden 1001 without the checks a Click makes. RecordingProc
// then opens 105 inside the outer call. The Inspect and Click(2) replay in 105, and Cancel ends it
// with 2. Click(1000) then goes back to 101.
TEST_F(HeadlessDialog, CommandReachesAHiddenButtonAndNestedDialogsTakeTheNextActions)
{
    win.Queue({UserAction::Command(1001), UserAction::Inspect([&](HWND d) {
                   EXPECT_EQ(win.Find(d)->id, 105);
                   // While 105 runs, 101 still counts as open.
                   EXPECT_NE(win.OpenDialog(101), nullptr);
               }),
               UserAction::Click(2), UserAction::Click(1000)});
    EXPECT_EQ(Show(101), 1000);
    EXPECT_EQ(Commands(), (std::vector<int>{1001, 2, 1000}));
    EXPECT_EQ(win.DialogsShown(), (std::vector<int>{101, 105}));
    // The inner dialog's result reached the outer procedure.
    bool sawInner = false;
    // sawInner keeps the outcome of the last 0xFFFF marker. One nested dialog is opened here.
    for (const auto& m : g_received)
        if (m.message == 0xFFFF)
            sawInner = m.wParam == 2;
    EXPECT_TRUE(sawInner);
    EXPECT_TRUE(PlatformLog().Contains("DialogBoxParamA 105 owner=101"));
}

// Traced: unchecked at first, checked after one click, unchecked after a second. After SetCheck to
// indeterminate, a click gives checked. EnableWindow returns whether the control was already
// disabled, so the first call returns FALSE and the second does not. The click after it is
// refused, so the state stays checked and no fourth 1007 command is sent.
TEST_F(HeadlessDialog, AutoCheckBoxesToggleOnClickButNotWhenDisabled)
{
    std::vector<UINT> seen;
    auto look = [&](HWND d) { seen.push_back(IsDlgButtonChecked(d, 1007)); };
    win.Queue({UserAction::Inspect(look), UserAction::Click(1007), UserAction::Inspect(look),
               UserAction::Click(1007), UserAction::Inspect(look),
               UserAction::SetCheck(1007, BST_INDETERMINATE), UserAction::Click(1007),
               UserAction::Inspect(look), UserAction::Inspect([&](HWND d) {
                   EXPECT_EQ(EnableWindow(GetDlgItem(d, 1007), FALSE), FALSE) << "was enabled";
                   EXPECT_NE(EnableWindow(GetDlgItem(d, 1007), FALSE), FALSE) << "was disabled";
               }),
               UserAction::Click(1007), UserAction::Inspect(look), UserAction::Click(1)});
    EXPECT_EQ(Show(105), 1);
    EXPECT_EQ(seen, (std::vector<UINT>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_CHECKED, BST_CHECKED}));
    EXPECT_EQ(Commands(), (std::vector<int>{1007, 1007, 1007, 1}));
    EXPECT_EQ(win.RefusedClicks(), 1);
}

TEST_F(HeadlessDialog, FailuresEndWithMinusOne)
{
    // No action left: the dialog gives up rather than waiting forever.
    EXPECT_EQ(Show(101), -1);
    EXPECT_TRUE(win.RanOutOfActions());
    EXPECT_EQ(g_received.front().message, WM_INITDIALOG);

    // A dialog told to fail never reaches its procedure.
    g_received.clear();
    // FailDialog makes the next Show of 101 fail before WM_INITDIALOG, leaving the queued click
    // unused.
    win.FailDialog(101);
    win.Queue(UserAction::Click(1000));
    EXPECT_EQ(Show(101), -1);
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(win.PendingActions(), 1u);

    // Unknown templates and templates named by text do not exist.
    EXPECT_EQ(Show(999), -1);
    // Only integer ids made with MAKEINTRESOURCEA are looked up. A name given as text finds
    // nothing.
    EXPECT_EQ(DialogBoxParamA(nullptr, "OPTIONS", nullptr, RecordingProc, 0), -1);
    EXPECT_TRUE(g_received.empty());
}

// The dialog opens at the screen origin, and its window rect has the same 665 x 538 size as its
// client area. After a move to (10,20), control 1026 follows. Its window rect is the dialog origin
// plus (11,11), then 644 x 484 from 429 x 298 units, giving (21,31) to (665,515).
TEST_F(HeadlessDialog, WindowsHavePixelGeometryAndMoveOnTheConfiguredScreen)
{
    win.SetScreenSize(1280, 1024);
    win.Queue(UserAction::Inspect([&](HWND d) {
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
        RECT r;
        ASSERT_TRUE(GetWindowRect(d, &r));
        EXPECT_EQ(r, (RECT{0, 0, 665, 538}));
        ASSERT_TRUE(MoveWindow(d, 10, 20, 665, 538, TRUE));
        ASSERT_TRUE(GetWindowRect(d, &r));
        EXPECT_EQ(r, (RECT{10, 20, 675, 558}));
        HWND area = GetDlgItem(d, 1026);
        ASSERT_TRUE(GetClientRect(area, &r));
        EXPECT_EQ(r, (RECT{0, 0, 644, 484}));
        ASSERT_TRUE(GetWindowRect(area, &r));
        EXPECT_EQ(r, (RECT{21, 31, 665, 515})) << "control rectangles follow the dialog";
        EXPECT_TRUE(SetWindowTextA(d, "Title"));
        EXPECT_EQ(win.Find(d)->text, "Title");
        EXPECT_FALSE(GetClientRect(nullptr, &r));
        EXPECT_EQ(GetDlgItem(d, 4242), nullptr);
    }));
    win.Queue(UserAction::Close());
    EXPECT_EQ(Show(101), 1002);
    // The Close action's WM_CLOSE comes just before WM_DESTROY, the last message recorded.
    EXPECT_EQ(g_received[g_received.size() - 2].message, WM_CLOSE);
}

// MulDiv turns dialog units into the pixels used above. Halves round away from zero: 5/2 gives 3
// and -5/2 gives -3. When the result does not fit in int, as with 0x40000000 * 4 / 2 = 2^31,
// MulDiv gives -1, and so does a zero denominator. 0x40000000 * 4 is 2^32, yet divided by 4 it
// fits, so the product must be kept wider than int.
TEST(DialogUnits, MulDivRoundsToNearestWithHalvesAwayFromZero)
{
    struct Case {
        int number, numerator, denominator, result;
    };
    const Case cases[] = {
        {443, 6, 4, 665},  // 664.5
        {331, 13, 8, 538}, // 537.875
        {7, 13, 8, 11},    // 11.375
        {298, 13, 8, 484}, // 484.25
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {-5, -1, -2, -3},
        {7, 1, 4, 2},
        {-7, 1, 4, -2},
        {0, 6, 4, 0},
        {1, 1, 3, 0},
        {0x40000000, 4, 2, -1},         // does not fit
        {0x40000000, 4, 4, 0x40000000}, // the product may exceed 32 bits
        {12, 5, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

// For each dialog, checks the client size and every control's window rect against DialogPixels.h.
// The dialog is moved to (0,0) first, so screen rects equal the client-area rects listed there.
TEST_F(HeadlessDialog, DialogsAndControlsStandWhereTheirUnitsRoundTo)
{
    for (const DialogPixels& d : kDialogPixels) {
        SCOPED_TRACE(d.templateId);
        // d is captured by reference. The lambda runs during the Show below, while d is still the
        // current element.
        win.Queue(UserAction::Inspect([&](HWND dialog) {
            RECT r;
            ASSERT_TRUE(GetClientRect(dialog, &r));
            EXPECT_EQ(r, (RECT{0, 0, d.width, d.height}));
            ASSERT_TRUE(MoveWindow(dialog, 0, 0, d.width, d.height, FALSE));
            for (const ControlPixels& c : kControlPixels) {
                if (c.templateId != d.templateId)
                    continue;
                SCOPED_TRACE(c.id);
                ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, c.id), &r));
                EXPECT_EQ(r, c.rect);
            }
        }));
        win.Queue(UserAction::Close());
        // Close ends each dialog with 1002. The result is not checked here.
        Show(d.templateId);
    }
}

} // namespace
