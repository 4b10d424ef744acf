/*
 * Tests the start values of EngineSettings and CPConfig. CPConfig stores named settings in hash
 * buckets and formats them as "name = value" lines ending in CRLF, in bucket order and newest
 * first within a bucket. Each entry asks its setting for the text only when formatting.
 * FixedSetting returns a set text, so output order can be checked apart from any engine value. The
 * file tests use the data-folder fixture to save through the process file context and to check the
 * written text, the truncation, long lines and a path that cannot be written.
 */
#include "PConfig.h"
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PResourceTestUtil.h"

#include <filesystem>

namespace {

class FixedSetting : public CPSetting {
  public:
    explicit FixedSetting(std::string text) : text_(std::move(text)) {}
    std::string FormatValue() const override { return text_; }

  private:
    std::string text_;
};

std::unique_ptr<CPSetting> Fixed(const std::string& text)
{
    return std::make_unique<FixedSetting>(text);
}

TEST(EngineSettingsTest, StartValues)
{
    const EngineSettings s;
    EXPECT_EQ(s.TempValue, 1.0f);
    EXPECT_EQ(s.ScreenWidth, 640);
    EXPECT_EQ(s.ScreenHeight, 480);
    EXPECT_EQ(s.ColourDepth, 16);
    EXPECT_EQ(s.TextureLod, -1);
    EXPECT_EQ(s.BloomEnabled, 1);
    EXPECT_EQ(s.LensFlareEnabled, 1);
    EXPECT_EQ(s.SmokeEnabled, 1);
    EXPECT_EQ(s.RateBase, 25);
    EXPECT_EQ(s.WeatherEnabled, 1);
    EXPECT_EQ(s.MotionBlurEnabled, 1);
    EXPECT_EQ(s.LaunchFullscreen, 0);
    EXPECT_EQ(s.ViewDistance, 200);
    EXPECT_EQ(s.SoundVolume, 0.5f);
    EXPECT_EQ(s.MusicVolume, 0.5f);
    EXPECT_EQ(s.Brightness, 0.5f);
    EXPECT_EQ(s.Mouse, 0.0f);
    EXPECT_EQ(s.Difficulty, 0);
    EXPECT_EQ(s.Sound3DQuality, 8);
    EXPECT_EQ(s.DamageFactor, 1.0f);
    EXPECT_EQ(s.QuadtreeEnabled, 0);
    EXPECT_EQ(s.StaticBatchingEnabled, 0);
    EXPECT_EQ(s.DemoEnabled, 0);

    ProcessContext().settings.ScreenWidth = 1024;
    // Assigning a default-built EngineSettings restores every start value, as the width shows.
    ProcessContext().settings = EngineSettings{};
    EXPECT_EQ(ProcessContext().settings.ScreenWidth, 640);
}

TEST(ConfigTest, NameHash)
{
    EXPECT_EQ(CPConfig::HashName(""), 0u);
    EXPECT_EQ(CPConfig::HashName("w"), 119u);
    // The two values fit the rule hash = hash * 5 + character: (0*5 + 97)*5 + 98 = 583.
    EXPECT_EQ(CPConfig::HashName("ab"), 5u * 97u + 98u);
    // 32-bit wrap-around
    EXPECT_EQ(CPConfig::HashName(std::string(20, '\xff')), 0x5B3CD674u);
}

TEST(ConfigTest, FormatsInBucketOrderNewestFirstWithinABucket)
{
    // "ab" falls in bucket 0, "ba" in 4, "w" in 13, "a" in 44.
    CPConfig a;
    a.Add("a", Fixed("1"));
    a.Add("w", Fixed("640"));
    a.Add("ba", Fixed("2"));
    a.Add("ab", Fixed("3"));
    CPConfig b;
    b.Add("ab", Fixed("3"));
    b.Add("ba", Fixed("2"));
    b.Add("w", Fixed("640"));
    b.Add("a", Fixed("1"));
    const std::string expected = "ab = 3\r\nba = 2\r\nw = 640\r\na = 1\r\n";
    EXPECT_EQ(a.Format(), expected);
    // The entries sit in different buckets, so insertion order does not change the output.
    EXPECT_EQ(b.Format(), expected);

    // Same bucket: the entry added last comes first. Replacing keeps the place.
    ASSERT_EQ(CPConfig::HashName("a") % CPConfig::kBucketCount,
              CPConfig::HashName("a59") % CPConfig::kBucketCount); // both 44
    CPConfig c;
    c.Add("a", Fixed("old"));
    c.Add("a59", Fixed("x"));
    c.Add("a", Fixed("new"));
    EXPECT_EQ(c.Size(), 2u);
    // "a59" was added after "a", so it comes first. Replacing "a" keeps its old place and the size
    // at 2.
    EXPECT_EQ(c.Format(), "a59 = x\r\na = new\r\n");
    EXPECT_EQ(c.Find("a")->FormatValue(), "new");
    EXPECT_EQ(c.Find("b"), nullptr);
}

using ConfigFileTest = DataFolderTest;

TEST_F(ConfigFileTest, SavesTheEngineSettingsExactly)
{
    EngineSettings s;
    s.MotionBlurEnabled = 0;
    s.LaunchFullscreen = 1;
    CPConfig config;
    AddEngineSettings(config, s);
    ASSERT_TRUE(config.Save(ProcessContext().files, "config.cfg"));
    // The lines come out in bucket order, not in the order AddEngineSettings adds them.
    EXPECT_EQ(ReadText("config.cfg"), "Fullscreen = 1\r\n"
                                      "Smoke = 1\r\n"
                                      "ScreenHeight = 480\r\n"
                                      "ColourDepth = 16\r\n"
                                      "TextureLod = -1\r\n"
                                      "LensFlare = 1\r\n"
                                      "ScreenWidth = 640\r\n"
                                      "Bloom = 1\r\n"
                                      "MotionBlur = 0\r\n"
                                      "Weather = 1\r\n");

    // The entries follow the values they render.
    s.BloomEnabled = 0;
    // The entries read s at format time, so the later Bloom change shows. "Config.cfg" and
    // "config.cfg" reach the same host file.
    ASSERT_TRUE(config.Save(ProcessContext().files, "Config.cfg"));
    EXPECT_NE(ReadText("config.cfg").find("Bloom = 0\r\n"), std::string::npos);
}

TEST_F(ConfigFileTest, EmptyStoreLongLinesAndUnwritablePath)
{
    CPConfig empty;
    WriteFile("config.cfg", "old contents");
    // Saving an empty store still succeeds and empties the old file.
    ASSERT_TRUE(empty.Save(ProcessContext().files, "config.cfg"));
    EXPECT_EQ(ReadText("config.cfg"), "");

    CPConfig longLine;
    const std::string name(300, 'n');
    const std::string value(500, 'v');
    longLine.Add(name, Fixed(value));
    ASSERT_TRUE(longLine.Save(ProcessContext().files, "config.cfg"));
    EXPECT_EQ(ReadText("config.cfg"), name + " = " + value + "\r\n");

    // A failed save returns false and leaves the earlier file as it was.
    EXPECT_FALSE(longLine.Save(ProcessContext().files, "no\\such\\folder\\config.cfg"));
    EXPECT_EQ(ReadText("config.cfg"), name + " = " + value + "\r\n");
}

TEST_F(ConfigFileTest, GlobalStoreRendersTheGlobalSettings)
{
    const std::unique_ptr<CPConfig> config = MakeEngineConfig(ProcessContext().settings);
    EXPECT_EQ(config->Size(), 10u);
    ProcessContext().settings.BloomEnabled = 0;
    // The store follows the global settings after it was made, not a copy taken at creation.
    EXPECT_EQ(config->Find("Bloom")->FormatValue(), "0");
}

} // namespace
