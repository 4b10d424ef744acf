// The save file's reader on the byte cursor: a damaged save stops the cursor
// where the check stopped and leaves the earlier save as it was.
#include "PSaveFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// "Pro", "Anna", then level 1 with the car "tank" and two samples. The
// fields: the profile's length at 0, the player's at 7, the time at 15, the
// races and points at 31 and 35, level 0 at 39, level 1 at 51 (its count at
// 59, the car's length at 63, the samples at 71 to 134), level 2 at 135.
SaveFile Sample()
{
    SaveFile save;
    save.profileName = "Pro";
    save.playerName = "Anna";
    save.time = {2026, 12, 3, 16, 10, 30, 5, 250};
    save.racesPassed = 4;
    save.points = 90;
    save.levels[1].bestTime = 61.5f;
    save.levels[1].carModel = "tank";
    save.levels[1].ghost = {{1, 2, 3, 0, 0, 0, 1, 0.5f}, {4, 5, 6, 0, 0, 0, 1, 1.0f}};
    return save;
}

TEST(SaveFile, AWholeSaveReadsBackAndTheCursorEndsAfterIt)
{
    std::vector<uint8_t> bytes = WriteSaveFile(Sample());
    const size_t size = bytes.size();
    ASSERT_EQ(size, 135u + 8 * 12);
    bytes.push_back('x'); // what follows the last record is not read
    ByteCursor in(bytes.data(), bytes.size());
    SaveFile back;
    ASSERT_TRUE(ReadSaveFile(in, back));
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Position(), size);
    EXPECT_EQ(back.playerName, "Anna");
    EXPECT_EQ(back.time, Sample().time);
    EXPECT_EQ(back.points, 90);
    EXPECT_EQ(back.levels[1].carModel, "tank");
    ASSERT_EQ(back.levels[1].ghost.size(), 2u);
    EXPECT_EQ(back.levels[1].ghost[1].z, 6.0f);
    EXPECT_EQ(WriteSaveFile(back), WriteSaveFile(Sample()));
}

TEST(SaveFile, ADamagedSaveStopsWhereTheCheckStoppedAndChangesNothing)
{
    const std::vector<uint8_t> whole = WriteSaveFile(Sample());
    struct Case {
        const char* what;
        size_t at;     // where a field is overwritten, or the size kept
        int32_t value; // 0: the bytes are cut at `at`
        size_t stop;
    };
    const Case cases[] = {
        {"a negative player name length", 7, -1, 11},
        {"a player name one byte past the file", 7, static_cast<int32_t>(whole.size()) - 10, 11},
        {"a ghost of 10^9 samples", 59, 1000000000, 71},
        {"cut inside the player name", 13, 0, 11},
        {"cut inside a time field", 20, 0, 19},
        {"cut one byte short of the samples", 134, 0, 71},
        {"cut before the level after them", 135, 0, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        if (c.value)
            PutInt(bytes, c.at, c.value);
        else
            bytes.resize(c.at);
        SaveFile kept;
        kept.profileName = "kept";
        kept.levels[1].carModel = "van";
        ByteCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(ReadSaveFile(in, kept));
        EXPECT_FALSE(in.Ok());
        EXPECT_EQ(in.Position(), c.stop);
        EXPECT_EQ(kept.profileName, "kept");
        EXPECT_EQ(kept.levels[1].carModel, "van");
    }
    // A player name that ends at the last byte is taken; the check stops after it.
    std::vector<uint8_t> exact(whole.begin(), whole.begin() + 15);
    SaveFile name;
    ByteCursor in(exact.data(), exact.size());
    EXPECT_FALSE(ReadSaveFile(in, name));
    EXPECT_EQ(in.Position(), 15u) << "the name was taken; the time was not there";
}

} // namespace
