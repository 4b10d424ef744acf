/*
 * Answers the window calls from records in memory. DialogBoxParam builds a dialog and its controls
 * from a resource template and registers them in the window table. It then sends WM_INITDIALOG and
 * runs a modal loop that performs one scripted action at a time, until EndDialog marks the dialog
 * ended or the script is empty. Each action becomes a message to the dialog procedure. What that
 * procedure calls back (GetDlgItem, CheckDlgButton, EndDialog and the rest) reads and changes the
 * same records. A procedure that opens another dialog draws on the same queue, so the script lists
 * actions in the order the nested dialogs need them.
 */
#include "win_headless.h"

#include "win_log.h"

#include <cstdio>

HeadlessWin::HeadlessWin() = default;
HeadlessWin::~HeadlessWin() = default;

void HeadlessWin::Queue(UserAction action)
{
    script_.push_back(std::move(action));
}

void HeadlessWin::Queue(std::vector<UserAction> actions)
{
    for (auto& a : actions)
        script_.push_back(std::move(a));
}

void HeadlessWin::SetScreenSize(int width, int height)
{
    screenWidth_ = width;
    screenHeight_ = height;
}

void HeadlessWin::FailDialog(int templateId)
{
    failing_.insert(templateId);
}

const HeadlessWin::Window* HeadlessWin::Find(HWND window) const
{
    return windows_.Lookup(window);
}

HWND HeadlessWin::OpenDialog(int templateId) const
{
    return windows_.OpenDialog(templateId);
}

// Only a dialog handle is searched for children: a control's handle gives null even when the id
// would match.
const HeadlessWin::Window* HeadlessWin::Control(HWND dialog, int id) const
{
    Window* d = windows_.Lookup(dialog);
    return d && !d->parent ? windows_.ChildOf(d, id) : nullptr;
}

// A null handle is named "0", and a handle with no open window behind it is named "?".
std::string HeadlessWin::Name(HWND window) const
{
    const Window* w = windows_.Lookup(window);
    if (!w)
        return window ? "?" : "0";
    if (w->parent)
        return std::to_string(w->parent->id) + "/" + std::to_string(w->id);
    return std::to_string(w->id);
}

void HeadlessWin::Log(std::string entry) const
{
    PlatformLog().Add(std::move(entry));
}

void HeadlessWin::Note(const std::string& text) const
{
    if (notes_)
        notes_(text);
}

// Controls are built in template order, so children[i] is the window of controls[i], and
// DialogBoxParam relies on that when it picks the focus. Each value is converted on its own: the
// start window's 443 by 331 units become 665 by 538 pixels (664.5 and 537.875 rounded). Control
// 1000 at x 7 with width 90 spans 11 to 146.
std::unique_ptr<HeadlessWin::Window> HeadlessWin::Build(const DialogTemplate& t, HWND owner, DLGPROC proc)
{
    auto d = std::make_unique<Window>();
    d->id = t.id;
    d->text = t.caption;
    d->rect = {0, 0, DialogUnitsToPixelsX(t.cx), DialogUnitsToPixelsY(t.cy)};
    d->proc = proc;
    d->owner = owner;
    windows_.Add(d.get());
    for (const ControlTemplate& c : t.controls) {
        auto w = std::make_unique<Window>();
        w->parent = d.get();
        w->id = c.id;
        w->kind = c.kind;
        w->text = c.text;
        const int x = DialogUnitsToPixelsX(c.x);
        const int y = DialogUnitsToPixelsY(c.y);
        w->rect = {x, y, x + DialogUnitsToPixelsX(c.cx), y + DialogUnitsToPixelsY(c.cy)};
        w->visible = c.visible;
        w->enabled = !c.disabled;
        windows_.Add(w.get());
        d->children.push_back(std::move(w));
    }
    return d;
}

