#pragma once
// The launcher program as the player starts it: the entry, the application
// object, the start window (dialog 101) with the embedded splash page, and the
// start of the game or of the statistics page once the window has ended.
#include "win_types.h"

class WebHost;
struct LauncherContext;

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

class LauncherApp {
  public:
    // Registers the object as the program's single application, whose start
    // window and dialogs use the parts of `context`.
    explicit LauncherApp(LauncherContext& context);
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;
    virtual ~LauncherApp();

    // Shows the start window, cleans the browser up, then starts the game or
    // opens the statistics page. Neither argument is used.
    void Run(HINSTANCE instance, int showCommand);

    LauncherContext& Context() const { return context_; }

  private:
    LauncherContext& context_;
};

// The single application, between its creation and its deletion.
extern LauncherApp* g_launcherInstance;
// The start window's browser host, from the window's opening until Run
// releases it.
extern WebHost* g_browserHost;

INT_PTR StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Centres a window on the screen, truncating toward zero.
void CentreWindow(HWND window);

// The program entry. The command line and the previous instance are ignored;
// always 0.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
