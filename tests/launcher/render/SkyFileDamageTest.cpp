// Sky and cloud files that hold nothing to read, or a zero byte, are named
// and leave what they would have filled as it was.
#include "PCloud.h"
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PSkyFile.h"
#include "RefusalFolderTest.h"

#include <gtest/gtest.h>

#include <string>

namespace sky_file_damage {

using SkyFileDamageTest = RefusalFolderTest;

TEST_F(SkyFileDamageTest, AFileOfNoLinesOrWithAZeroByteIsNamedAndNotRead)
{
    const std::string cloud = "c 1\nc 0 0 0\np 1\np 1 0 0\ni 0 0\nv 0\nc 0\ns 1 1\nt 1\n";
    const struct {
        const char* what;
        std::string text;
        const char* named; // null: read, nothing named
    } cases[] = {
        {"a whole cloud", cloud, nullptr},
        {"one line", "c 0\n", nullptr},
        {"one line without its line feed", "c 0", nullptr},
        {"empty", "", "Data\\Clouds\\f.txt: no lines"},
        {"blanks and a comment", " \n\t\n// c 1\n", "Data\\Clouds\\f.txt: no lines"},
        {"all zero bytes", std::string(40, '\0'),
         "Data\\Clouds\\f.txt: a zero byte, which a text file does not hold (byte 0)"},
        {"a zero byte in the last line", cloud.substr(0, cloud.size() - 2) + std::string(1, '\0') + "\n",
         "Data\\Clouds\\f.txt: a zero byte, which a text file does not hold (byte 46)"},
        {"a zero byte as the last byte", cloud + std::string(1, '\0'),
         "Data\\Clouds\\f.txt: a zero byte, which a text file does not hold (byte 48)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFileRefusals(ProcessContext().files);
        WriteFile("data/clouds/f.txt", c.text);
        SkyTextFile f{ProcessContext().files};
        EXPECT_EQ(f.Open("f.txt"), c.named == nullptr);
        EXPECT_EQ(Named(), c.named ? c.named : "");
    }
}

// Each reader of the folder keeps what it had when its file is refused.
TEST_F(SkyFileDamageTest, EachCloudFileLeftEmptyOrZeroedLeavesItsRecordAsItWas)
{
    for (const std::string& text : {std::string(), std::string(300, '\0')}) {
        SCOPED_TRACE(text.size());
        WriteFile("data/clouds/f.txt", text);

        ClearFileRefusals(ProcessContext().files);
        CloudModel model;
        model.Load(ProcessContext().files, "f.txt", 2.0f, 0.0f);
        EXPECT_TRUE(model.particles.empty());
        EXPECT_EQ(model.value1, 20.0f);
        EXPECT_EQ(model.shading[0], 128.0f);
        EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 1u);

        ClearFileRefusals(ProcessContext().files);
        CloudLayer layer;
        layer.entries.resize(2);
        layer.Load(ProcessContext().files, "f.txt");
        EXPECT_EQ(layer.entries.size(), 2u);
        EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 1u);

        ClearFileRefusals(ProcessContext().files);
        CloudSet set;
        set.setValue1 = 5.0f;
        set.Load(ProcessContext().files, "f.txt");
        EXPECT_EQ(set.setValue1, 5.0f);
        EXPECT_TRUE(set.clouds.empty());
        EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    }
}

// A file cut to its first few bytes keeps a line that lacks its count, or
// ends before the count line: named, where it would read as one of nothing.
TEST_F(SkyFileDamageTest, ACountLineWithoutItsCountIsNamed)
{
    const struct {
        const char* text;
        const char* named; // null: read, nothing named
    } cases[] = {
        {"entries 0\n", nullptr},
        {"entri", "Data\\Clouds\\f.txt: an entry count that the file does not give (line 1)"},
        {"entries\n", "Data\\Clouds\\f.txt: an entry count that the file does not give (line 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ClearFileRefusals(ProcessContext().files);
        WriteFile("data/clouds/f.txt", c.text);
        CloudLayer layer;
        layer.entries.resize(2);
        layer.Load(ProcessContext().files, "f.txt");
        EXPECT_EQ(layer.entries.size(), c.named ? 2u : 0u);
        EXPECT_EQ(Named(), c.named ? c.named : "");
    }
    // A set cut after its first line ends before its cloud count; a cloud
    // file's centre count line without the count.
    ClearFileRefusals(ProcessContext().files);
    WriteFile("data/clouds/f.txt", "offse");
    CloudSet set;
    set.setValue1 = 5.0f;
    set.Load(ProcessContext().files, "f.txt");
    EXPECT_EQ(set.setValue1, 5.0f);
    EXPECT_EQ(Named(), "Data\\Clouds\\f.txt: a cloud count that the file does not give (line 1)");
    ClearFileRefusals(ProcessContext().files);
    WriteFile("data/clouds/f.txt", "centres\n");
    CloudModel model;
    model.Load(ProcessContext().files, "f.txt", 1.0f, 0.0f);
    EXPECT_EQ(model.value1, 20.0f);
    EXPECT_EQ(Named(), "Data\\Clouds\\f.txt: a centre count that the file does not give (line 1)");
}

} // namespace sky_file_damage
