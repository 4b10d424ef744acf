// The level file read whole before anything is built, and the name rules of
// its object records.
#include "PLevelFile.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using LevelNames::Kind;

// The first demo level as the gamedata helper writes it: the good file that the tests below read
// or change.
std::vector<uint8_t> Level1Bytes()
{
    return gamedata::MakeLevel(gamedata::DemoLevel(1));
}

// Writes v over the four bytes at offset at, in host byte order. The vector must hold at + 4
// bytes.
void PutAt(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(&bytes[at], &v, 4);
}

// Reads the whole buffer. Only the success flag comes back, so a caller that needs the reason or
// the position makes its own cursor.
bool Read(const std::vector<uint8_t>& bytes, LevelFile& file)
{
    ByteCursor in(bytes.data(), bytes.size());
    return ReadLevelFile(in, file);
}

} // namespace

TEST(LevelFile, ReadsTheDemoLevel)
{
    const std::vector<uint8_t> bytes = Level1Bytes();
    LevelFile file;
    ASSERT_TRUE(Read(bytes, file));
    const gamedata::LevelContent content = gamedata::DemoLevel(1);
    ASSERT_EQ(file.objects.size(), content.objects.size());
    EXPECT_EQ(file.objects[0].name, "player");
    EXPECT_EQ(file.objects[0].position.x, content.objects[0].position[0]);
    EXPECT_EQ(file.objects[0].rotation.z, content.objects[0].rotation[2]);
    EXPECT_EQ(file.objects[0].scale.x, 1.0f);
    ASSERT_EQ(file.paths.size(), 3u);
    EXPECT_EQ(file.paths[0].name, "c_path");
    EXPECT_EQ(file.paths[2].name, "right");
    EXPECT_TRUE(file.paths[0].closed);
    EXPECT_EQ(file.paths[0].segments.size(), 4u);
    // name, closed flag, count, four segments of 12 floats
    EXPECT_EQ(file.paths[1].offset, file.paths[0].offset + 4 + 6 + 4 + 4 + 4 * 48u);
}

// Two lights make the file longer than level 1, yet the objects after the light block are all
// found. This shows the block is passed over by its size.
TEST(LevelFile, LightBlockIsSkippedBySize)
{
    gamedata::LevelContent content = gamedata::DemoLevel(1);
    content.lightCount = 2;
    const std::vector<uint8_t> bytes = gamedata::MakeLevel(content);
    LevelFile file;
    ASSERT_TRUE(Read(bytes, file));
    EXPECT_EQ(file.lightCount, 2);
    EXPECT_EQ(file.objects.size(), content.objects.size());
    EXPECT_EQ(bytes.size(), Level1Bytes().size() + 4 + 48 + 28);
}

// One LevelFile is reused for every prefix, from 0 bytes up to one byte short. Each prefix must
// fail with a reason and a position no farther than the bytes given. The file's light count and
// objects stay untouched through all of them.
TEST(LevelFile, EveryStrictPrefixIsRefused)
{
    const std::vector<uint8_t> bytes = Level1Bytes();
    LevelFile file;
    file.lightCount = 7;
    for (size_t n = 0; n < bytes.size(); ++n) {
        ByteCursor in(bytes.data(), n);
        ASSERT_FALSE(ReadLevelFile(in, file)) << "prefix of " << n << " bytes";
        ASSERT_NE(in.Reason(), nullptr) << "prefix of " << n << " bytes: why";
        ASSERT_LE(in.Position(), n) << "prefix of " << n << " bytes: where";
    }
    EXPECT_EQ(file.lightCount, 7) << "a refused file leaves the record as it was";
    EXPECT_TRUE(file.objects.empty());
}