INT_PTR HeadlessWin::DialogBoxParam(HINSTANCE, int templateId, HWND owner, DLGPROC proc, LPARAM param)
{
    Log("DialogBoxParamA " + std::to_string(templateId) + " owner=" + Name(owner));
    const DialogTemplate* t = FindDialogTemplate(templateId);
    // A template marked by FailDialog, a number not in the resources and a null procedure all
    // return -1 before anything is built, shown or added to DialogsShown.
    if (failing_.count(templateId) || !t || !proc) {
        Log("DialogBoxParamA " + std::to_string(templateId) + " -> -1");
        return -1;
    }
    std::unique_ptr<Window> dialog = Build(*t, owner, proc);
    Window* d = dialog.get();
    windows_.Push(d);
    shown_.push_back(templateId);

    // The first tab stop receives the focus.
    HWND focus = nullptr;
    // A control that is hidden or disabled is skipped, and with none left the focus stays null. In
    // the start window the focus goes to 1000, and in Options to OK.
    for (size_t i = 0; i < t->controls.size() && !focus; ++i)
        if (t->controls[i].tabStop && t->controls[i].visible && !t->controls[i].disabled)
            focus = d->children[i]->handle;
    proc(d->handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);

    while (!d->ended) {
        // Running dry fails only this dialog, with -1, and sets RanOutOfActions. Unless its
        // procedure ends it, an enclosing dialog then finds the same empty queue and fails in
        // turn.
        if (script_.empty()) {
            Log("user: no action left in " + std::to_string(templateId));
            Note("no action left for window " + std::to_string(templateId) + ": it fails");
            ranOut_ = true;
            d->ended = true;
            d->result = -1;
            break;
        }
        // The action leaves the queue before it runs, so a dialog it opens sees only the actions
        // after it.
        UserAction action = std::move(script_.front());
        script_.pop_front();
        Perform(d, action);
    }

    // WM_DESTROY reaches the procedure while the records are still registered, so it can still
    // read its controls.
    proc(d->handle, WM_DESTROY, 0, 0);
    const INT_PTR result = d->result;
    windows_.Pop();
    windows_.Forget(d);
    Log("DialogBoxParamA " + std::to_string(templateId) + " -> " + std::to_string(result));
    return result;
}

void HeadlessWin::Perform(Window* d, UserAction& a)
{
    const std::string id = std::to_string(a.control);
    Window* c = windows_.ChildOf(d, a.control);
    switch (a.kind) {
    case UserAction::Kind::Click: {
        // The checks run in this order, so a control that is both hidden and disabled is reported
        // as hidden.
        const char* why = !c            ? "no such control"
                          : !c->visible ? "hidden"
                          : !c->enabled ? "disabled"
                                        : nullptr;
        if (why) {
            ++refused_;
            Log("user: click " + id + " refused (" + why + ")");
            if (!c)
                Note("click " + id + " refused: window " + std::to_string(d->id) + " has no control " + id);
            else
                Note("click " + id + " refused: the control is " + why + " (\"command " + id +
                     "\" sends its command all the same)");
            return;
        }
        if (c->kind == ControlKind::BlackRect || c->kind == ControlKind::GroupBox) {
            Log("user: click " + id + " (no notification)"); // static controls do not notify
            return;
        }
        // An auto check box toggles before the notification, so IsDlgButtonChecked inside the
        // procedure already sees the new state. Any state other than checked becomes checked.
        if (c->kind == ControlKind::AutoCheckBox)
            c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Log("user: click " + id);
        d->proc(d->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(a.control), BN_CLICKED),
                reinterpret_cast<LPARAM>(c->handle));
        return;
    }
    // Command skips every check and sends BN_CLICKED even for a hidden, disabled or missing
    // control, with a zero lParam when there is no such control.
    case UserAction::Kind::Command:
        Log("user: command " + id);
        d->proc(d->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(a.control), BN_CLICKED),
                c ? reinterpret_cast<LPARAM>(c->handle) : 0);
        return;
    case UserAction::Kind::Close:
        Log("user: close");
        d->proc(d->handle, WM_CLOSE, 0, 0);
        return;
    // The state changes without notifying the procedure, and a missing control is ignored.
    case UserAction::Kind::SetCheck:
        Log("user: check " + id + " " + std::to_string(a.state));
        if (c)
            c->check = a.state;
        return;
    case UserAction::Kind::Inspect:
        if (a.inspect)
            a.inspect(d->handle);
        return;
    }
}

