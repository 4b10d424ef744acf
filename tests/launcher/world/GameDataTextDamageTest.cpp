// The game data's text files with nothing in them, or with a zero byte, are
// named and read as files that are not there.
#include "PFileRefusals.h"
#include "PGameData.h"
#include "PLauncherContext.h"
#include "RefusalFolderTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_data_text_damage {

using GameDataTextDamage = RefusalFolderTest;

TEST_F(GameDataTextDamage, APlayerFileOfNoLinesOrWithAZeroByteGivesTheEmptySetUp)
{
    const std::string whole = "gun\nnone\nnone\nnone\nnone\nnone\nnone\nnone\n0\nnone\nnone\n";
    const struct {
        const char* what;
        std::string text;
        const char* weapon;
        const char* named; // null: nothing
    } cases[] = {
        {"eleven lines", whole, "gun", nullptr},
        {"one line", "gun\n", "gun", nullptr},
        {"empty", "", "", "DATA\\player.dat: no lines: a car set-up has eleven"},
        {"blanks and a comment", "\n \n// gun\n", "", "DATA\\player.dat: no lines: a car set-up has eleven"},
        {"all zero bytes", std::string(whole.size(), '\0'), "",
         "DATA\\player.dat: a zero byte, which a text file does not hold (byte 0)"},
        {"a zero byte after the first line", "gun\n" + std::string(1, '\0') + whole.substr(4), "",
         "DATA\\player.dat: a zero byte, which a text file does not hold (byte 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFileRefusals(ProcessContext().files);
        WriteFile("data/player.dat", c.text);
        GameData data{ProcessContext().files};
        data.weapons.Add("gun", {});
        data.setupCar.weapon[0] = data.drivenCar.weapon[0] = "old";
        data.InitPlayer();
        EXPECT_EQ(data.setupCar.weapon[0], c.weapon);
        EXPECT_EQ(data.drivenCar, data.setupCar);
        EXPECT_EQ(Named(), c.named ? c.named : "");
    }
}

// Every slot of the set-up names an item of its own catalogue; a name the
// shop does not have leaves its slot empty and names the file at its line
// (the first such line: a file is named once), the other slots are kept.
TEST_F(GameDataTextDamage, APlayerFileNamingWhatTheShopDoesNotHaveIsNamed)
{
    const std::string known = "gun\ngun\ngun\nspike\nplate\nram\nv8\nnuke\n2\nnitro\nnitro\n";
    const struct {
        size_t line;       // the line replaced by an unknown name
        const char* named; // its refusal, at that line below the comment line
    } cases[] = {
        {1, "a weapon the shop does not have"},   {2, "a weapon the shop does not have"},
        {3, "a weapon the shop does not have"},   {4, "a mine the shop does not have"},
        {5, "armour the shop does not have"},     {6, "a bumper the shop does not have"},
        {7, "an engine the shop does not have"},  {8, "a super weapon the shop does not have"},
        {10, "equipment the shop does not have"}, {11, "equipment the shop does not have"},
    };
    auto withShop = [](GameData& data) {
        data.weapons.Add("gun", {});
        data.mines.Add("spike", {});
        data.armour.Add("plate", {});
        data.bumpers.Add("ram", {});
        data.engines.Add("v8", {});
        data.superWeapons.Add("nuke", {});
        data.equipment.Add("nitro", {});
        // Names of one catalogue are not items of another.
        data.weapons.Add("spike2", {});
    };
    {
        ClearFileRefusals(ProcessContext().files);
        WriteFile("data/player.dat", known);
        GameData data{ProcessContext().files};
        withShop(data);
        data.InitPlayer();
        EXPECT_EQ(Named(), "");
        EXPECT_EQ(data.setupCar.mine, "spike");
        EXPECT_EQ(data.setupCar.equipment[1], "nitro");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ClearFileRefusals(ProcessContext().files);
        std::vector<std::string> lines = {"gun", "gun",  "gun", "spike", "plate", "ram",
                                          "v8",  "nuke", "2",   "nitro", "nitro"};
        lines[c.line - 1] = c.line == 4 ? "spike2" : "mgun";
        std::string text = "// the set-up\n";
        for (const std::string& l : lines)
            text += l + "\n";
        WriteFile("data/player.dat", text);
        GameData data{ProcessContext().files};
        withShop(data);
        data.InitPlayer();
        EXPECT_EQ(Named(),
                  std::string("DATA\\player.dat: ") + c.named + " (line " + std::to_string(c.line + 1) + ")");
        CarInfo expected;
        expected.weapon[0] = expected.weapon[1] = expected.weapon[2] = "gun";
        expected.mine = "spike";
        expected.armour = "plate";
        expected.bumper = "ram";
        expected.engine = "v8";
        expected.superWeapon = "nuke";
        expected.superWeaponCount = 2;
        expected.equipment[0] = expected.equipment[1] = "nitro";
        std::string* slots[] = {&expected.weapon[0],    &expected.weapon[1],   &expected.weapon[2],
                                &expected.mine,         &expected.armour,      &expected.bumper,
                                &expected.engine,       &expected.superWeapon, nullptr,
                                &expected.equipment[0], &expected.equipment[1]};
        slots[c.line - 1]->clear();
        EXPECT_EQ(data.setupCar, expected);
        EXPECT_EQ(data.drivenCar, expected);
    }
}

// The mission list and the difficulty factors read through the same reader.
TEST_F(GameDataTextDamage, MissionsAndFactorsWithAZeroByteAreNamedAndNotRead)
{
    WriteFile("data/levels/m", "10 1 2 3\n" + std::string(1, '\0') + "20 2 3 4\n");
    GameData data{ProcessContext().files};
    data.missions.resize(3);
    data.LoadMissionInfo("m", nullptr);
    EXPECT_TRUE(data.missions.empty());
    EXPECT_EQ(Named(), "Data\\Levels\\m: a zero byte, which a text file does not hold (byte 9)");

    ClearFileRefusals(ProcessContext().files);
    WriteFile("data/coeff.dat", std::string(8, '\0'));
    data.damageFactor = 3.0f;
    data.SetDifficult(ProcessContext().settings.Difficulty);
    EXPECT_EQ(data.damageFactor, 3.0f);
    EXPECT_EQ(Named(), "DATA\\coeff.dat: a zero byte, which a text file does not hold (byte 0)");
}

} // namespace game_data_text_damage
