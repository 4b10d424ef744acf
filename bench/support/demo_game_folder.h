#pragma once
// The demo game written into a fresh scratch folder that is the host root
// while the benchmark runs; the folder goes, and the root is unset, at the
// end. Error() tells why there is no game when Ready() is false. PlayDemoGame
// plays it once, as game_runner does.
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "gamedata.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

class DemoGameFolder {
  public:
    DemoGameFolder()
    {
        folder_ = (std::filesystem::temp_directory_path() / "pd-bench-game-XXXXXX").string();
        if (!::mkdtemp(folder_.data())) {
            error_ = "no scratch folder";
            folder_.clear();
            return;
        }
        if (gamedata::WriteAll(folder_, &error_))
            SetHostRoot(ProcessContext().files, folder_);
    }
    ~DemoGameFolder()
    {
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    DemoGameFolder(const DemoGameFolder&) = delete;
    DemoGameFolder& operator=(const DemoGameFolder&) = delete;

    bool Ready() const { return !folder_.empty() && error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return folder_; }

  private:
    std::string folder_;
    std::string error_;
};

// Start-up, the frames up to the frame cap and the report; false with *error
// when the game cannot start.
inline bool PlayDemoGame(GameRunner& runner, std::string* error)
{
    if (!runner.Start(error))
        return false;
    while (runner.Frame() && runner.FrameNumber() < RunnerOptions{}.frameCap) {
    }
    runner.Report();
    return true;
}