// Only the flag is set: the modal loop sees it after the current action returns. A control's
// handle or an unknown one gives FALSE, and a second call overwrites the result.
BOOL HeadlessWin::EndDialog(HWND dialog, INT_PTR result)
{
    Log("EndDialog " + Name(dialog) + " " + std::to_string(result));
    Window* d = windows_.Lookup(dialog);
    if (!d || d->parent)
        return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND HeadlessWin::GetDlgItem(HWND dialog, int id)
{
    Log("GetDlgItem " + Name(dialog) + " " + std::to_string(id));
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    return c ? c->handle : nullptr;
}

BOOL HeadlessWin::SetWindowText(HWND window, LPCSTR text)
{
    Log("SetWindowTextA " + Name(window) + " " + (text ? text : ""));
    Window* w = windows_.Lookup(window);
    if (!w)
        return FALSE;
    w->text = text ? text : "";
    return TRUE;
}

BOOL HeadlessWin::GetWindowRect(HWND window, RECT* rect)
{
    Log("GetWindowRect " + Name(window));
    return windows_.ScreenRect(window, rect) ? TRUE : FALSE;
}

BOOL HeadlessWin::GetClientRect(HWND window, RECT* rect)
{
    Log("GetClientRect " + Name(window));
    return windows_.ClientRect(window, rect) ? TRUE : FALSE;
}

BOOL HeadlessWin::MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    Log("MoveWindow " + Name(window) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
        std::to_string(width) + "x" + std::to_string(height) + (repaint ? " repaint" : ""));
    Window* w = windows_.Lookup(window);
    if (!w)
        return FALSE;
    w->rect = {x, y, x + width, y + height};
    return TRUE;
}

int HeadlessWin::GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return screenWidth_;
    case SM_CYSCREEN:
        return screenHeight_;
    default:
        return 0;
    }
}

UINT HeadlessWin::IsDlgButtonChecked(HWND dialog, int id)
{
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    return c ? c->check : BST_UNCHECKED;
}

BOOL HeadlessWin::CheckDlgButton(HWND dialog, int id, UINT state)
{
    Log("CheckDlgButton " + Name(dialog) + " " + std::to_string(id) + " " + std::to_string(state));
    Window* c = windows_.ChildOf(windows_.Lookup(dialog), id);
    if (!c)
        return FALSE;
    c->check = state;
    return TRUE;
}

// Returns TRUE when the window was disabled before and FALSE when it was enabled, as the real call
// reports the previous state. An unknown window gives FALSE.
BOOL HeadlessWin::EnableWindow(HWND window, BOOL enable)
{
    Log("EnableWindow " + Name(window) + " " + std::to_string(enable ? 1 : 0));
    Window* w = windows_.Lookup(window);
    if (!w)
        return FALSE;
    const BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    w->enabled = enable != FALSE;
    return wasDisabled;
}

LRESULT HeadlessWin::DefWindowProc(HWND window, UINT message, WPARAM, LPARAM)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", message);
    Log("DefWindowProcA " + Name(window) + " " + hex);
    return 0;
}

void HeadlessWin::InitCommonControls()
{
    Log("InitCommonControls");
}

void HeadlessWin::PostQuitMessage(int exitCode)
{
    Log("PostQuitMessage " + std::to_string(exitCode));
    quitCode_ = exitCode;
}

// Only GWLP_USERDATA is kept, in the window table. Any other index is neither stored nor read and
// gives 0.
LONG_PTR HeadlessWin::SetWindowLongPtr(HWND window, int index, LONG_PTR value)
{
    return index == GWLP_USERDATA ? windows_.SetUser(window, value) : 0;
}

LONG_PTR HeadlessWin::GetWindowLongPtr(HWND window, int index)
{
    return index == GWLP_USERDATA ? windows_.User(window) : 0;
}
