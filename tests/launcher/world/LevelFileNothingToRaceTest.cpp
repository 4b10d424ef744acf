// A level file that reads to neither an object nor a path (one of zero bytes
// does) is refused; one object or one path is a level.
#include "PLevelFile.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(LevelFileNothingToRace, AFileOfNeitherObjectsNorPathsIsRefused)
{
    gamedata::LevelContent object;
    object.objects.push_back({"cone01"});
    gamedata::LevelContent path;
    path.paths.push_back({"c_path", true, {}});
    const std::vector<uint8_t> demoSize = gamedata::MakeLevel(gamedata::DemoLevel(1));
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool reads;
    } cases[] = {
        {"zero bytes, the demo level's size", std::vector<uint8_t>(demoSize.size()), false},
        {"zero bytes up to the path count", std::vector<uint8_t>(28), false},
        {"no objects and no paths", gamedata::MakeLevel({}), false},
        {"one object", gamedata::MakeLevel(object), true},
        {"one path", gamedata::MakeLevel(path), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LevelFile file;
        file.lightCount = 5;
        ByteCursor in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ReadLevelFile(in, file), c.reads);
        if (c.reads)
            continue;
        EXPECT_STREQ(in.Reason(), "no objects and no paths");
        EXPECT_EQ(in.Position(), 0u);
        EXPECT_EQ(file.lightCount, 5) << "the record is left as it was";
    }
}
