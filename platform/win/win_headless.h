#pragma once
// The headless window and dialog back end: windows are records in memory,
// dialogs are built from the program's templates, and the modal loop takes
// its input from a scripted user. Every call is written to PlatformLog() in
// the form "Name window args"; windows are named by their dialog template
// ("101") and controls by dialog and id ("101/1026").
#include "win_backend.h"
#include "win_resources.h"
#include "win_user_script.h"
#include "win_window_table.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HeadlessWin final : public WinBackend {
  public:
    struct Window {
        HWND handle = nullptr;
        Window* parent = nullptr; // null for a dialog
        int id = 0;               // control id, or template id for a dialog
        ControlKind kind = ControlKind::PushButton;
        std::string text;
        RECT rect; // a dialog: on the screen; a control: in its dialog's client area
        bool visible = true;
        bool enabled = true;
        UINT check = BST_UNCHECKED;
        // Dialogs only.
        DLGPROC proc = nullptr;
        HWND owner = nullptr;
        bool ended = false;
        INT_PTR result = 0;
        std::vector<std::unique_ptr<Window>> children;
    };

    HeadlessWin();
    ~HeadlessWin() override;

    // The scripted user.
    void Queue(UserAction action);
    void Queue(std::vector<UserAction> actions);
    size_t PendingActions() const { return script_.size(); }
    // True once a dialog asked for an action and none was left: that dialog
    // failed with -1.
    bool RanOutOfActions() const { return ranOut_; }
    // Clicks refused because the control was hidden, disabled or missing.
    int RefusedClicks() const { return refused_; }
    // Told, in a sentence, what the scripted user could not do: a refused
    // click, a window left without actions.
    void SetNotes(std::function<void(const std::string&)> notes) { notes_ = std::move(notes); }

    void SetScreenSize(int width, int height);
    // DialogBoxParamA of this template fails with -1 without showing anything.
    void FailDialog(int templateId);

    // Inspection for tests: the window behind a handle (null when it is not
    // open), the innermost open dialog of a template, a dialog's control.
    const Window* Find(HWND window) const;
    HWND OpenDialog(int templateId) const;
    const Window* Control(HWND dialog, int id) const;
    // Dialogs shown so far, by template id, in the order they opened.
    const std::vector<int>& DialogsShown() const { return shown_; }
    int QuitCode() const { return quitCode_; }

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

  private:
    std::unique_ptr<Window> Build(const DialogTemplate& t, HWND owner, DLGPROC proc);
    void Perform(Window* dialog, UserAction& action);
    std::string Name(HWND window) const;
    void Log(std::string entry) const;

    void Note(const std::string& text) const;

    std::deque<UserAction> script_;
    std::function<void(const std::string&)> notes_;
    bool ranOut_ = false;
    int refused_ = 0;
    int screenWidth_ = 1024;
    int screenHeight_ = 768;
    std::set<int> failing_;
    WindowTable<Window> windows_;
    std::vector<int> shown_;
    int quitCode_ = -1;
};
