// Two games in one process: each process state keeps its own settings,
// clocks, registries and script state, so the demo played in two states at
// once, a frame of one and then a frame of the other, gives each the
// transcript it gives alone.
#include "PGameRunner.h"
#include "gamedata.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Through the menus into the race and well into it: the race starts at frame
// 206 of the demo, so a race frame of one game is drawn between two of the
// other's.
constexpr int32_t kFrames = 330;

// A transcript written to memory.
class Transcript {
  public:
    Transcript() : file_(open_memstream(&text_, &size_)) {}
    ~Transcript()
    {
        if (file_)
            std::fclose(file_);
        std::free(text_);
    }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    std::FILE* File() { return file_; }
    std::string Text()
    {
        std::fflush(file_);
        return std::string(text_, size_);
    }

  private:
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

class TwoGames : public ::testing::Test {
  protected:
    // A fresh demo game in a folder of its own under the scratch folder.
    RunnerOptions Game(const std::string& name)
    {
        const std::string root = (scratch_.Path() / name).string();
        std::string error;
        EXPECT_TRUE(gamedata::WriteAll(root, &error)) << error;
        RunnerOptions options;
        options.root = root;
        options.frameCap = kFrames;
        options.pixels.countFrames.clear();
        return options;
    }

    testsupport::ScratchFolder scratch_{"pd-two-games"};
};

// Plays the games a frame of each in turn, up to the frame cap; their exit
// codes. They end in the reverse order they began.
std::vector<int> Play(const std::vector<GameRunner*>& games)
{
    std::vector<int> codes(games.size(), -1);
    std::vector<bool> running(games.size(), true);
    for (GameRunner* game : games)
        if (!game->Begin())
            return {};
    for (int32_t frame = 0; frame < kFrames; ++frame)
        for (size_t i = 0; i < games.size(); ++i)
            if (running[i])
                running[i] = games[i]->Frame();
    for (size_t i = games.size(); i-- > 0;)
        codes[i] = games[i]->End(running[i]);
    return codes;
}

TEST_F(TwoGames, EachGivesTheTranscriptItGivesAlone)
{
    Transcript alone;
    GameRunner single(Game("alone"), alone.File());
    const std::vector<int> one = Play({&single});
    ASSERT_EQ(one, std::vector<int>{GameRunner::kFrameCap}) << alone.Text();
    ASSERT_NE(alone.Text().find("race frame 1: jeep: go"), std::string::npos) << alone.Text();

    Transcript first, second;
    GameRunner a(Game("first"), first.File());
    GameRunner b(Game("second"), second.File());
    EXPECT_EQ(Play({&a, &b}), (std::vector<int>{GameRunner::kFrameCap, GameRunner::kFrameCap}));
    EXPECT_EQ(first.Text(), alone.Text());
    EXPECT_EQ(second.Text(), alone.Text());
}

} // namespace