TEST(LevelFile, MalformedFilesAreRefused)
{
    const std::vector<uint8_t> good = Level1Bytes();
    // Offsets in the demo file: the light count at 16, the object count at 20, and the first
    // object's name length at 24. The first number follows that 4-byte length and the name
    // "player".
    constexpr size_t kLights = 16, kObjects = 20, kFirstName = 24;
    const uint32_t nan = 0x7FC00000, inf = 0x7F800000;
    const size_t firstFloat = kFirstName + 4 + std::strlen("player");
    const size_t lastSegmentFloat = good.size() - 4;
    const char* const kObjectNumber = "an object's place, turn or size that is not a finite number";
    // Where the cursor stops: after a wrong count or length, at the start of
    // a number that is not finite.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        size_t stop;
        const char* why;
    } cases[] = {
        {"negative light count", kLights, 0xFFFFFFFF, kObjects, "its lights"},
        {"light block past the end", kLights, 0x7FFFFFFF, kObjects, "its lights"},
        {"negative object count", kObjects, 0xFFFFFFFF, kFirstName, "its objects"},
        {"object count past the end", kObjects, 0x10000000, kFirstName, "its objects"},
        {"negative name length", kFirstName, 0xFFFFFFFF, kFirstName + 4, "its objects"},
        {"name length past the end", kFirstName, 0x00FFFFFF, kFirstName + 4, "its objects"},
        {"NaN position", firstFloat, nan, firstFloat, kObjectNumber},
        {"infinite scale", firstFloat + 36, inf, firstFloat + 36, kObjectNumber},
        {"NaN path point", lastSegmentFloat, nan, lastSegmentFloat,
         "a path point that is not a finite number"},
    };
    // Each case changes one 4-byte word of a good file. After a bad count or length the cursor
    // stands past that word, and at a number that is not finite it stands on the number.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutAt(bytes, c.at, c.value);
        LevelFile file;
        ByteCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(ReadLevelFile(in, file)) << c.what;
        EXPECT_EQ(in.Position(), c.stop) << c.what;
        EXPECT_STREQ(in.Reason(), c.why) << c.what;
    }
    // A path whose segment count runs past the data, or is negative.
    gamedata::LevelContent content;
    // A closed path with no segments is written last, so the file's final four bytes are its
    // segment count.
    content.paths.push_back({"c_path", true, {}});
    std::vector<uint8_t> bytes = gamedata::MakeLevel(content);
    LevelFile file;
    ASSERT_TRUE(Read(bytes, file)) << "a path without segments reads";
    // Even a count of 1 runs past the data, since no segment bytes follow. The cursor then stands
    // at the end of the file.
    for (uint32_t count : {0xFFFFFFFFu, 1u, 0x7FFFFFFFu}) {
        PutAt(bytes, bytes.size() - 4, count);
        ByteCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(ReadLevelFile(in, file)) << count;
        EXPECT_EQ(in.Position(), bytes.size()) << count;
        EXPECT_STREQ(in.Reason(), "its paths") << count;
    }
}

// A gate's time is counted in tenths of a second as an int32: a checkpoint
// whose time cannot be counted so refuses the file at its record; the same
// value in another object's name is no time.
TEST(LevelFile, CheckpointTimesTheRaceCannotCountAreRefused)
{
    // Worked limits: 200000000 seconds is 2e9 tenths, which fits an int32. -3e8 gives -3e9 tenths
    // and 9e9 gives 9e10, and neither fits. cone01 is not a checkpoint, so its 9e9 is never read
    // as a time.
    const struct {
        const char* name;
        bool reads;
    } cases[] = {
        {"checkpoint01,30", true},         {"checkpoint01,200000000", true},
        {"checkpoint01,-200000000", true}, {"checkpoint01,9e9", false},
        {"checkpoint01,-3e8", false},      {"checkpoint01,1e39", false},
        {"checkpoint_a02,nan", false},     {"cone01,9e9", true},
    };
    for (const auto& c : cases) {
        gamedata::LevelContent content;
        content.objects.push_back({"cone01"});
        content.objects.push_back({c.name});
        const std::vector<uint8_t> bytes = gamedata::MakeLevel(content);
        LevelFile file;
        ByteCursor in(bytes.data(), bytes.size());
        EXPECT_EQ(ReadLevelFile(in, file), c.reads) << c.name;
        if (!c.reads) {
            EXPECT_STREQ(in.Reason(), "a checkpoint time the race cannot count") << c.name;
            // The refused record is the second one. It starts after the first object's 4-byte name
            // length, the name "cone01" and the 40 bytes that follow the name.
            EXPECT_EQ(in.Position(), 24u + 4 + std::strlen("cone01") + 40)
                << c.name << ": the record's first byte";
            EXPECT_TRUE(file.objects.empty()) << c.name;
        }
    }
}

