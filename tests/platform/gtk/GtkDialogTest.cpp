// The desktop back end's dialogs: laid out from the templates in pixels, their
// buttons and check boxes sending the same commands as the headless ones, the
// close request sending WM_CLOSE, and the options dialog modal over its owner.
#include "DialogPixels.h"
#include "GtkTestSupport.h"
#include "win_resources.h"

#include <algorithm>
#include <string>

namespace {

// Where a control stands in its dialog's client area, as laid out.
RECT Laid(GtkWidget* control, GtkWidget* dialogLayout)
{
    // Translates the control's origin into the layout's coordinates and adds its allocated size,
    // giving a rectangle in the dialog's client area.
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(control, dialogLayout, 0, 0, &x, &y);
    return {x, y, x + gtk_widget_get_allocated_width(control), y + gtk_widget_get_allocated_height(control)};
}

// Buttons and frames give their GTK label, a null label read as empty; any other widget counts as
// unlabelled, so its template text must be empty for the check to pass.
std::string Label(GtkWidget* w)
{
    if (GTK_IS_BUTTON(w))
        return gtk_button_get_label(GTK_BUTTON(w)) ? gtk_button_get_label(GTK_BUTTON(w)) : "";
    if (GTK_IS_FRAME(w))
        return gtk_frame_get_label(GTK_FRAME(w)) ? gtk_frame_get_label(GTK_FRAME(w)) : "";
    return "";
}

TEST(GtkDialogs, BothTemplatesAreLaidOutInPixelsWithTheirStates)
{
    // Each dialog in kDialogPixels is run once and checked against its template and the pixel
    // tables.
    for (const DialogPixels& pixels : kDialogPixels) {
        const int templateId = pixels.templateId;
        SCOPED_TRACE(templateId);
        const DialogTemplate* t = FindDialogTemplate(templateId);
        ASSERT_NE(t, nullptr);
        DialogRun run;
        run.templateId = templateId;
        run.shown = [&](HWND dialog) {
            GtkWin& win = Desktop();
            GtkWidget* window = win.Widget(dialog);
            GtkWidget* layout = win.Container(dialog);
            // The layout's allocation and GetClientRect must both equal the table's client size.
            const int width = pixels.width, height = pixels.height;
            EXPECT_EQ(gtk_widget_get_allocated_width(layout), width);
            EXPECT_EQ(gtk_widget_get_allocated_height(layout), height);
            RECT client;
            GetClientRect(dialog, &client);
            EXPECT_EQ(client, (RECT{0, 0, width, height}));
            // Caption bar maps to decoration, system menu to a close button, and the caption to
            // the title.
            EXPECT_EQ(gtk_window_get_decorated(GTK_WINDOW(window)), t->captionBar ? TRUE : FALSE);
            EXPECT_EQ(gtk_window_get_deletable(GTK_WINDOW(window)), t->systemMenu ? TRUE : FALSE);
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), t->caption);

            for (const ControlTemplate& c : t->controls) {
                SCOPED_TRACE(c.id);
                HWND item = GetDlgItem(dialog, c.id);
                GtkWidget* w = win.Widget(item);
                ASSERT_NE(w, nullptr);
                // Every control of the template needs an entry for this template in
                // kControlPixels; a missing one fails instead of being skipped.
                const auto where = std::find_if(
                    std::begin(kControlPixels), std::end(kControlPixels),
                    [&](const ControlPixels& p) { return p.templateId == templateId && p.id == c.id; });
                ASSERT_NE(where, std::end(kControlPixels));
                const RECT expected = where->rect;
                RECT reported;
                GetWindowRect(item, &reported);
                // GetWindowRect on a control is checked against the same rectangle as the laid-out
                // position below.
                EXPECT_EQ(reported, expected);
                EXPECT_EQ(gtk_widget_get_visible(w), c.visible ? TRUE : FALSE);
                EXPECT_EQ(gtk_widget_get_sensitive(w), c.disabled ? FALSE : TRUE);
                EXPECT_EQ(Label(w), c.text);
                if (c.visible) { // the theme must not grow a control past its rectangle
                    EXPECT_EQ(Laid(w, layout), expected);
                }
            }
            // The dialog is ended from inside shown, and 7 is the value RunDialog must return.
            EndDialog(dialog, 7);
        };
        EXPECT_EQ(RunDialog(run), 7);
        // The messages list shows the procedure saw only creation and destruction while shown ran.
        EXPECT_EQ(Desktop().Widget(run.handle), nullptr) << "the window goes when the dialog ends";
        EXPECT_EQ(run.messages, (std::vector<UINT>{WM_INITDIALOG, WM_DESTROY}));
    }
}

