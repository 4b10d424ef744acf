#pragma once
// The launcher program as the player starts it: the entry, the application
// object, the start window (dialog 101) with the embedded splash page, and the
// start of the game or of the statistics page once the window has ended.
#include "POptionsDialog.h"
#include "win_types.h"

#include <string>

class WebHost;
struct CoreParts;

// Dialog resources and the start window's controls.
inline constexpr int kStartDialog = 101;
inline constexpr int kOptionsDialog = 105;
inline constexpr int kStartGameButton = 1000;
inline constexpr int kOptionsButton = 1001;
inline constexpr int kExitButton = 1002;
inline constexpr int kWindowedButton = 1003;
inline constexpr int kFullscreenButton = 1004;
inline constexpr int kBrowserArea = 1026;

inline constexpr const char* kWindowTitle = "Pebble Drivers";
inline constexpr const char* kGameExecutable = "game\\pebbledrivers.exe";

// The launcher program's application: what its start window and dialogs
// use and keep while the program runs.
class LauncherApp {
  public:
    // The start window and its dialogs use the settings and the settings
    // store of `core`; the pages come from `portal` (its scheme and host).
    LauncherApp(CoreParts& core, std::string portal);
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;
    virtual ~LauncherApp();

    // Shows the start window, cleans the browser up, then starts the game or
    // opens the statistics page. Neither argument is used.
    void Run(HINSTANCE instance, int showCommand);

    CoreParts& Core() const { return core_; }
    const std::string& Portal() const { return portal_; }
    // The start window's browser host, from the window's opening until Run
    // releases it.
    WebHost* BrowserHost() const { return browserHost_; }
    // What the options dialog's boxes show, kept from one opening to the next.
    OptionsWorkingValues& Options() { return options_; }

    // The start window's messages (StartDialogProc hands them on).
    INT_PTR OnStartMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    CoreParts& core_;
    std::string portal_;
    WebHost* browserHost_ = nullptr;
    // Set once OLE has been initialised for the start window, so that it is
    // uninitialised exactly when it was initialised (not when the window could
    // not be shown at all). The start window's run clears it again, so it
    // never outlives one.
    bool oleStarted_ = false;
    OptionsWorkingValues options_;
};

// The start window's procedure: WM_INITDIALOG's parameter is the application,
// which the window keeps (GWLP_USERDATA) and hands every later message to.
INT_PTR StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The application of an open start window (null before WM_INITDIALOG).
LauncherApp* StartWindowApp(HWND window);

// Centres a window on the screen, truncating toward zero.
void CentreWindow(HWND window);

// The program entry, on the program's core parts and its portal. The command
// line and the previous instance are ignored; always 0.
int WinMain(CoreParts& core, const std::string& portal, HINSTANCE instance, HINSTANCE previous,
            LPSTR commandLine, int showCommand);
