/*
 * Tests GameData: its starting state, parsing of weighted name lists, loading mission and player
 * files, difficulty factors, score tables and their scrambled save file, round times, clearing,
 * and the cost of a car configuration. Tests that need files use the GameDataFiles fixture, whose
 * DataFolderTest base supplies the data folder that WriteFile, ReadFile and Host work in; GameData
 * reads it through ProcessContext().files. Tests without files build a GameData of their own.
 */
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PGameData.h"
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PResourceScrambler.h"
#include "PResourceTestUtil.h"
#include "replace_file_cases.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

class GameDataFiles : public DataFolderTest {
  protected:
    // The game data of the test's own state, made in SetUp.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Made again after the base SetUp, since the member initializer ran before
        // DataFolderTest::SetUp did.
        data = GameData(ProcessContext().files);
    }

    GameData data{ProcessContext().files};
};

// Renders each entry as "name lower-upper", where the bounds are the running weight totals before
// and after the entry.
std::vector<std::string> Names(const WeightedList& list)
{
    std::vector<std::string> out;
    for (const WeightedName& w : list)
        out.push_back(w.name + " " + std::to_string(w.lower) + "-" + std::to_string(w.upper));
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(GameData, StartsReadyForARace)
{
    GameData d{ProcessContext().files};
    EXPECT_EQ(d.currentRound, 1);
    // A new game holds 20 zeroed round times, 10 score tables and 10 level times, no save slot
    // (-1) and no money.
    EXPECT_EQ(d.roundTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(d.scoreTables.size(), 10u);
    EXPECT_EQ(d.levelTimes.size(), 10u);
    EXPECT_EQ(d.saveSlot, -1);
    EXPECT_EQ(d.money, 0.0f);
    EXPECT_EQ(d.GetText("missing"), "");
    EXPECT_EQ(d.texts.count("missing"), 1u) << "looking a key up enters it";
}

TEST(GameData, WeightedListsCoverTheirTotalAndSaturate)
{
    // Entries are split on ';' and name from weight on ','; each weight widens the running total,
    // e.g. 30 then 70 give 0-30 and 30-100.
    EXPECT_EQ(Names(ParseWeightedList("tvr,30;uaz,70")), (Strings{"tvr 0-30", "uaz 30-100"}));
    EXPECT_EQ(Names(ParseWeightedList("")), Strings{});
    // A missing weight and a negative weight both give an empty range, so b in "a,5;b,-3;c,2"
    // spans 5-5 and c starts at 5.
    EXPECT_EQ(Names(ParseWeightedList("a")), (Strings{"a 0-0"}));
    EXPECT_EQ(Names(ParseWeightedList("a,5;b,-3;c,2")), (Strings{"a 0-5", "b 5-5", "c 5-7"}));
    // The running total saturates at INT32_MAX: 2000000000 + 2000000000 stops at 2147483647 and
    // later entries stay there, as does one weight beyond the int range.
    EXPECT_EQ(Names(ParseWeightedList("a,2000000000;b,2000000000;c,5")),
              (Strings{"a 0-2000000000", "b 2000000000-2147483647", "c 2147483647-2147483647"}));
    EXPECT_EQ(Names(ParseWeightedList("a,99999999999999")), (Strings{"a 0-2147483647"}));
}

TEST_F(GameDataFiles, MissionDescription)
{
    // Each mission line holds value, a, b, c, an enemy list, a bonus chance and a bonus list;
    // after a "sources" line each line holds source name, group, side, value and a name list.
    WriteFile("data/levels/mission1", "10.5 1 2 3 tvr,30;uaz,70 25 mine,1;ammo,3\n"
                                      "7 4\n"
                                      "5.5  8 9\n"
                                      "sources\n"
                                      "src_well grp 0 1.5 zil,2\n"
                                      "src_well grp 1 2 a,1\n"
                                      "src_well other 00 3\n"
                                      "src_none grp 1 2\n");
    const SourceMap level = {{"src_well", Vector3(1, 2, 3)}};
    // Sources are placed from the level's map; src_none is not in it, so that line is dropped.
    data.LoadMissionInfo("mission1", &level);
    ASSERT_EQ(data.missions.size(), 3u);
    const MissionInfo& m = data.missions[0];
    EXPECT_FLOAT_EQ(m.value, 10.5f);
    EXPECT_EQ(m.a, 1);
    EXPECT_EQ(m.b, 2);
    EXPECT_EQ(m.c, 3);
    EXPECT_EQ(Names(m.enemies), (Strings{"tvr 0-30", "uaz 30-100"}));
    EXPECT_EQ(m.bonusChance, 25);
    EXPECT_EQ(Names(m.bonuses), (Strings{"mine 0-1", "ammo 1-4"}));
    EXPECT_EQ(data.missions[1].a, 4) << "missing tokens read as 0 and empty";
    EXPECT_TRUE(data.missions[1].enemies.empty());
    // "5.5  8 9" splits into an empty second field, so a reads 0 and 8 lands in b.
    EXPECT_EQ(data.missions[2].a, 0) << "two spaces shift the fields";
    EXPECT_EQ(data.missions[2].b, 8);

    ASSERT_EQ(data.sources.size(), 2u);
    const auto& grp = data.sources["grp"];
    ASSERT_EQ(grp.size(), 2u) << "a source the level lacks is skipped";
    EXPECT_EQ(grp[0].position, Vector3(1, 2, 3));
    // side is false for "0" but true for "1" and "00", so it is not read as a number.
    EXPECT_FALSE(grp[0].side) << "\"0\"";
    EXPECT_TRUE(grp[1].side) << "\"1\"";
    EXPECT_TRUE(data.sources["other"][0].side) << "\"00\"";
    EXPECT_FLOAT_EQ(grp[0].value, 1.5f);
    EXPECT_EQ(Names(grp[0].names), (Strings{"zil 0-2"}));

    // Without a level no source has a place; without a "sources" line the
    // sources still empty; a missing file keeps them.
    data.LoadMissionInfo("mission1", nullptr);
    // Without a level map every source is dropped, leaving no group or only empty ones.
    EXPECT_TRUE(data.sources.empty() || data.sources.begin()->second.empty());
    data.sources["keep"].push_back({});
    // A missing mission file clears the missions but leaves the sources as they were.
    data.LoadMissionInfo("missing", &level);
    EXPECT_TRUE(data.missions.empty());
    EXPECT_EQ(data.sources.count("keep"), 1u);
    WriteFile("data/levels/nosources", "1 2 3 4\n");
    // A file without a "sources" line clears any sources that were loaded.
    data.LoadMissionInfo("nosources", &level);
    EXPECT_EQ(data.missions.size(), 1u);
    EXPECT_TRUE(data.sources.empty());
}

TEST_F(GameDataFiles, PlayerFileAndDifficulty)
{
    // One item per line in a fixed order, with "none" for an empty slot; the names are first
    // entered in the matching catalogs below.
    WriteFile("data/player.dat", "gun\nnone\nrocket\nnone\nplate\nram\nv8\nnuke\nnone\nnitro\nnone\n");
    for (const char* weapon : {"gun", "rocket"})
        data.weapons.Add(weapon, {});
    data.armour.Add("plate", {});
    data.bumpers.Add("ram", {});
    data.engines.Add("v8", {});
    data.superWeapons.Add("nuke", {});
    data.equipment.Add("nitro", {});
    data.drivenCar.bumper = "old";
    data.InitPlayer();
    EXPECT_EQ(data.setupCar.weapon[0], "gun");
    EXPECT_EQ(data.setupCar.weapon[1], "");
    EXPECT_EQ(data.setupCar.mine, "") << "line 4 \"none\"";
    EXPECT_EQ(data.setupCar.superWeapon, "nuke");
    EXPECT_EQ(data.setupCar.superWeaponCount, 0) << "line 9 \"none\" counts 0";
    EXPECT_EQ(data.setupCar.equipment[0], "nitro");
    // Loading sets both the set-up car and the driven car, replacing the driven car's old bumper.
    EXPECT_EQ(data.drivenCar, data.setupCar);

    std::filesystem::remove(Host("data/player.dat"));
    // Without player.dat both cars go back to a default CarInfo.
    data.InitPlayer();
    EXPECT_EQ(data.setupCar, CarInfo());
    EXPECT_EQ(data.drivenCar, CarInfo());

    data.SetDifficult(ProcessContext().settings.Difficulty); // no coeff.dat: unchanged
    EXPECT_FLOAT_EQ(data.damageFactor, 1.0f);
    // coeff.dat lines are read in order as factor0, the damage, bonus and time factors; a fourth
    // line that is missing reads as 0.
    WriteFile("data/coeff.dat", "0.5\n2.5\n3.5\n");
    data.SetDifficult(ProcessContext().settings.Difficulty);
    EXPECT_FLOAT_EQ(data.factor0, 0.5f);
    EXPECT_FLOAT_EQ(data.damageFactor, 2.5f) << "line 2";
    EXPECT_FLOAT_EQ(data.bonusFactor, 3.5f);
    EXPECT_FLOAT_EQ(data.timeFactor, 0.0f) << "a missing line";

    // Only a difficulty with the flag set makes every factor 1.
    ProcessContext().settings = EngineSettings{};
    ProcessContext().settings.Difficulty = 2;
    // With the flag clear, the factors read from coeff.dat stay; setting it makes them all 1.
    data.difficultyFlag = 0;
    data.SetDifficult(ProcessContext().settings.Difficulty);
    EXPECT_FLOAT_EQ(data.damageFactor, 2.5f);
    data.difficultyFlag = 1;
    data.SetDifficult(ProcessContext().settings.Difficulty);
    EXPECT_FLOAT_EQ(data.damageFactor, 1.0f);
    EXPECT_FLOAT_EQ(data.timeFactor, 1.0f);
}

TEST(GameData, ScoreTables)
{
    GameData d{ProcessContext().files};
    auto rec = [](const char* n, int m, int s, int h) { return ScoreRecord{n, m, s, h}; };
    // Table numbers run from 1 to 10, so 0 and 11 are refused.
    EXPECT_FALSE(d.CheckPlayerRecords(0, rec("x", 1, 0, 0)));
    EXPECT_FALSE(d.CheckPlayerRecords(11, rec("x", 1, 0, 0)));

    // Three records: appended without comparing.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(d.CheckPlayerRecords(1, rec("a", 1, i, 0)));
    // A fourth record, 59 minutes slow, is still taken and goes to the end.
    EXPECT_TRUE(d.CheckPlayerRecords(1, rec("slow", 59, 0, 0)));
    EXPECT_EQ(d.scoreTables[0].back().name, "slow");

    // Seven records: a worse time answers false and leaves them sorted; a
    // better one pushes the seventh out.
    auto& t = d.scoreTables[1];
    // Adding 7 s down to 1 s leaves the table in ascending order, so each record is placed by its
    // time.
    for (int i = 7; i >= 1; --i)
        d.CheckPlayerRecords(2, rec("r", 1, i, 0));
    ASSERT_EQ(t.size(), 7u);
    EXPECT_FALSE(d.CheckPlayerRecords(2, rec("worse", 1, 8, 0)));
    ASSERT_EQ(t.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(t[i].seconds, static_cast<int>(i + 1));
    // 2 s 50 goes after the existing 2 s record, at index 2, and the 7 s record falls off the end.
    EXPECT_TRUE(d.CheckPlayerRecords(2, rec("better", 1, 2, 50)));
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[2].name, "better");
    EXPECT_EQ(t[6].seconds, 6) << "the old seventh (7 s) dropped out";
}

TEST(GameData, RoundTimesAndClear)
{
    GameData d{ProcessContext().files};
    d.currentRound = 3;
    d.roundTimes = {1.0f};
    // With only one time stored, round 3's time is appended at index 1 rather than placed at index
    // 2.
    d.SetLapTime(9.0f);
    EXPECT_EQ(d.roundTimes, (std::vector<float>{1.0f, 9.0f})) << "appended, however many are missing";
    d.roundTimes.assign(20, 1.0f);
    // With all 20 present, round 3 writes index 2 in place.
    d.SetLapTime(9.0f);
    EXPECT_EQ(d.roundTimes[2], 9.0f);
    EXPECT_EQ(d.roundTimes.size(), 20u);
    d.currentRound = 0;
    d.SetLapTime(5.0f);
    EXPECT_EQ(d.roundTimes.size(), 20u) << "no round 0";

    struct Probe : CPObject {
        Probe() : CPObject(ProcessContext().objects) {}
        size_t GetObjectSize() const override { return sizeof(*this); }
        std::string GetTypeName() const override { return "Probe"; }
    } bonus;
    d.bonuses.push_back({CPObjectRef(&bonus), 3});
    d.opponentPositions["0"] = {1, 2};
    d.opponentRounds["0"].round = 4;
    d.playerProgress = 40;
    d.roundTimes.clear();
    // Clear puts back round 1, 20 zeroed times and progress -1, and empties the bonus and opponent
    // lists.
    d.Clear();
    EXPECT_EQ(d.currentRound, 1);
    EXPECT_EQ(d.roundTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(d.playerProgress, -1);
    EXPECT_TRUE(d.bonuses.empty());
    // Dropping the bonus list entry releases the reference it held on the probe.
    EXPECT_EQ(bonus.AddRefsSinceRelease(), 0) << "the bonus list's reference released";
    EXPECT_TRUE(d.opponentPositions.empty());
    EXPECT_TRUE(d.opponentRounds.empty());
    EXPECT_EQ(OpponentProgress().roundTimers.size(), 20u);
}

TEST(GameData, ConfigurationCost)
{
    GameData d{ProcessContext().files};
    auto item = [](int cost) {
        ItemRecord r;
        r.cost = cost;
        return r;
    };
    d.weapons.Add("gun", item(100));
    d.equipment.Add("nitro", item(30));
    d.superWeapons.Add("nuke", item(50));
    d.engines.Add("v8", item(7));
    CarInfo c;
    c.weapon[0] = "gun";
    c.weapon[2] = "gun";
    c.equipment[1] = "nitro";
    c.superWeapon = "nuke";
    c.superWeaponCount = 3;
    c.engine = "v8";
    c.armour = "unknown";
    // Two guns 200, nitro 30, nuke 50 times a count of 3 gives 150, the v8 7: 387 in all.
    EXPECT_FLOAT_EQ(d.SumItemValues(c), 200 + 30 + 150 + 7) << "an unknown item costs 0";
    d.SetCarInfo(c);
    // SetCarInfo alone leaves the driven car as it was; only CommitCarSettings copies the
    // configuration to it.
    EXPECT_NE(d.drivenCar, c);
    d.CommitCarSettings();
    EXPECT_EQ(d.drivenCar, c);
}

TEST_F(GameDataFiles, SaveScoreWritesScrambledRecords)
{
    std::filesystem::create_directories(Host("data"));
    data.scoreTables[0].push_back({"ann", 1, 2, 3});
    data.scoreTables[2].push_back({"bo", 4, 5, 6});
    ASSERT_TRUE(data.SaveScore());

    std::vector<uint8_t> expected;
    // Integers go in host byte order, as memcpy copies them.
    auto i32 = [&](int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        expected.insert(expected.end(), b, b + 4);
    };
    auto str = [&](const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        expected.insert(expected.end(), s.begin(), s.end());
    };
    // Each non-empty table is written as its index, a length-prefixed name and three integers;
    // table 1 is empty and writes nothing.
    i32(0), str("ann"), i32(1), i32(2), i32(3);
    i32(2), str("bo"), i32(4), i32(5), i32(6);
    std::vector<uint8_t> onDisk = ReadFile("data/scores.dat");
    // The file on disk must differ from the plain layout and match it once unscrambled.
    EXPECT_NE(onDisk, expected) << "scrambled";
    ResourceScrambler::Unscramble(onDisk);
    EXPECT_EQ(onDisk, expected);

    // A save that cannot be written keeps the old file.
    const std::vector<uint8_t> before = ReadFile("data/scores.dat");
    // The file is made read-only so the next save cannot replace it.
    ASSERT_EQ(::chmod(Host("data/scores.dat").c_str(), 0444), 0);
    data.scoreTables[1].push_back({"new", 0, 0, 1});
    {
        replacetest::WithoutWriteOverride asUser;
        // Within this scope the save is expected to fail against the read-only file, returning
        // false.
        EXPECT_FALSE(data.SaveScore());
    }
    EXPECT_EQ(ReadFile("data/scores.dat"), before);
}

// Each number of a mission file is checked in the type it is read into: one
// its field cannot hold names the file at its line and gives no missions;
// the edges of each range are taken.
TEST_F(GameDataFiles, MissionNumbersOutsideTheirTypeAreRefusedAtTheirLine)
{
    const struct {
        const char* name;
        const char* text;
        const char* why; // null: taken
        size_t line;
    } cases[] = {
        {"largest float value, int32 edges", "3.4e38 2147483647 -2147483648 0 a,1 2147483647\n", nullptr, 0},
        {"a value past the float range", "1 2 3 4\n1e39 1 2 3\n",
         "a mission value or count that is not a number", 2},
        {"text in the first field", "x 2 3 4\n", "a mission value or count that is not a number", 1},
        {"text in the fourth field", "1 2 3 4\n1 2 3 x\n", "a mission value or count that is not a number",
         2},
        {"a count past int32", "1 2147483648 3 4\n",
         "a mission count or bonus chance beyond the whole-number range", 1},
        {"a count below int32", "1 2 -2147483649 4\n",
         "a mission count or bonus chance beyond the whole-number range", 1},
        {"a bonus chance past int32", "1 2 3 4 a,1 99999999999\n",
         "a mission count or bonus chance beyond the whole-number range", 1},
        {"a source value past the float range", "1 2 3 4\nsources\nsrc grp 0 1e39\n",
         "a source value beyond the float range", 3},
    };
    const SourceMap level = {{"src", Vector3(1, 2, 3)}};
    for (const auto& c : cases) {
        // Refusals are cleared for each case so only that case's refusal is counted.
        ClearFileRefusals(ProcessContext().files);
        WriteFile("data/levels/numbers", c.text);
        data.sources.clear();
        // A "kept" source shows that a refused file leaves the sources untouched.
        data.sources["kept"].push_back({});
        data.LoadMissionInfo("numbers", &level);
        if (!c.why) {
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty()) << c.name;
            ASSERT_EQ(data.missions.size(), 1u) << c.name;
            EXPECT_FLOAT_EQ(data.missions[0].value, 3.4e38f);
            EXPECT_EQ(data.missions[0].a, INT32_MAX);
            EXPECT_EQ(data.missions[0].b, INT32_MIN);
            EXPECT_EQ(data.missions[0].bonusChance, INT32_MAX);
            continue;
        }
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u) << c.name;
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason, c.why) << c.name;
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].where, "line " + std::to_string(c.line)) << c.name;
        EXPECT_TRUE(data.missions.empty()) << c.name;
        EXPECT_EQ(data.sources.count("kept"), 1u) << c.name << ": the sources stay as they were";
    }
    // Cleared at the end so no refusal carries into later tests.
    ClearFileRefusals(ProcessContext().files);
}
