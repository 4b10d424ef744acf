// Two games in one process: each process state keeps its own settings,
// clocks, registries and script state, so the demo played in two states at
// once, a frame of one and then a frame of the other, gives each the
// transcript it gives alone, and after each of its frames holds what it held
// alone then.
#include "PGameRunner.h"
#include "PLauncherContext.h"
#include "PObject.h"
#include "PScriptCoverage.h"
#include "gamedata.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstdlib>
#include <sstream>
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

// What a game's own parts hold after one of its frames: the clocks, the
// random generator, the objects' records, the screens, the script log and
// calls, the renderer's frame stamps. A part two games share moves twice as
// often (a counter, the generator) or holds the other game's entries.
std::string PartsAfterFrame(GameRunner& game)
{
    LauncherContext& c = game.Context();
    std::ostringstream out;
    out << "frame " << c.clocks.frameCounter << " clock " << c.clocks.engineClock << " step "
        << c.clocks.frameTime << " random " << c.random.State() << " objects "
        << ObjectRegistry::LiveCount(c.objects) << " handle " << c.objects.lastHandle << " pending "
        << ObjectRegistry::PendingCount(c.objects) << " tree " << c.objects.treeVersion << " epoch "
        << c.objects.priorityEpoch << " physics " << c.objects.physicData.size() << " screens "
        << c.screens.size() << " log " << c.scriptLog.size() << " stamp " << c.lastFrameStamp << " view "
        << c.lastViewSerial << " calls";
    uint64_t calls = 0;
    for (const FunctionCalls& function : game.ScriptCalls())
        calls += function.calls;
    out << ' ' << calls;
    return out.str();
}

// The parts the two contexts hold in the same object.
std::vector<std::string> SharedParts(LauncherContext& a, LauncherContext& b)
{
    std::vector<std::string> shared;
    auto check = [&](const char* name, const void* x, const void* y) {
        if (x && x == y)
            shared.emplace_back(name);
    };
#define PD_PART(field) check(#field, a.field, b.field)
    PD_PART(kernel);
    PD_PART(commands);
    PD_PART(globalTimer);
    PD_PART(objectGroups);
    PD_PART(level);
    PD_PART(config);
    PD_PART(inputBindings);
    PD_PART(frameLights);
    PD_PART(flames);
    PD_PART(texts);
    PD_PART(render);
    PD_PART(particles);
    PD_PART(effects);
    PD_PART(textures);
    PD_PART(materials);
    PD_PART(animations);
    PD_PART(models);
    PD_PART(viewCamera);
    PD_PART(physicWorld);
    PD_PART(gameData);
    PD_PART(aiTask);
    PD_PART(levelHooks);
    PD_PART(playerServices);
    PD_PART(sounds);
    PD_PART(music);
    PD_PART(video);
    PD_PART(video1);
    PD_PART(fonts);
    PD_PART(scripts);
#undef PD_PART
    check("objects", &a.objects, &b.objects);
    return shared;
}

// What a game gave: its exit code, its parts after each of its frames and
// the calls of each script function, read before its end.
struct Outcome {
    int code = -1;
    std::vector<std::string> parts;
    std::vector<FunctionCalls> calls;
};

// Plays the games a frame of each in turn, up to the frame cap; they end in
// the reverse order they began.
std::vector<Outcome> Play(const std::vector<GameRunner*>& games)
{
    std::vector<Outcome> out(games.size());
    std::vector<bool> running(games.size(), true);
    for (GameRunner* game : games)
        if (!game->Begin())
            return {};
    for (int32_t frame = 0; frame < kFrames; ++frame)
        for (size_t i = 0; i < games.size(); ++i)
            if (running[i]) {
                running[i] = games[i]->Frame();
                out[i].parts.push_back(PartsAfterFrame(*games[i]));
            }
    if (games.size() == 2) {
        EXPECT_EQ(SharedParts(games[0]->Context(), games[1]->Context()), std::vector<std::string>{});
    }
    for (size_t i = games.size(); i-- > 0;) {
        out[i].calls = games[i]->ScriptCalls();
        out[i].code = games[i]->End(running[i]);
    }
    return out;
}

// The first frame after which the parts differ, or -1.
int FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (size_t i = 0; i < a.size() || i < b.size(); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return static_cast<int>(i);
    return -1;
}

// The parts after frame i, or a note that there was no such frame.
std::string After(const std::vector<std::string>& parts, int i)
{
    return i >= 0 && static_cast<size_t>(i) < parts.size() ? parts[static_cast<size_t>(i)]
                                                           : "(no such frame)";
}

TEST_F(TwoGames, EachGivesTheTranscriptItGivesAlone)
{
    Transcript alone;
    GameRunner single(Game("alone"), alone.File());
    const std::vector<Outcome> one = Play({&single});
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].code, GameRunner::kFrameCap) << alone.Text();
    ASSERT_NE(alone.Text().find("race frame 1: jeep: go"), std::string::npos) << alone.Text();

    Transcript first, second;
    GameRunner a(Game("first"), first.File());
    GameRunner b(Game("second"), second.File());
    const std::vector<Outcome> two = Play({&a, &b});
    ASSERT_EQ(two.size(), 2u);
    for (const Outcome& game : two) {
        EXPECT_EQ(game.code, one[0].code);
        const int differs = FirstDifference(game.parts, one[0].parts);
        EXPECT_EQ(differs, -1) << "after frame " << differs << ": " << After(game.parts, differs)
                               << "\nalone: " << After(one[0].parts, differs);
        EXPECT_TRUE(game.calls == one[0].calls) << "a game's script calls are not those it made alone";
    }
    EXPECT_EQ(first.Text(), alone.Text());
    EXPECT_EQ(second.Text(), alone.Text());
}

} // namespace
