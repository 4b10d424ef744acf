// The game data's text files with nothing in them, or with a zero byte, are
// named and read as files that are not there.
#include "PFileRefusals.h"
#include "PGameData.h"
#include "RefusalFolderTest.h"

#include <gtest/gtest.h>

#include <string>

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
        ClearFileRefusals();
        WriteFile("data/player.dat", c.text);
        GameData data;
        data.setupCar.weapon[0] = data.drivenCar.weapon[0] = "old";
        data.InitPlayer();
        EXPECT_EQ(data.setupCar.weapon[0], c.weapon);
        EXPECT_EQ(data.drivenCar, data.setupCar);
        EXPECT_EQ(Named(), c.named ? c.named : "");
    }
}

// The mission list and the difficulty factors read through the same reader.
TEST_F(GameDataTextDamage, MissionsAndFactorsWithAZeroByteAreNamedAndNotRead)
{
    WriteFile("data/levels/m", "10 1 2 3\n" + std::string(1, '\0') + "20 2 3 4\n");
    GameData data;
    data.missions.resize(3);
    data.LoadMissionInfo("m", nullptr);
    EXPECT_TRUE(data.missions.empty());
    EXPECT_EQ(Named(), "Data\\Levels\\m: a zero byte, which a text file does not hold (byte 9)");

    ClearFileRefusals();
    WriteFile("data/coeff.dat", std::string(8, '\0'));
    data.damageFactor = 3.0f;
    data.SetDifficult();
    EXPECT_EQ(data.damageFactor, 3.0f);
    EXPECT_EQ(Named(), "DATA\\coeff.dat: a zero byte, which a text file does not hold (byte 0)");
}

} // namespace game_data_text_damage
