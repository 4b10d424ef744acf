// The media's process state: an owner's end leaves the players unpublished
// and the volume and pitch as a fresh process has them; the media tests'
// folder goes with them.
#include "MediaFixture.h"
#include "NSound.h"
#include "PAVIPlayer.h"
#include "PDXError.h"
#include "PMusic.h"
#include "PProcessState.h"
#include "PSoundManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(MediaState, AFreshProcessStateStartsAtVolumeZeroAndPitchOne)
{
    ProcessContext().masterVolume = 0.5f;
    ProcessContext().pitchFactor = 2.0f;
    ReportMediaDXError(ProcessContext(), "Sound\\Test", 1, E_FAIL);
    ProcessState fresh;
    EXPECT_EQ(fresh.Context().masterVolume, 0.0f);
    EXPECT_EQ(fresh.Context().pitchFactor, 1.0f);
    EXPECT_TRUE(fresh.Context().errorReports.empty());
}

TEST(MediaState, TheEndOfAnOwnerLeavesTheMediaFresh)
{
    {
        ProcessState state;
        // Filed by hand: the resets take them out.
        LauncherContext& c = state.Context();
        c.music = state.Keep(StatePart::kMusic, std::make_unique<CPMusic>(c, c));
        c.video = state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer>(c, c));
        c.video1 = state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer1>(c, c));
    }
    ProcessState next;
    const LauncherContext* context = &next.Context();
    EXPECT_EQ(context->music, nullptr);
    EXPECT_EQ(context->video, nullptr);
    EXPECT_EQ(context->video1, nullptr);
}

// A media test's folder goes when the test does, and with the last of them
// the process's folder that holds them.
class FolderProbe : public media_test::MediaTest {
  public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    const std::filesystem::path& Root() const { return root_; }
};

TEST(MediaFixture, LeavesNoFolderBehind)
{
    FolderProbe probe;
    probe.Begin();
    const std::filesystem::path root = probe.Root();
    ASSERT_TRUE(std::filesystem::is_directory(root));
    probe.End();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path())) << root.parent_path();
}

} // namespace