// The name is written with a zero byte inside it, and the read name stops there.
TEST(LevelFile, NamesEndAtTheirFirstZeroByte)
{
    gamedata::LevelContent content;
    content.objects.push_back({std::string("cone01\0junk", 11)});
    const std::vector<uint8_t> bytes = gamedata::MakeLevel(content);
    LevelFile file;
    ASSERT_TRUE(Read(bytes, file));
    EXPECT_EQ(file.objects[0].name, "cone01");
}

// After any trailing digits are stripped, the base must match a kind exactly, so "players" stays
// scenery and "123" has an empty base. With the second argument true, chest and checkpoint names
// come out as Dropped, and their base is not checked.
TEST(LevelNames, KindsByBaseName)
{
    const struct {
        const char* name;
        bool single;
        Kind kind;
        const char* base;
    } cases[] = {
        {"player", false, Kind::Player, "player"},
        {"player1", false, Kind::Player, "player"},
        {"player02", false, Kind::Player, "player"},
        {"players", false, Kind::Scenery, "players"},
        {"enemy3", false, Kind::Opponent, "enemy"},
        {"enemy_fast", true, Kind::Opponent, "enemy_fast"},
        {"stolb_start_left3", false, Kind::LeftPost, "stolb_start_left"},
        {"stolb_start_right", false, Kind::RightPost, "stolb_start_right"},
        {"chest01", false, Kind::Scenery, "chest"},
        {"chest01", true, Kind::Dropped, "chest"},
        {"checkpoint05", false, Kind::Scenery, "checkpoint"},
        {"checkpoint05,30", false, Kind::Scenery, "checkpoint"},
        {"checkpoint_a2,7,9", false, Kind::Scenery, "checkpoint_a"},
        {"checkpoint05,30", true, Kind::Dropped, "checkpoint"},
        {"chk12_flag", false, Kind::Marker, "chk12_flag"},
        {"chk12_flag7", true, Kind::Marker, "chk12_flag"},
        {"src_well", false, Kind::Source, "src_well"},
        {"src", false, Kind::Source, "src"},
        {"cone01", false, Kind::Scenery, "cone"},
        {"123", false, Kind::Scenery, ""},
    };
    for (const auto& c : cases) {
        std::string base;
        EXPECT_EQ(LevelNames::Classify(c.name, c.single, base), c.kind) << c.name;
        if (c.kind != Kind::Dropped) {
            EXPECT_EQ(base, c.base) << c.name;
        }
    }
}

// GateValue takes the number after the first comma, or 0 when there is none, so "2.5,9" gives 2.5.
TEST(LevelNames, GateValuesMarkersAndSources)
{
    EXPECT_EQ(LevelNames::GateValue("checkpoint05"), 0.0f);
    EXPECT_EQ(LevelNames::GateValue("checkpoint05,30"), 30.0f);
    EXPECT_EQ(LevelNames::GateValue("checkpoint07,2.5,9"), 2.5f);

    const struct {
        const char* name;
        const char* numberText;
        int32_t number;
        const char* model;
    } markers[] = {
        {"chk12_flag", "12", 12, "flag"},
        {"chk_flag", "", 0, "flag"},
        {"chk", "", 0, ""},
        {"chk7", "7", 7, ""},
        {"chk-3_flag", "-3", -3, "flag"},
        {"chk-_flag", "", 0, "_flag"},
        {"chk99999999999_x", "999999999", 1000000000, "9_x"},
    };
    // After "chk", an optional sign and digits give the number, and the model follows one
    // underscore. A lone '-' counts as no number, so the underscore stays in the model.
    for (const auto& m : markers) {
        const LevelNames::MarkerName split = LevelNames::SplitMarker(m.name);
        EXPECT_EQ(split.numberText, m.numberText) << m.name;
        EXPECT_EQ(split.number, m.number) << m.name;
        EXPECT_EQ(split.model, m.model) << m.name;
    }

    // SourceName returns the text after "src_". It is empty when nothing follows or when there is
    // no underscore.
    EXPECT_EQ(LevelNames::SourceName("src_well"), "well");
    EXPECT_EQ(LevelNames::SourceName("src_"), "");
    EXPECT_EQ(LevelNames::SourceName("src"), "");
}
