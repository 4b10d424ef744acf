#pragma once
// Shared by the shell's tests: a fixture that gives every test a fresh
// headless window back end, OLE stand-in, shell record, settings and data
// folder, and the config.cfg the settings store writes.
#include "PConfig.h"
#include "PEngineSettings.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PLauncher.h"
#include "PLauncherContext.h"
#include "POptionsDialog.h"
#include "PPortal.h"
#include "PProcessState.h"
#include "ole_standin.h"
#include "win_api.h"
#include "win_headless.h"
#include "win_log.h"
#include "win_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

// config.cfg with the default settings but for the three the launcher sets,
// in the store's bucket order.
inline std::string ExpectedConfig(int bloom, int motionBlur, int fullscreen)
{
    return "Fullscreen = " + std::to_string(fullscreen) +
           "\r\nSmoke = 1\r\nScreenHeight = 480\r\nColourDepth = 16\r\nTextureLod = -1\r\nLensFlare = 1\r\n"
           "ScreenWidth = 640\r\nBloom = " +
           std::to_string(bloom) + "\r\nMotionBlur = " + std::to_string(motionBlur) + "\r\nWeather = 1\r\n";
}

inline bool ReadWholeFile(const std::filesystem::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        static int counter = 0;
        dir = std::filesystem::temp_directory_path() /
              ("pd_shell_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        SetHostRoot(ProcessContext().files, dir.string());
        SetWinBackend(&win);
        ResetOleStandIn();
        PlatformLog().Clear();
        ClearShellRequests();
        state_ = std::make_unique<ProcessState>();
        // As the program's start files it before the start window opens.
        state_->Provide(StatePart::kConfig, MakeEngineConfig(state_->Context().settings),
                        &LauncherContext::config);
    }

    void TearDown() override
    {
        PlatformLog().SetObserver(nullptr);
        SetWinBackend(nullptr);
        SetHostRoot(ProcessContext().files, "");
        state_.reset();
        ResetOleStandIn();
        std::filesystem::remove_all(dir);
    }

    // Runs the program entry as the player would, with the queued user.
    int RunLauncher(LPSTR commandLine = nullptr)
    {
        return WinMain(state_->Context(), portal, GetModuleHandleA(nullptr), nullptr, commandLine,
                       SW_SHOWNORMAL);
    }

    std::string Opened() const
    {
        return ShellRequests().empty() ? std::string() : ShellRequests().back().file;
    }
    std::string GamePath() const { return (dir / "game/pebbledrivers.exe").string(); }
    std::string StatsAddress() const { return PortalAddress(portal, kStatsPagePath); }
    std::filesystem::path ConfigPath() const { return dir / "config.cfg"; }

    std::filesystem::path dir;
    // The portal the program's start hands the entry.
    std::string portal = kDefaultPortal;
    HeadlessWin win;
    std::unique_ptr<ProcessState> state_;
};
