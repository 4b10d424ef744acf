/*
 * Runs the launcher's start window as a modal dialog. Run opens it with the application as its
 * parameter, and StartDialogProc stores that pointer on WM_INITDIALOG and forwards every later
 * message to OnStartMessage. OnStartMessage starts OLE, embeds the splash page and ends the dialog
 * with a button id. Run then takes the browser and OLE down and uses that id to choose between
 * starting the game and opening the statistics page. WinMain wraps the whole run in COM
 * initialisation.
 */
#include "PLauncher.h"

#include "PConfig.h"
#include "PCoreParts.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "POptionsDialog.h"
#include "PPortal.h"
#include "PWebHost.h"
#include "ole_api.h"
#include "win_api.h"
#include "win_shell.h"

LauncherApp::LauncherApp(CoreParts& core, std::string portal) : core_(core), portal_(std::move(portal))
{
    options_.core = &core;
}

LauncherApp::~LauncherApp() = default;

void LauncherApp::Run(HINSTANCE, int)
{
    // The result is the id given to EndDialog, or -1 when the dialog cannot be created; -1, Exit
    // and closing all fall to the statistics branch below.
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kStartDialog), nullptr,
                                           StartDialogProc, reinterpret_cast<LPARAM>(this));

    // The browser is closed and released before OLE is uninitialised; both exist only if
    // WM_INITDIALOG ran.
    if (browserHost_) {
        browserHost_->CloseBrowser();
        browserHost_->Release();
        browserHost_ = nullptr;
    }
    if (oleStarted_) {
        OleUninitialize();
        oleStarted_ = false;
    }

    // The launcher does not wait for what it starts, and a failure to start
    // is not reported.
    if (result == kStartGameButton || result == kWindowedButton || result == kFullscreenButton) {
        const std::string game = HostPath(core_.files, kGameExecutable);
        ShellExecuteA(nullptr, "open", game.c_str(), "", "", SW_SHOWNORMAL);
    } else {
        const std::string stats = PortalAddress(portal_, kStatsPagePath);
        ShellExecuteA(nullptr, "open", stats.c_str(), "", "", SW_SHOWNORMAL);
    }
}

void CentreWindow(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // Example: a 500-pixel-wide window on a 1024-pixel screen gets x = 262; a window wider than
    // the screen gets a negative x.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

LauncherApp* StartWindowApp(HWND window)
{
    return reinterpret_cast<LauncherApp*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

INT_PTR StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is stored before it is read back, so WM_INITDIALOG itself already reaches the
    // application; messages sent before it find null and get 0.
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    LauncherApp* app = StartWindowApp(window);
    return app ? app->OnStartMessage(window, message, wParam, lParam) : 0;
}

INT_PTR LauncherApp::OnStartMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowTextA(window, kWindowTitle);
        CentreWindow(window);
        // Only a successful OleInitialize is remembered, so Run uninitialises OLE only after a
        // successful start.
        if (SUCCEEDED(OleInitialize(nullptr)))
            oleStarted_ = true;
        HWND area = GetDlgItem(window, kBrowserArea);
        browserHost_ = new WebHost(PortalAddress(portal_, kSplashPagePath));
        browserHost_->Embed(area);
        break;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kStartGameButton:
            EndDialog(window, kStartGameButton);
            break;
        case kExitButton:
            EndDialog(window, kExitButton);
            break;
        case kOptionsButton:
            OnOptionsButton(window, options_);
            break;
        case kWindowedButton:
            OnStartModeButton(window, kWindowedButton, core_);
            break;
        case kFullscreenButton:
            OnStartModeButton(window, kFullscreenButton, core_);
            break;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        EndDialog(window, kExitButton);
        break;
    default:
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WinMain(CoreParts& core, const std::string& portal, HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    CoInitialize(nullptr);
    {
        LauncherApp app(core, portal);
        app.Run(instance, showCommand);
        // Set while the application still exists; the application is destroyed at the end of this
        // block, before COM is uninitialised.
        core.appClosing = true;
    }
    CoUninitialize();
    return 0;
}
