/*
 * Drives the launcher's entry inside the test process through the shell harness: actions queued on
 * win act as the user in each dialog, platform calls go to a log, and shell requests are
 * collected. The tests check what is opened at the end (the game or the statistics page), the
 * order of the end from the browser control to COM, where the start window is placed, and how a
 * missing browser control or interface, or a window that cannot be shown, is survived. Each test
 * queues actions before RunLauncher and reads Ole(), PlatformLog(), ShellRequests() and
 * state_->Context() afterwards.
 */
#include "PLauncherContext.h"
#include "PWebHost.h"
#include "ShellTestSupport.h"

#include <vector>

namespace {

class Launcher : public ShellTest {};

TEST_F(Launcher, StartGameOpensTheGameWhateverTheCommandLine)
{
    char args[] = "--windowed -x \"a b\"";
    // A null command line and one with options and quotes give the same request: nothing of it is
    // passed on to the game.
    for (LPSTR commandLine : {static_cast<LPSTR>(nullptr), args}) {
        ClearShellRequests();
        win.Queue(UserAction::Click(kStartGameButton));
        EXPECT_EQ(RunLauncher(commandLine), 0);
        ASSERT_EQ(ShellRequests().size(), 1u);
        const ShellRequest& r = ShellRequests()[0];
        EXPECT_EQ(r.verb, "open");
        EXPECT_EQ(r.file, GamePath());
        EXPECT_EQ(r.parameters, "");
        EXPECT_EQ(r.directory, "");
        // SW_SHOWNORMAL is the show=1 seen in the log of the end-order test below.
        EXPECT_EQ(r.show, SW_SHOWNORMAL);
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(Launcher, ExitClosingAndAnyOtherEndOpenTheStatisticsPage)
{
    // The dialog's result does not matter: the exit click, a close, an unknown command 4242
    // followed by a close, and a window that runs out of actions all end at the statistics page.
    const std::vector<std::vector<UserAction>> scripts = {
        {UserAction::Click(kExitButton)},
        {UserAction::Close()},
        {UserAction::Command(4242), UserAction::Close()},
        {}, // the window fails: -1
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(i);
        ClearShellRequests();
        win.Queue(scripts[i]);
        EXPECT_EQ(RunLauncher(), 0);
        ASSERT_EQ(ShellRequests().size(), 1u);
        EXPECT_EQ(Opened(), "https://portal.pebbledrivers.example/stats/pebbledrivers.html");
        EXPECT_EQ(ShellRequests()[0].verb, "open");
    }
    // The portal's trailing slashes all go: the page's path brings its own.
    for (const char* given : {"http://127.0.0.1:9", "http://127.0.0.1:9/", "http://127.0.0.1:9//"}) {
        SCOPED_TRACE(given);
        portal = given;
        win.Queue(UserAction::Click(kExitButton));
        RunLauncher();
        EXPECT_EQ(Opened(), "http://127.0.0.1:9/stats/pebbledrivers.html");
    }
}

TEST_F(Launcher, TheEndRunsInOrderFromBrowserCloseToComUninitialise)
{
    // What the program looked like at each platform call up to the end of
    // COM (the application, a scope of the entry, has gone by then).
    struct Seen {
        std::string call;
        bool hostAlive;
        bool closing;
    };
    std::vector<Seen> seen;
    LauncherApp* app = nullptr;
    // The observer runs at each logged platform call. app is set only once the Inspect action runs
    // inside the dialog, so calls before it record hostAlive as false.
    PlatformLog().SetObserver([&](const std::string& e) {
        const bool closing = state_->Context().appClosing;
        seen.push_back({e, !closing && app && app->BrowserHost() != nullptr, closing});
    });
    win.Queue(
        {UserAction::Inspect([&](HWND d) { app = StartWindowApp(d); }), UserAction::Click(kStartGameButton)});
    // The store pointer from before the run, compared after it to show the run kept the same
    // store.
    const CPConfig* store = state_->Context().config;
    RunLauncher();

    // Everything from the end of the window on.
    std::vector<std::string> end;
    bool ended = false;
    for (const Seen& s : seen) {
        // ended latches at the first dialog-result line, so that line and every later one go into
        // end.
        ended = ended || s.call.rfind("DialogBoxParamA 101 ->", 0) == 0;
        if (ended)
            end.push_back(s.call);
    }
    // The dialog returns 1000 (start game); the browser control is closed and released to zero
    // references, OLE ends, and only then is the game opened, with COM ended last.
    EXPECT_EQ(end, (std::vector<std::string>{
                       "DialogBoxParamA 101 -> 1000",
                       "IOleObject::Close 1",
                       "browser Release -> 0",
                       "OleUninitialize",
                       "ShellExecuteA open " + GamePath() + " params=\"\" dir=\"\" show=1",
                       "CoUninitialize",
                   }));
    for (const Seen& s : seen) {
        if (s.call == "browser Release -> 0") {
            EXPECT_TRUE(s.hostAlive) << "the browser goes before its host";
        }
        if (s.call == "OleUninitialize") {
            EXPECT_FALSE(s.hostAlive) << "the host was released before OLE ends";
        }
        // The game is opened before the closing flag is set.
        if (s.call.rfind("ShellExecuteA", 0) == 0) {
            EXPECT_FALSE(s.closing);
        }
        if (s.call == "CoUninitialize") {
            EXPECT_TRUE(s.closing) << "the closing flag is set before COM ends";
        }
    }
    EXPECT_EQ(seen.front().call, "CoInitialize");
    EXPECT_TRUE(state_->Context().appClosing);
    EXPECT_EQ(state_->Context().config, store) << "the store is the program's start's, not the entry's";
    EXPECT_EQ(Ole().coInitialize, 1);
    EXPECT_EQ(Ole().coUninitialize, 1);
    EXPECT_EQ(Ole().oleInitialize, 1);
    EXPECT_EQ(Ole().oleUninitialize, 1);
}

TEST_F(Launcher, OpeningSetsTheTitleCentresTheWindowAndShowsThePageFirst)
{
    win.Queue({UserAction::Inspect([&](HWND d) {
                   EXPECT_EQ(win.Find(d)->text, "Pebble Drivers");
                   EXPECT_NE(state_->Context().config, nullptr)
                       << "the settings store exists while the window is open";
               }),
               UserAction::Click(kExitButton)});
    RunLauncher();
    // Matching keeps the lines starting with any of these prefixes, in call order. MoveWindow's
    // 179,115 comes from a 1024x768 screen: (1024 - 665) / 2 = 179 and (768 - 538) / 2 = 115.
    EXPECT_EQ(
        PlatformLog().Matching({"DialogBoxParamA 101", "SetWindowTextA", "MoveWindow", "OleInitialize",
                                "GetDlgItem", "OleCreate", "IWebBrowser2::Navigate2", "DefWindowProcA"}),
        (std::vector<std::string>{
            "DialogBoxParamA 101 owner=0",
            "SetWindowTextA 101 Pebble Drivers",
            "MoveWindow 101 179,115 665x538 repaint",
            "OleInitialize",
            "GetDlgItem 101 1026",
            "OleCreate -> 0x00000000",
            "IWebBrowser2::Navigate2 https://portal.pebbledrivers.example/splash/pebbledrivers/pads.php",
            "DefWindowProcA 101 0x0110", // only the three messages it handles go on
            "DefWindowProcA 101 0x0111",
            "DialogBoxParamA 101 -> 1002",
        }));
}

TEST_F(Launcher, TheWindowIsCentredWithDivisionTowardZero)
{
    struct Case {
        int screenW, screenH;
        const char* move;
    };
    // Integer division truncates: 1023 gives 358 / 2 = 179 and 767 gives 229 / 2 = 114; 640 gives
    // -25 / 2 = -12, not -13, and 499 gives -39 / 2 = -19.
    const Case cases[] = {
        {1024, 768, "MoveWindow 101 179,115 665x538 repaint"},
        {1023, 767, "MoveWindow 101 179,114 665x538 repaint"},
        {1920, 1080, "MoveWindow 101 627,271 665x538 repaint"},
        {665, 538, "MoveWindow 101 0,0 665x538 repaint"},
        {640, 499, "MoveWindow 101 -12,-19 665x538 repaint"}, // smaller than the window
    };
    for (const Case& c : cases) {
        PlatformLog().Clear();
        win.SetScreenSize(c.screenW, c.screenH);
        RECT where;
        // The window's own rectangle, read inside the dialog, shows that its width is kept even on
        // a smaller screen.
        win.Queue({UserAction::Inspect([&](HWND d) { GetWindowRect(d, &where); }), UserAction::Close()});
        RunLauncher();
        EXPECT_EQ(PlatformLog().Matching({"MoveWindow 101"}), (std::vector<std::string>{c.move}))
            << c.screenW;
        EXPECT_EQ(where.right - where.left, 665);
    }
}

TEST_F(Launcher, HiddenButtonsCannotBeClickedInTheStartWindow)
{
    // The three hidden controls refuse their clicks, so only dialog 101 is shown and the start
    // click decides: the game opens, the fullscreen setting stays 0 and no configuration is
    // written.
    win.Queue({UserAction::Click(kOptionsButton), UserAction::Click(kWindowedButton),
               UserAction::Click(kFullscreenButton), UserAction::Inspect([&](HWND d) {
                   for (int id : {kOptionsButton, kWindowedButton, kFullscreenButton}) {
                       EXPECT_FALSE(win.Control(d, id)->visible) << id;
                       EXPECT_FALSE(win.Control(d, id)->enabled) << id;
                   }
               }),
               UserAction::Click(kStartGameButton)});
    RunLauncher();
    EXPECT_EQ(win.RefusedClicks(), 3);
    EXPECT_EQ(win.DialogsShown(), (std::vector<int>{101}));
    EXPECT_EQ(Opened(), GamePath());
    EXPECT_EQ(state_->Context().settings.LaunchFullscreen, 0);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(Launcher, WithoutABrowserControlTheWindowStaysUpAndTheEndSkipsTheBrowser)
{
    // With OleCreate failing, the host exists but holds no browser; the end then makes no browser
    // call, and OLE is still uninitialised exactly once.
    Ole().failCreate = true;
    win.Queue({UserAction::Inspect([&](HWND d) {
                   const WebHost* host = StartWindowApp(d)->BrowserHost();
                   ASSERT_NE(host, nullptr);
                   EXPECT_EQ(host->GetBrowser(), nullptr);
                   EXPECT_TRUE(win.Control(d, kBrowserArea)->visible) << "the black area stays";
               }),
               UserAction::Click(kStartGameButton)});
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_EQ(Opened(), GamePath());
    EXPECT_TRUE(PlatformLog().Matching({"IOleObject::", "IWebBrowser2::", "browser Release"}).empty());
    EXPECT_EQ(Ole().oleUninitialize, 1);
    EXPECT_EQ(Ole().unbalancedOleUninitialize, 0);
}

TEST_F(Launcher, WithoutTheBrowserInterfaceNothingIsNavigatedButTheControlIsClosed)
{
    // The control is created and activated once and queried once for the browser interface;
    // without that interface it is never navigated or sized (width stays -1), but it is still
    // closed once and destroyed.
    Ole().lacksWebBrowser2 = true;
    win.Queue(UserAction::Click(kExitButton));
    RunLauncher();
    const BrowserRecord* rec = Ole().LastBrowser();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->doVerbCalls, 1);
    EXPECT_EQ(rec->webBrowserQueries, 1);
    EXPECT_EQ(rec->navigateCalls, 0);
    EXPECT_EQ(rec->width, -1);
    EXPECT_EQ(rec->closeCalls, 1);
    EXPECT_TRUE(rec->destroyed);
    EXPECT_EQ(Opened(), StatsAddress());
}

TEST_F(Launcher, AWindowThatCannotBeShownOpensTheStatisticsPageAndLeavesOleAlone)
{
    // Dialog 101 fails, so the queued click is never used and OLE is never initialised, but the
    // statistics page still opens, the closing flag is set and COM ends once.
    win.FailDialog(kStartDialog);
    win.Queue(UserAction::Click(kStartGameButton));
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_EQ(Opened(), StatsAddress());
    EXPECT_EQ(Ole().oleInitialize, 0);
    EXPECT_EQ(Ole().oleUninitialize, 0);
    EXPECT_EQ(Ole().unbalancedOleUninitialize, 0);
    EXPECT_TRUE(Ole().browsers.empty());
    EXPECT_TRUE(state_->Context().appClosing);
    EXPECT_EQ(Ole().coUninitialize, 1);
}

} // namespace
