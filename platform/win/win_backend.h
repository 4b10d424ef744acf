#pragma once
// The window and dialog layer behind the Win32 calls of win_api.h. One back
// end serves the program: the one installed with SetWinBackend, else the
// program's default, which the library linked into the program provides
// (the headless one: platform_win_headless).
#include "win_types.h"

class WinBackend {
  public:
    virtual ~WinBackend() = default;

    virtual INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc,
                                   LPARAM param) = 0;
    virtual BOOL EndDialog(HWND dialog, INT_PTR result) = 0;
    virtual HWND GetDlgItem(HWND dialog, int id) = 0;
    virtual BOOL SetWindowText(HWND window, LPCSTR text) = 0;
    virtual BOOL GetWindowRect(HWND window, RECT* rect) = 0;
    virtual BOOL GetClientRect(HWND window, RECT* rect) = 0;
    virtual BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    virtual UINT IsDlgButtonChecked(HWND dialog, int id) = 0;
    virtual BOOL CheckDlgButton(HWND dialog, int id, UINT state) = 0;
    virtual BOOL EnableWindow(HWND window, BOOL enable) = 0;
    virtual LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void InitCommonControls() = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
    // The window's own value (GWLP_USERDATA alone): not logged, as a
    // program reads it on every message.
    virtual LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) = 0;
    virtual LONG_PTR GetWindowLongPtr(HWND window, int index) = 0;
};

// Installs a back end (null: back to the program's default). The caller keeps
// ownership and uninstalls it before it goes away.
void SetWinBackend(WinBackend* backend);
WinBackend& GetWinBackend();

// Provided by the back-end library linked into the program.
WinBackend& DefaultWinBackend();
