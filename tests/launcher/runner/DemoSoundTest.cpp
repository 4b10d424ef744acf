// The demo game recorded (game_runner --wav) and listened to: each lap's
// chime starts where the transcript says the lap starts, the race's music
// plays under every lap, and the picture is drawn
// beside the recording. A recording that cannot be written stops the run;
// music the decoder refuses is a refused file.
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PSoundRecording.h"
#include "gamedata.h"
#include "mixer.h"
#include "mixer_open.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The energy of the mix between lowHz and highHz over a window of 4096 frames
// from `seconds`.
double Band(const mixer::Pcm& pcm, double seconds, double lowHz, double highHz)
{
    constexpr size_t kWindow = 4096;
    const auto bins =
        mixer::Spectrum(pcm.samples, pcm.channels, static_cast<size_t>(seconds * pcm.rate), kWindow);
    const double perBin = static_cast<double>(pcm.rate) / kWindow;
    double sum = 0;
    for (size_t k = static_cast<size_t>(lowHz / perBin); k < bins.size() && k * perBin <= highHz; ++k)
        sum += bins[k] * bins[k];
    return sum;
}

class DemoSound : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pd-demo-sound-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
        std::string error;
        ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
        SetHostRoot(ProcessContext().files, root_.string());
    }
    void TearDown() override
    {
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Plays the whole game; its exit code, the transcript in *out.
    int Play(const std::string& wav, std::string* out)
    {
        RunnerOptions options;
        options.wavPath = wav;
        options.pixels.countFrames.clear();
        const fs::path transcript = root_ / "transcript.txt";
        std::FILE* file = std::fopen(transcript.c_str(), "w");
        int code = 0;
        {
            GameRunner runner(options, file);
            code = runner.Run();
        }
        std::fclose(file);
        std::ifstream in(transcript);
        *out = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return code;
    }

    fs::path root_;
};

} // namespace

TEST_F(DemoSound, EachLapsChimeStartsAndTheMusicPlaysUnderIt)
{
    const std::string wav = (root_ / "race.wav").string();
    std::string out;
    ASSERT_EQ(Play(wav, &out), 0) << out;
    EXPECT_TRUE(mixer::MixerModuleLoaded()) << "the recording is mixed by the mixer's module";
    std::string why;
    const auto pcm = mixer::DecodeFile(wav, &why);
    ASSERT_TRUE(pcm) << why;
    ASSERT_EQ(pcm->rate, mixer::kRate);
    ASSERT_EQ(pcm->channels, 2);

    // Where each lap starts: the frame of the start signal, then of each lap
    // closed (frame n's sound is the n-th sixtieth of a second).
    std::vector<double> starts;
    const std::regex line(
        R"(script (\d+), race frame \d+: (jeep: go|hud: message (krug_proiden|posledniy_krug|finish)!))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        starts.push_back((std::stod((*it)[1]) - 1) / 60.0);
    ASSERT_EQ(starts.size(), 4u) << out;
    EXPECT_NEAR(static_cast<double>(pcm->Frames()) / pcm->rate, 143.0, 1.0) << "the whole run";

    for (size_t lap = 0; lap < starts.size(); ++lap) {
        SCOPED_TRACE("lap start " + std::to_string(lap + 1) + " at " + std::to_string(starts[lap]) + " s");
        // The chime (1320 Hz) rings out at the lap's start, not just before.
        EXPECT_GT(Band(*pcm, starts[lap], 1250, 1400), 10 * Band(*pcm, starts[lap] - 0.4, 1250, 1400));
        if (lap + 1 == starts.size())
            break;
        // Every second of the lap: the music's drums (4 to 8 kHz, where
        // neither the engine nor the chime reaches; without the music the
        // band stays under 0.01, with it over 0.3).
        for (double t = starts[lap] + 1; t + 1 < starts[lap + 1]; t += 1.0) {
            double drums = 0;
            for (double q = 0; q < 1.0; q += 0.1)
                drums = std::max(drums, Band(*pcm, t + q, 4000, 8000));
            ASSERT_GT(drums, 0.05) << "no music at " << t << " s";
        }
    }
    EXPECT_TRUE(fs::exists(SoundRecording::PicturePath(wav)));
}

// A recording asked for that cannot be written: the run says so and fails
// before anything runs.
TEST_F(DemoSound, ARecordingThatCannotBeWrittenStopsTheRun)
{
    std::string out;
    EXPECT_EQ(Play((root_ / "no-folder" / "race.wav").string(), &out), GameRunner::kFailed);
    EXPECT_EQ(out.find("script 1"), std::string::npos) << out;
}

// Race music whose first and last pages the film stand-in takes for its
// length, but whose middle the decoder finds damaged: the run goes on
// without it, and names it with why.
TEST_F(DemoSound, RaceMusicTheDecoderRefusesIsNamed)
{
    const fs::path music = root_ / "data" / "music" / "race.ogg";
    const auto size = static_cast<std::streamoff>(fs::file_size(music));
    {
        std::fstream f(music, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size / 4);
        const std::string damage(static_cast<size_t>(size / 2), '\xAA');
        f.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    std::string out;
    EXPECT_EQ(Play((root_ / "race.wav").string(), &out), 0);
    EXPECT_TRUE(std::regex_search(out, std::regex("refused file [0-9]+: [^\n]*race\\.ogg: [^\n]+"))) << out;
}
