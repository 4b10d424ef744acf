/*
 * Each Win32 call forwards to the back end in use: the one given to SetWinBackend, or
 * DefaultWinBackend while none is. DialogBoxParamA checks its template argument before forwarding.
 * GetModuleHandleA answers by itself and never reaches a back end.
 */
#include "win_api.h"

#include "win_backend.h"

namespace {
WinBackend*& Installed()
{
    // A plain pointer the caller owns; null stands for the program's default back end.
    static WinBackend* backend = nullptr;
    return backend;
}
} // namespace

void SetWinBackend(WinBackend* backend)
{
    Installed() = backend;
}

WinBackend& GetWinBackend()
{
    // Looked up on every call, so installing or removing a back end takes effect from the next
    // call on.
    return Installed() ? *Installed() : DefaultWinBackend();
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    // Templates are only ever named by number here.
    if (!IS_INTRESOURCE(templateName))
        return -1;
    // For an integer resource the pointer's value is the number itself, so MAKEINTRESOURCE(101)
    // gives id 101.
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(templateName));
    return GetWinBackend().DialogBoxParam(instance, id, owner, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    return GetWinBackend().EndDialog(dialog, result);
}
HWND GetDlgItem(HWND dialog, int id)
{
    return GetWinBackend().GetDlgItem(dialog, id);
}
BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    return GetWinBackend().SetWindowText(window, text);
}
BOOL GetWindowRect(HWND window, RECT* rect)
{
    return GetWinBackend().GetWindowRect(window, rect);
}
BOOL GetClientRect(HWND window, RECT* rect)
{
    return GetWinBackend().GetClientRect(window, rect);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return GetWinBackend().MoveWindow(window, x, y, width, height, repaint);
}

int GetSystemMetrics(int index)
{
    return GetWinBackend().GetSystemMetrics(index);
}
UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return GetWinBackend().IsDlgButtonChecked(dialog, id);
}
BOOL CheckDlgButton(HWND dialog, int id, UINT state)
{
    return GetWinBackend().CheckDlgButton(dialog, id, state);
}
BOOL EnableWindow(HWND window, BOOL enable)
{
    return GetWinBackend().EnableWindow(window, enable);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GetWinBackend().DefWindowProc(window, message, wParam, lParam);
}

void InitCommonControls()
{
    GetWinBackend().InitCommonControls();
}
void PostQuitMessage(int exitCode)
{
    GetWinBackend().PostQuitMessage(exitCode);
}

HINSTANCE GetModuleHandleA(LPCSTR moduleName)
{
    // The program's own module is the only one this system asks for.
    static char programModule;
    // The address of a static byte is a non-null handle that stays the same for the whole run. Any
    // module name gives null.
    return moduleName ? nullptr : reinterpret_cast<HINSTANCE>(&programModule);
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    return GetWinBackend().SetWindowLongPtr(window, index, value);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index)
{
    return GetWinBackend().GetWindowLongPtr(window, index);
}
