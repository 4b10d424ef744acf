/*
 * Implements the window back end on GTK 3. The constructor initialises GTK and installs the dialog
 * stylesheet for the default screen. DialogBoxParam finds a template, and Build turns it into a
 * top-level GtkWindow whose GtkFixed holds one widget per control, each Window record added to the
 * window table that the other methods look up by handle. Signal handlers route clicks and close
 * requests to Clicked and CloseRequested, which call the dialog procedure with WM_COMMAND or
 * WM_CLOSE. The modal loop is a nested GLib main loop that EndDialog quits; after it the procedure
 * gets WM_DESTROY and the records leave the table before the widget is destroyed.
 */
#include "gtk_win.h"

#include <gtk/gtk.h>

namespace {
// The dialog look: the 8-point dialog font, buttons and check boxes no taller
// than their template rectangles, and the flat buttons' single-line border.
constexpr const char* kDialogCss = R"(
.pd-dialog { font-family: Sans; font-size: 8pt; }
.pd-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }
.pd-dialog button.pd-flat { border: 1px solid #6d6d6d; border-radius: 0; box-shadow: none;
                            background-image: none; background-color: #e1e1e1; }
.pd-dialog button.pd-flat:hover { background-color: #e5f1fb; }
.pd-dialog checkbutton { min-height: 0; padding: 0; }
.pd-dialog check { min-width: 12px; min-height: 12px; margin: 0 3px 0 0; }
.pd-dialog checkbutton label { margin: 0; }
)";

// A popup's thin border: one pixel around the window's edge, drawn over its
// contents. Windows with a caption bar get their frame from the window
// manager.
gboolean PaintThinBorder(GtkWidget* widget, cairo_t* cr, gpointer)
{
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, kThinBorderRgb[0] / 255.0, kThinBorderRgb[1] / 255.0, kThinBorderRgb[2] / 255.0);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset puts a one-pixel line on pixel centres: for a width of 200 the stroke
    // runs from x 0.5 to 199.5 and fills exactly columns 0 and 199.
    cairo_rectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0);
    cairo_stroke(cr);
    // Connected with g_signal_connect_after, so the contents are drawn first and the border lies
    // over them; FALSE lets any later handlers run.
    return FALSE;
}

// Background of a BlackRect control, filling its whole allocation.
gboolean PaintBlack(GtkWidget* widget, cairo_t* cr, gpointer)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                    gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE; // then the embedded children draw
}

void OnClicked(GtkButton*, gpointer data)
{
    // data is the control's Window record as connected in Build; the unique_ptr that owns it is
    // moved into its dialog's children, so the address stays the same.
    auto* control = static_cast<GtkWin::Window*>(data);
    control->backend->Clicked(control);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* dialog = static_cast<GtkWin::Window*>(data);
    dialog->backend->CloseRequested(dialog);
    // TRUE stops GTK's default handling, which would destroy the window.
    return TRUE; // the dialog procedure decides; the window stays until EndDialog
}

// A label that does not fit its button is cut, so the button keeps its
// template size.
void EllipsizeLabel(GtkWidget* button)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
    if (child && GTK_IS_LABEL(child))
        gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
}
} // namespace

GtkWin::GtkWin()
{
    // Fails without a display; available_ then stays false, so DialogBoxParam returns -1 and
    // GetSystemMetrics returns 0.
    available_ = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!available_)
        return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kDialogCss, -1, nullptr);
    // Application priority puts these rules above the theme's.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider, so the local one is dropped.
    g_object_unref(css);
}

GtkWin::~GtkWin() = default;

GtkWin* CurrentGtkWin()
{
    // The cast yields null when the back end in use is not a GtkWin.
    return dynamic_cast<GtkWin*>(&GetWinBackend());
}

GtkWidget* GtkWin::Widget(HWND window) const
{
    // Lookup yields null for a handle that is not in the table.
    Window* w = windows_.Lookup(window);
    return w ? w->widget : nullptr;
}

GtkWidget* GtkWin::Container(HWND window) const
{
    Window* w = windows_.Lookup(window);
    return w ? w->fixed : nullptr;
}

