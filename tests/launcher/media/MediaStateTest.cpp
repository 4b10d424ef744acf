// The media's process state: an owner's end leaves the players unpublished
// and the volume and pitch as a fresh process has them.
#include "NSound.h"
#include "PAVIPlayer.h"
#include "PProcessState.h"
#include "PSoundManager.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaState, TheEndOfAnOwnerLeavesTheMediaFresh)
{
    {
        ProcessState state;
        SetMusicPlayer(state.Keep(StatePart::kMusic, std::make_unique<CPMusic>()));
        SetVideoPlayer(state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer>()));
        SetVideoPlayer1(state.Keep(StatePart::kVideoPlayers, std::make_unique<CPAVIPlayer1>()));
        MasterSoundVolume = 0.5f;
        SoundPitchFactor = 2.0f;
    }
    EXPECT_EQ(GetMusicPlayer(), nullptr);
    EXPECT_EQ(GetVideoPlayer(), nullptr);
    EXPECT_EQ(GetVideoPlayer1(), nullptr);
    EXPECT_EQ(MasterSoundVolume, 0.0f);
    EXPECT_EQ(SoundPitchFactor, 1.0f);
}

} // namespace
