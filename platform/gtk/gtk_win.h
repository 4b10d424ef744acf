#pragma once
// The desktop window and dialog back end: each dialog is a GTK window laid
// out from the program's dialog template (dialog units to pixels as for the
// 8-point dialog font), with its controls in a fixed layout at their template
// rectangles; a popup with a thin border gets a one-pixel frame at its edge.
// Buttons and check boxes send WM_COMMAND with their id, the window's close
// request sends WM_CLOSE, and the modal loop is a nested GLib main loop that
// runs until EndDialog.
#include "win_backend.h"
#include "win_resources.h"
#include "win_window_table.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

// The colour of a popup's thin border.
inline constexpr unsigned char kThinBorderRgb[3] = {0x64, 0x64, 0x64};
typedef struct _GMainLoop GMainLoop;

class GtkWin final : public WinBackend {
  public:
    // Opens the display; without one every dialog fails with -1.
    GtkWin();
    ~GtkWin() override;
    GtkWin(const GtkWin&) = delete;
    GtkWin& operator=(const GtkWin&) = delete;

    bool Available() const { return available_; }

    // The GTK widget behind a handle: the top-level window of a dialog, the
    // widget of a control; null when the handle is not open.
    GtkWidget* Widget(HWND window) const;
    // The fixed layout that holds a window's children (a dialog's controls, or
    // what is embedded in a static control such as the browser area); null
    // when the window holds none.
    GtkWidget* Container(HWND window) const;
    // The innermost open dialog of a template, or null.
    HWND OpenDialog(int templateId) const;

    INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc,
                           LPARAM param) override;
    BOOL EndDialog(HWND dialog, INT_PTR result) override;
    HWND GetDlgItem(HWND dialog, int id) override;
    BOOL SetWindowText(HWND window, LPCSTR text) override;
    BOOL GetWindowRect(HWND window, RECT* rect) override;
    BOOL GetClientRect(HWND window, RECT* rect) override;
    BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) override;
    int GetSystemMetrics(int index) override;
    UINT IsDlgButtonChecked(HWND dialog, int id) override;
    BOOL CheckDlgButton(HWND dialog, int id, UINT state) override;
    BOOL EnableWindow(HWND window, BOOL enable) override;
    LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void InitCommonControls() override;
    void PostQuitMessage(int exitCode) override;
    LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) override;
    LONG_PTR GetWindowLongPtr(HWND window, int index) override;

    int QuitCode() const { return quitCode_; }

    struct Window {
        GtkWin* backend = nullptr;
        HWND handle = nullptr;
        Window* parent = nullptr; // null for a dialog
        int id = 0;               // control id, or template id for a dialog
        ControlKind kind = ControlKind::PushButton;
        GtkWidget* widget = nullptr; // a dialog: its GtkWindow
        GtkWidget* fixed = nullptr;  // the layout of its children, if any
        RECT rect;                   // a dialog: on the screen; a control: in its dialog's client area
        UINT check = 0;
        // Dialogs only.
        DLGPROC proc = nullptr;
        bool ended = false;
        INT_PTR result = 0;
        GMainLoop* loop = nullptr;
        std::vector<std::unique_ptr<Window>> children;
    };

    // Signal handlers' entry points.
    void Clicked(Window* control);
    void CloseRequested(Window* dialog);

  private:
    std::unique_ptr<Window> Build(const DialogTemplate& t, Window* owner, DLGPROC proc);
    void SetCheck(Window* c, UINT state);

    bool available_ = false;
    bool quiet_ = false; // set while the program itself changes a check box
    WindowTable<Window> windows_;
    int quitCode_ = -1;
};

// The desktop back end in use, or null when another back end serves the
// program.
GtkWin* CurrentGtkWin();