HWND GtkWin::OpenDialog(int templateId) const
{
    return windows_.OpenDialog(templateId);
}

std::unique_ptr<GtkWin::Window> GtkWin::Build(const DialogTemplate& t, Window* owner, DLGPROC proc)
{
    // Each control in t.controls yields exactly one child, pushed in template order, so
    // children[i] belongs to t.controls[i]; DialogBoxParam's focus search relies on this.
    auto d = std::make_unique<Window>();
    d->backend = this;
    d->id = t.id;
    d->proc = proc;
    const int width = DialogUnitsToPixelsX(t.cx);
    const int height = DialogUnitsToPixelsY(t.cy);
    d->rect = {0, 0, width, height};

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), t.caption);
    // A template without a caption bar gives an undecorated window.
    gtk_window_set_decorated(GTK_WINDOW(window), t.captionBar);
    gtk_window_set_deletable(GTK_WINDOW(window), t.systemMenu);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "pd-dialog");
    // An owned dialog stays above its owner and blocks input to it.
    if (owner) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->widget));
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    }
    GtkWidget* fixed = gtk_fixed_new();
    // The size is requested on the layout, not the window, so the client area matches the template
    // and the window manager adds any frame outside it.
    gtk_widget_set_size_request(fixed, width, height);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    gtk_widget_show(fixed);
    d->widget = window;
    d->fixed = fixed;
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), d.get());
    // Only captionless popups get the drawn border.
    if (t.thinBorder && !t.captionBar)
        g_signal_connect_after(window, "draw", G_CALLBACK(PaintThinBorder), nullptr);
    windows_.Add(d.get());

    for (const ControlTemplate& c : t.controls) {
        auto w = std::make_unique<Window>();
        w->backend = this;
        w->parent = d.get();
        w->id = c.id;
        w->kind = c.kind;
        const int x = DialogUnitsToPixelsX(c.x);
        const int y = DialogUnitsToPixelsY(c.y);
        const int cx = DialogUnitsToPixelsX(c.cx);
        const int cy = DialogUnitsToPixelsY(c.cy);
        // Stored in pixels relative to the dialog's client area, with right = x + cx and bottom =
        // y + cy.
        w->rect = {x, y, x + cx, y + cy};

        GtkWidget* widget = nullptr;
        switch (c.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            widget = gtk_button_new_with_label(c.text);
            EllipsizeLabel(widget);
            if (c.flat)
                gtk_style_context_add_class(gtk_widget_get_style_context(widget), "pd-flat");
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), w.get());
            break;
        case ControlKind::AutoCheckBox:
            widget = gtk_check_button_new_with_label(c.text);
            EllipsizeLabel(widget);
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), w.get());
            break;
        case ControlKind::BlackRect:
            widget = gtk_fixed_new();
            // The black rectangle's own fixed layout is what Container returns, so other widgets
            // can be embedded in it.
            w->fixed = widget;
            g_signal_connect(widget, "draw", G_CALLBACK(PaintBlack), nullptr);
            break;
        case ControlKind::GroupBox:
            widget = gtk_frame_new(c.text);
            break;
        }
        gtk_widget_set_size_request(widget, cx, cy);
        gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
        // Check buttons are buttons too; a control without a tab stop cannot take the focus.
        if (GTK_IS_BUTTON(widget))
            gtk_widget_set_can_focus(widget, c.tabStop);
        gtk_widget_set_sensitive(widget, !c.disabled);
        // Hidden controls stay hidden, since showing the window later does not show its children
        // recursively.
        if (c.visible)
            gtk_widget_show(widget);
        if (c.kind == ControlKind::DefPushButton) {
            // The default push button is the one Enter activates.
            gtk_widget_set_can_default(widget, TRUE);
            gtk_window_set_default(GTK_WINDOW(window), widget);
        }
        w->widget = widget;
        windows_.Add(w.get());
        d->children.push_back(std::move(w));
    }
    return d;
}

