// engine_host race --wav: the race's sound recorded and drawn; a recording
// that cannot be made is said and fails the run before the race.
#include "built_path.h"
#include "mixer.h"
#include "program_run.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostRaceSoundTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "engine-race-sound-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    testsupport::ProgramRun host(const std::vector<std::string>& args)
    {
        return testsupport::RunProgram(
            testsupport::BesideThisProgram(ENGINE_HOST_PATH), args,
            {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH),
             "PD_PAK_PASSWORD=demo"},
            dir, dir / ".host-output");
    }

    fs::path dir;
};

// The strength of hz in the mix's frames [from, from + n), both sides.
double Strength(const std::vector<float>& mix, size_t from, size_t n, double hz)
{
    const auto mag = mixer::Spectrum(mix, 2, from, n);
    const auto k = static_cast<size_t>(std::lround(hz * static_cast<double>(n) / mixer::kRate));
    return std::max({mag[k - 1], mag[k], mag[k + 1]});
}

} // namespace

TEST_F(HostRaceSoundTest, TheRaceIsRecordedAndDrawn)
{
    const auto run = host({"race", "--data", "data", "--laps", "1", "--drivers", "1", "--traffic", "0",
                           "--seed", "3", "--wav", "race.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(run.output, frames, std::regex(R"(finished after (\d+) frames)")))
        << run.output;
    EXPECT_NE(run.output.find("sound: " + (dir / "race.wav").string() + " ("), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("sound picture: " + (dir / "race-sound.png").string()), std::string::npos);

    std::string why;
    const auto wav = mixer::DecodeFile((dir / "race.wav").string(), &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->rate, mixer::kRate);
    // Every frame's 1/30 s, to the frame of audio.
    EXPECT_EQ(wav->Frames(), static_cast<size_t>(std::stol(frames[1]) * mixer::kRate / 30));
    EXPECT_GT(mixer::Rms(wav->samples, 2, 0, 0, wav->Frames()), 0.01);
    // The countdown's 880 Hz "go" sounds at 4 s, as the cars are let go.
    const size_t go = 4 * mixer::kRate, window = 4096;
    EXPECT_GT(Strength(wav->samples, go + 512, window, 880),
              5 * Strength(wav->samples, go - window - 512, window, 880));

    // The picture: about 1,200 columns, a white line down the whole height
    // where the cars were let go (4 s in) and one where the race ended.
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load((dir / "race-sound.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    std::vector<int> white;
    for (int x = 0; x < w; ++x) {
        int y = 0;
        while (y < h && rgb[(y * w + x) * 3] == 255 && rgb[(y * w + x) * 3 + 1] == 255 &&
               rgb[(y * w + x) * 3 + 2] == 255)
            ++y;
        if (y == h)
            white.push_back(x);
    }
    stbi_image_free(rgb);
    EXPECT_NEAR(w, 1200, 2);
    ASSERT_GE(white.size(), 2u);
    const double perColumn = static_cast<double>(wav->Frames() / 1200);
    EXPECT_NEAR(white.front(), 4 * mixer::kRate / perColumn, 2);
    EXPECT_GT(white.back(), w * 3 / 4);
}

TEST_F(HostRaceSoundTest, ARecordingThatCannotBeMadeIsSaidBeforeTheRace)
{
    // The recording and its picture are written whole: where no file can
    // be replaced (a missing folder, a device, a folder standing at the
    // picture's name) the run says which file and why, and stops.
    fs::create_directory(dir / "taken-sound.png");
    const struct {
        std::string wav, said;
    } kCases[] = {
        {"no/such/folder/race.wav",
         "race: cannot record " + (dir / "no/such/folder/race.wav").string() + ": No such file or directory"},
        {"/dev/full", "race: cannot record /dev/full: not a regular file (left as it is)"},
        {"taken.wav", "race: cannot write " + (dir / "taken-sound.png").string() + ": Is a directory"},
    };
    for (const auto& c : kCases) {
        const auto run = host({"race", "--data", "data", "--laps", "1", "--wav", c.wav});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.said + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("race: paris"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(dir / "taken.wav"));
    const auto missing = host({"race", "--wav"});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
}
