#include "PLauncher.h"

#include "PConfig.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "POptionsDialog.h"
#include "PPortal.h"
#include "PProcessState.h"
#include "PWebHost.h"
#include "ole_api.h"
#include "win_api.h"
#include "win_shell.h"

// Published by the start window while it lives, cleared as it goes.
LauncherApp* g_launcherInstance = nullptr;
WebHost* g_browserHost = nullptr;

namespace {
// Set once OLE has been initialised for the start window, so that it is
// uninitialised exactly when it was initialised (not when the window could
// not be shown at all). The start window's run clears it again, so it
// never outlives one.
bool g_oleStarted = false;

// The shell's record of what the start window opened.
const StateReset kShellRequestsReset(StatePart::kShellRequests, [] {
    ClearShellRequests();
    SetShellSpawning(false);
});
} // namespace

LauncherApp::LauncherApp(LauncherContext& context) : context_(context)
{
    g_launcherInstance = this;
}

LauncherApp::~LauncherApp()
{
    g_launcherInstance = nullptr;
}

void LauncherApp::Run(HINSTANCE, int)
{
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kStartDialog), nullptr,
                                           StartDialogProc, 0);

    if (g_browserHost) {
        g_browserHost->CloseBrowser();
        g_browserHost->Release();
        g_browserHost = nullptr;
    }
    if (g_oleStarted) {
        OleUninitialize();
        g_oleStarted = false;
    }

    // The launcher does not wait for what it starts, and a failure to start
    // is not reported.
    if (result == kStartGameButton || result == kWindowedButton || result == kFullscreenButton) {
        const std::string game = HostPath(kGameExecutable);
        ShellExecuteA(nullptr, "open", game.c_str(), "", "", SW_SHOWNORMAL);
    } else {
        const std::string stats = PortalAddress(kStatsPagePath);
        ShellExecuteA(nullptr, "open", stats.c_str(), "", "", SW_SHOWNORMAL);
    }
}

void CentreWindow(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

INT_PTR StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowTextA(window, kWindowTitle);
        CentreWindow(window);
        if (SUCCEEDED(OleInitialize(nullptr)))
            g_oleStarted = true;
        HWND area = GetDlgItem(window, kBrowserArea);
        g_browserHost = new WebHost;
        g_browserHost->Embed(area);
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
            OnOptionsButton(window, g_launcherInstance->Context());
            break;
        case kWindowedButton:
            OnStartModeButton(window, kWindowedButton, g_launcherInstance->Context());
            break;
        case kFullscreenButton:
            OnStartModeButton(window, kFullscreenButton, g_launcherInstance->Context());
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

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    CoInitialize(nullptr);
    // The program's parts, handed to the start window and its dialogs: the
    // program's start (LauncherProgramMain) has filed the settings store the
    // start window saves through.
    LauncherContext& context = ProcessContext();

    new LauncherApp(context); // registers itself
    g_launcherInstance->Run(instance, showCommand);
    context.appClosing = true;
    if (g_launcherInstance)
        delete g_launcherInstance;

    CoUninitialize();
    return 0;
}
