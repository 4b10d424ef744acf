// Sky and cloud files that hold nothing to read, or a zero byte, are named
// and leave what they would have filled as it was.
#include "PCloud.h"
#include "PFileRefusals.h"
#include "PResourceTestUtil.h"
#include "PSkyFile.h"

#include <gtest/gtest.h>

#include <string>

namespace sky_file_damage {

class SkyFileDamageTest : public DataFolderTest {
  protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        ClearFileRefusals();
    }
    void TearDown() override
    {
        ClearFileRefusals();
        DataFolderTest::TearDown();
    }
    // The refusal of the one file named, or "" when none was.
    static std::string Named()
    {
        return FileRefusals().size() == 1 ? DescribeRefusal(FileRefusals()[0]) : std::string();
    }
};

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
        ClearFileRefusals();
        WriteFile("data/clouds/f.txt", c.text);
        SkyTextFile f;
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

        ClearFileRefusals();
        CloudModel model;
        model.Load("f.txt", 2.0f, 0.0f);
        EXPECT_TRUE(model.particles.empty());
        EXPECT_EQ(model.value1, 20.0f);
        EXPECT_EQ(model.shading[0], 128.0f);
        EXPECT_EQ(FileRefusals().size(), 1u);

        ClearFileRefusals();
        CloudLayer layer;
        layer.entries.resize(2);
        layer.Load("f.txt");
        EXPECT_EQ(layer.entries.size(), 2u);
        EXPECT_EQ(FileRefusals().size(), 1u);

        ClearFileRefusals();
        CloudSet set;
        set.setValue1 = 5.0f;
        set.Load("f.txt");
        EXPECT_EQ(set.setValue1, 5.0f);
        EXPECT_TRUE(set.clouds.empty());
        EXPECT_EQ(FileRefusals().size(), 1u);
    }
}

} // namespace sky_file_damage