INT_PTR GtkWin::DialogBoxParam(HINSTANCE, int templateId, HWND owner, DLGPROC proc, LPARAM param)
{
    const DialogTemplate* t = FindDialogTemplate(templateId);
    // -1 without a display, for an unknown template or without a procedure.
    if (!available_ || !t || !proc)
        return -1;
    // A dialog is owned by a top-level window, never by a control.
    Window* ownerWindow = windows_.Lookup(owner);
    // Climbs from a control handle to its dialog.
    while (ownerWindow && ownerWindow->parent)
        ownerWindow = ownerWindow->parent;

    std::unique_ptr<Window> dialog = Build(*t, ownerWindow, proc);
    Window* d = dialog.get();
    // Pushing makes it the innermost open dialog, which CloseRequested and OpenDialog consult.
    windows_.Push(d);

    // The first tab stop receives the focus when the procedure asks for it.
    Window* focus = nullptr;
    // Index i of the template picks children[i] because Build keeps the two in the same order.
    for (size_t i = 0; i < t->controls.size() && !focus; ++i)
        if (t->controls[i].tabStop && t->controls[i].visible && !t->controls[i].disabled)
            focus = d->children[i].get();
    // As in Win32, wParam names the control to focus and a nonzero result asks for the focus to be
    // set.
    const INT_PTR setFocus =
        d->proc(d->handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus ? focus->handle : nullptr), param);

    // The procedure may call EndDialog during WM_INITDIALOG; then the window is never shown.
    if (!d->ended) {
        gtk_widget_show(d->widget);
        if (setFocus && focus)
            gtk_widget_grab_focus(focus->widget);
        d->loop = g_main_loop_new(nullptr, FALSE);
        // EndDialog quits only a loop that already exists, so an end set before the loop was
        // created must be checked here or the loop would run with nothing to quit it.
        if (!d->ended)
            g_main_loop_run(d->loop);
        g_main_loop_unref(d->loop);
        d->loop = nullptr;
    }

    // Sent while the dialog is still registered, so the procedure can still use its handles; Pop
    // and Forget then remove it before the widget goes.
    d->proc(d->handle, WM_DESTROY, 0, 0);
    const INT_PTR result = d->result;
    windows_.Pop();
    windows_.Forget(d);
    gtk_widget_destroy(d->widget);
    return result;
}

BOOL GtkWin::EndDialog(HWND dialog, INT_PTR result)
{
    Window* d = windows_.Lookup(dialog);
    // Only dialogs end; a control handle has a parent and is refused.
    if (!d || d->parent)
        return FALSE;
    d->ended = true;
    d->result = result;
    // The loop is null while WM_INITDIALOG runs; the ended flag alone stops DialogBoxParam from
    // starting it.
    if (d->loop)
        g_main_loop_quit(d->loop);
    return TRUE;
}

void GtkWin::Clicked(Window* c)
{
    // SetCheck's gtk_toggle_button_set_active emits "clicked"; the program's own changes are not
    // reported back to it.
    if (quiet_)
        return;
    Window* d = c->parent;
    // Clicks that arrive after EndDialog, or on a disabled or hidden control, are dropped.
    if (!d || d->ended || !gtk_widget_is_sensitive(c->widget) || !gtk_widget_get_visible(c->widget))
        return;
    if (c->kind == ControlKind::AutoCheckBox)
        SetCheck(c, c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    // The low word of wParam carries the control id and the high word BN_CLICKED; lParam is the
    // control's handle.
    d->proc(d->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), BN_CLICKED),
            reinterpret_cast<LPARAM>(c->handle));
}

void GtkWin::CloseRequested(Window* d)
{
    // Only the innermost dialog takes input: its owners are disabled.
    if (d->ended || windows_.Open().empty() || windows_.Open().back() != d)
        return;
    d->proc(d->handle, WM_CLOSE, 0, 0);
}

void GtkWin::SetCheck(Window* c, UINT state)
{
    c->check = state;
    quiet_ = true;
    // Inconsistent is set before active so the widget shows the indeterminate mark when state is
    // BST_INDETERMINATE.
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c->widget), state == BST_INDETERMINATE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), state == BST_CHECKED);
    quiet_ = false;
}

HWND GtkWin::GetDlgItem(HWND dialog, int id)
{
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    return c ? c->handle : nullptr;
}