TEST(GtkDialogs, TheStartWindowHasAOnePixelBorderOnTheScreen)
{
    DialogRun run;
    run.templateId = 101;
    run.shown = [](HWND dialog) {
        GdkWindow* window = gtk_widget_get_window(Desktop().Widget(dialog));
        int left = 0, top = 0;
        gdk_window_get_origin(window, &left, &top);
        // The sampled area is 665 by 538 pixels, taken from the root window at the window's
        // origin.
        const int width = 665, height = 538;
        auto is = [](const guchar* p, const unsigned char* rgb) {
            return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
        };
        GdkPixbuf* shot = nullptr;
        std::string fault;
        // Each try takes a fresh screenshot and drops the last; PumpUntil repeats it while the
        // window may still be drawing.
        const bool framed = PumpUntil([&] {
            if (shot)
                g_object_unref(shot);
            shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, width, height);
            if (!shot)
                return false;
            const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
            const guchar* pixels = gdk_pixbuf_get_pixels(shot);
            auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
            // Every pixel of the edge is the border; one pixel in, the
            // window's own background begins.
            for (int x = 0; x < width; ++x)
                for (int y : {0, height - 1})
                    if (!is(at(x, y), kThinBorderRgb)) {
                        // fault names the first pixel that failed, for the message if every try
                        // fails.
                        fault = "edge pixel " + std::to_string(x) + "," + std::to_string(y);
                        return false;
                    }
            for (int y = 0; y < height; ++y)
                for (int x : {0, width - 1})
                    if (!is(at(x, y), kThinBorderRgb)) {
                        fault = "edge pixel " + std::to_string(x) + "," + std::to_string(y);
                        return false;
                    }
            // One pixel in from each side, at its middle, must not be the border colour, so the
            // border is exactly one pixel wide.
            for (const auto& [x, y] : {std::pair{1, height / 2}, std::pair{width - 2, height / 2},
                                       std::pair{width / 2, 1}, std::pair{width / 2, height - 2}})
                if (is(at(x, y), kThinBorderRgb)) {
                    fault = "inner pixel " + std::to_string(x) + "," + std::to_string(y) + " is the border";
                    return false;
                }
            return true;
        });
        EXPECT_TRUE(framed) << fault;
        if (shot) {
            // The last screenshot is saved whether the check passed or not.
            gdk_pixbuf_save(shot, "start-window-border.png", "png", nullptr, nullptr);
            g_object_unref(shot);
        }
        EndDialog(dialog, 1002);
    };
    EXPECT_EQ(RunDialog(run), 1002);
}

TEST(GtkDialogs, ButtonsAndCheckBoxesSendTheirIdsAndCheckBoxesToggle)
{
    std::vector<UINT> statesSeen; // of 1009 as each of its commands arrives
    DialogRun run;
    run.templateId = 105;
    run.proc = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == 1009) {
            // The state is read when the command arrives, so it already shows the toggle.
            statesSeen.push_back(IsDlgButtonChecked(dialog, 1009));
            EXPECT_EQ(reinterpret_cast<HWND>(lParam), GetDlgItem(dialog, 1009));
            EXPECT_EQ(HIWORD(wParam), BN_CLICKED);
        }
        if (message == WM_COMMAND && LOWORD(wParam) == 1)
            EndDialog(dialog, 1);
        return message == WM_INITDIALOG ? TRUE : 0;
    };
    run.shown = [&](HWND dialog) {
        GtkWin& win = Desktop();
        auto widget = [&](int id) { return win.Widget(GetDlgItem(dialog, id)); };
        auto click = [&](int id) { gtk_button_clicked(GTK_BUTTON(widget(id))); };

        // Two clicks: checked, then unchecked.
        click(1009);
        click(1009);
        // Set by the program: no command, and the box shows the state.
        EXPECT_TRUE(CheckDlgButton(dialog, 1009, BST_INDETERMINATE));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1009), BST_INDETERMINATE);
        EXPECT_TRUE(gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(widget(1009))));
        click(1009); // from indeterminate to checked
        EXPECT_FALSE(gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(widget(1009))));
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(1009))));

        // Hidden and disabled controls send nothing.
        click(1008);
        // EnableWindow returns whether the window was disabled before: FALSE here, since it was
        // enabled.
        EXPECT_EQ(EnableWindow(GetDlgItem(dialog, 1007), FALSE), FALSE) << "it was enabled";
        EXPECT_FALSE(gtk_widget_get_sensitive(widget(1007)));
        // A click on the insensitive widget is dropped.
        click(1007);
        EXPECT_EQ(EnableWindow(GetDlgItem(dialog, 1007), TRUE), TRUE) << "it was disabled";
        // Enabled again, the click goes through and checks the box.
        click(1007);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1007), BST_CHECKED);

        // 2 sends its id but does not end the dialog: the procedure ends only on 1.
        click(2);
        click(1);
    };
    EXPECT_EQ(RunDialog(run), 1);
    // The three 1009 commands saw checked, unchecked, checked; the program's indeterminate setting
    // sent none.
    EXPECT_EQ(statesSeen, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
    EXPECT_EQ(run.commands, (std::vector<WORD>{1009, 1009, 1009, 1007, 2, 1}));
}

