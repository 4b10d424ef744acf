// The runner in process: the frames its split counts, and the frames it
// reports with music, against the media graphs that run in them.
#include "PGameRunner.h"
#include "PHostPath.h"
#include "dshow_api.h"
#include "dshow_standin.h"
#include "gamedata.h"
#include "mixer_open.h"
#include "wavgen.h"

#include "runner_in_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class RunnerInProcess : public RunnerInProcessFixture {
  protected:
    RunnerInProcess() : RunnerInProcessFixture("pd-runner-split") {}
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(root_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::u16string Wide(const std::string& name) const
    {
        const std::string path = (root_ / name).string();
        return {path.begin(), path.end()};
    }
};

TEST_F(RunnerInProcess, TheSplitCountsEveryFrameRun)
{
    GameRunner runner(RunnerOptions{}, out_);
    std::string error;
    ASSERT_TRUE(runner.Start(&error)) << error;
    EXPECT_EQ(runner.Split().frames, 0);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(runner.Frame());
    EXPECT_EQ(runner.Split().frames, 7);
    EXPECT_EQ(runner.FrameNumber(), 7);
}

// Music is a graph of sound that runs: a graph rendered and stopped, or a
// film's graph running, is none.
TEST_F(RunnerInProcess, OnlyFramesWithARunningGraphOfSoundHaveMusic)
{
    Put("music.wav", wavgen::Tone({}, 440, 2000));
    Put("film.avi", gamedata::MakeAvi({8, 8, 24, 4, 40000, false}));
    GameRunner runner(RunnerOptions{}, out_);
    std::string error;
    ASSERT_TRUE(runner.Start(&error)) << error;
    // The test's graphs play on the game's machine.
    const dshow_standin::Machine::Use films(runner.Films());

    // A film, running.
    IAMMultiMediaStream* film = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, reinterpret_cast<void**>(&film)),
              S_OK);
    ASSERT_EQ(film->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
    ASSERT_EQ(film->OpenFile(Wide("film.avi").c_str(), 0), S_OK);
    ASSERT_EQ(film->SetState(STREAMSTATE_RUN), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(runner.Frame());
    ASSERT_FALSE(dshow_standin::Graphs().empty());
    EXPECT_TRUE(dshow_standin::Graphs().back().film);
    EXPECT_TRUE(dshow_standin::Graphs().back().running);
    film->SetState(STREAMSTATE_STOP);
    film->Release();

    // Sound rendered but not running, then running for four frames.
    IGraphBuilder* music = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&music)),
              S_OK);
    ASSERT_EQ(music->RenderFile(Wide("music.wav").c_str(), nullptr), S_OK);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(runner.Frame());
    IMediaControl* control = nullptr;
    ASSERT_EQ(music->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(runner.Frame());
    control->Stop();
    ASSERT_TRUE(runner.Frame());
    control->Release();
    music->Release();

    runner.Report();
    EXPECT_NE(Output().find("frames with music: 4\n"), std::string::npos) << Output();
    EXPECT_FALSE(mixer::MixerModuleLoaded()) << "music played without a recording maps no mix";
}

} // namespace