BOOL GtkWin::SetWindowText(HWND window, LPCSTR text)
{
    Window* w = windows_.Lookup(window);
    if (!w)
        return FALSE;
    // A null text is taken as empty.
    const char* t = text ? text : "";
    // A dialog takes the text as its title, buttons and check boxes as their label, a group box as
    // its frame label; other controls keep nothing but the call still returns TRUE.
    if (!w->parent) {
        gtk_window_set_title(GTK_WINDOW(w->widget), t);
    } else if (GTK_IS_BUTTON(w->widget)) {
        gtk_button_set_label(GTK_BUTTON(w->widget), t);
        // The ellipsis is set again on the label the button holds after the change.
        EllipsizeLabel(w->widget);
    } else if (GTK_IS_FRAME(w->widget)) {
        gtk_frame_set_label(GTK_FRAME(w->widget), t);
    }
    return TRUE;
}

BOOL GtkWin::GetWindowRect(HWND window, RECT* rect)
{
    return windows_.ScreenRect(window, rect) ? TRUE : FALSE;
}

BOOL GtkWin::GetClientRect(HWND window, RECT* rect)
{
    return windows_.ClientRect(window, rect) ? TRUE : FALSE;
}

BOOL GtkWin::MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    Window* w = windows_.Lookup(window);
    // Negative sizes are refused; zero is accepted.
    if (!w || width < 0 || height < 0)
        return FALSE;
    w->rect = {x, y, x + width, y + height};
    // A dialog moves in screen coordinates and sizes its client area; a control moves inside its
    // dialog's layout.
    if (!w->parent) {
        gtk_window_move(GTK_WINDOW(w->widget), x, y);
        gtk_widget_set_size_request(w->fixed, width, height);
    } else {
        gtk_fixed_move(GTK_FIXED(w->parent->fixed), w->widget, x, y);
        gtk_widget_set_size_request(w->widget, width, height);
    }
    return TRUE;
}

int GtkWin::GetSystemMetrics(int index)
{
    // Only the screen width and height are known; every other index gives 0.
    if (!available_ || (index != SM_CXSCREEN && index != SM_CYSCREEN))
        return 0;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may report no primary monitor; the first monitor stands in for it.
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return 0;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    return index == SM_CXSCREEN ? g.width : g.height;
}

UINT GtkWin::IsDlgButtonChecked(HWND dialog, int id)
{
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    // An unknown dialog or id reads as BST_UNCHECKED.
    return c ? c->check : BST_UNCHECKED;
}

BOOL GtkWin::CheckDlgButton(HWND dialog, int id, UINT state)
{
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    // Only check boxes take a state, and only BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
    if (!c || c->kind != ControlKind::AutoCheckBox || state > BST_INDETERMINATE)
        return FALSE;
    SetCheck(c, state);
    return TRUE;
}

BOOL GtkWin::EnableWindow(HWND window, BOOL enable)
{
    Window* w = windows_.Lookup(window);
    if (!w)
        return FALSE;
    // As in Win32, the result is whether the window was disabled before the call.
    const BOOL wasDisabled = gtk_widget_get_sensitive(w->widget) ? FALSE : TRUE;
    gtk_widget_set_sensitive(w->widget, enable != FALSE);
    return wasDisabled;
}

LRESULT GtkWin::DefWindowProc(HWND, UINT, WPARAM, LPARAM)
{
    // There is no default processing; every message yields 0.
    return 0;
}

void GtkWin::InitCommonControls() {}

void GtkWin::PostQuitMessage(int exitCode)
{
    // Only recorded; QuitCode reads it back, -1 until this is called.
    quitCode_ = exitCode;
}

WinBackend& DefaultWinBackend()
{
    // Constructed on the first call, which is when GTK is initialised.
    static GtkWin backend;
    return backend;
}

LONG_PTR GtkWin::SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    // Only GWLP_USERDATA is stored; any other index stores nothing and returns 0.
    return index == GWLP_USERDATA ? windows_.SetUser(window, value) : 0;
}

LONG_PTR GtkWin::GetWindowLongPtr(HWND window, int index)
{
    return index == GWLP_USERDATA ? windows_.User(window) : 0;
}