TEST(GtkDialogs, TheCloseRequestSendsWmCloseAndTheProcedureDecides)
{
    int closes = 0;
    DialogRun run;
    run.templateId = 101;
    run.proc = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // The first WM_CLOSE is ignored by returning 0; only the second ends the dialog.
        if (message == WM_CLOSE && ++closes == 2)
            EndDialog(dialog, 1002);
        return 0;
    };
    run.shown = [&](HWND dialog) {
        GtkWidget* window = Desktop().Widget(dialog);
        gtk_window_close(GTK_WINDOW(window));
        // The close request arrives through the main loop, so the loop is pumped until the
        // procedure has counted it.
        EXPECT_TRUE(PumpUntil([&] { return closes == 1; }));
        EXPECT_TRUE(gtk_widget_get_visible(window)) << "the first close was refused by the procedure";
        gtk_window_close(GTK_WINDOW(window));
    };
    EXPECT_EQ(RunDialog(run), 1002);
    EXPECT_EQ(closes, 2);
}

// Only a dialog ends: EndDialog on one of its controls or on no window is
// refused and leaves the dialog up.
TEST(GtkDialogs, EndDialogTakesOnlyADialog)
{
    DialogRun run;
    run.templateId = 101;
    run.shown = [&](HWND dialog) {
        HWND control = GetDlgItem(dialog, 1000);
        ASSERT_NE(control, nullptr);
        // A control handle and a null handle are both refused with FALSE, and the dialog stays up.
        EXPECT_FALSE(EndDialog(control, 5));
        EXPECT_FALSE(EndDialog(nullptr, 6));
        EXPECT_NE(Desktop().Widget(dialog), nullptr);
        EXPECT_TRUE(EndDialog(dialog, 7));
    };
    EXPECT_EQ(RunDialog(run), 7);
}

TEST(GtkDialogs, TheOptionsDialogIsModalOverItsOwnerWhichTakesNoCloseMeanwhile)
{
    DialogRun start;
    start.templateId = 101;
    start.shown = [&](HWND startWindow) {
        DialogRun options;
        options.templateId = 105;
        options.owner = GetDlgItem(startWindow, 1026); // a control: its dialog owns
        options.shown = [&](HWND dialog) {
            GtkWidget* window = Desktop().Widget(dialog);
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window)));
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)),
                      GTK_WINDOW(Desktop().Widget(startWindow)));
            // A close request on the owner while the options dialog is up; the WM_CLOSE count at
            // the end shows it never reached the start window's procedure.
            gtk_window_close(GTK_WINDOW(Desktop().Widget(startWindow)));
            // The condition never holds, so this pumps for the whole period, giving any close time
            // to arrive.
            PumpUntil([] { return false; }, 100);
            EndDialog(dialog, 2);
        };
        EXPECT_EQ(RunDialog(options), 2);
        // Once ended, the options dialog is no longer open.
        EXPECT_EQ(Desktop().OpenDialog(105), nullptr);
        EndDialog(startWindow, 1000);
    };
    EXPECT_EQ(RunDialog(start), 1000);
    EXPECT_EQ(std::count(start.messages.begin(), start.messages.end(), WM_CLOSE), 0);
}

TEST(GtkDialogs, MoveWindowPlacesTheWindowOnTheScreen)
{
    DialogRun run;
    run.templateId = 105;
    run.proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) // before it is shown, as the start window centres itself
            MoveWindow(dialog, 40, 30, 279, 130, TRUE);
        return 0;
    };
    run.shown = [](HWND dialog) {
        GdkWindow* w = gtk_widget_get_window(Desktop().Widget(dialog));
        int x = -1, y = -1;
        // The screen position can lag the call, so the origin is polled until it reaches 40,30 or
        // the limit passes.
        EXPECT_TRUE(PumpUntil(
            [&] {
                gdk_window_get_origin(w, &x, &y);
                return x == 40 && y == 30;
            },
            2000))
            << x << "," << y;
        RECT r;
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r, (RECT{40, 30, 319, 160}));
        EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
        EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
        EndDialog(dialog, 1);
    };
    EXPECT_EQ(RunDialog(run), 1);
}

} // namespace
