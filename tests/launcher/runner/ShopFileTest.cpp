#include "PLauncherContext.h"
#include "PShopFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Parse(const std::string& text, GameData& data, std::string* error)
{
    TextStop stop;
    const bool read = ParseShopFile(text.data(), text.size(), data, stop);
    // The returned flag and stop.whole must always agree, so every call through this helper checks
    // that too.
    EXPECT_EQ(read, stop.whole);
    if (!read && error)
        *error = "line " + std::to_string(stop.line) + ": " + stop.why;
    return read;
}

TEST(ShopFileTest, FillsEachCatalogueInOrderWithItsKindsOfNumbers)
{
    GameData data{ProcessContext().files};
    std::string error;
    // The rocket row has 13 fields: name, text id and cost, then 8 numbers, then a second text id
    // and a level. "1" reads as an integer and "1.5" as a float. The engine row's 10 fields leave
    // 5 numbers, and the super weapon row's 5 fields leave none.
    ASSERT_TRUE(Parse("[weapons]\nrocket,TXT_R,350,1,0.5,2,40,200,12,1.5,0.2,TXT_R2,3\n"
                      "mgun,TXT_M,100,1,0,1,4,120,200,8,0,TXT_M2,0\n"
                      "[superweapons]\nbomb,TXT_B,800,TXT_B2,1\n[engines]\ne1,T,400,1.1,1,1,1,1,T2,0\n",
                      data, &error))
        << error;
    ASSERT_EQ(data.weapons.order.size(), 2u);
    EXPECT_EQ(data.weapons.order[0].first, "rocket");
    const ItemRecord* rocket = data.weapons.Find("rocket");
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->textId, "TXT_R");
    EXPECT_EQ(rocket->cost, 350);
    ASSERT_EQ(rocket->numbers.size(), 8u);
    EXPECT_FALSE(rocket->numbers[0].isFloat);
    EXPECT_EQ(rocket->numbers[2].i, 2);
    EXPECT_TRUE(rocket->numbers[6].isFloat);
    EXPECT_FLOAT_EQ(rocket->numbers[6].f, 1.5f);
    EXPECT_EQ(rocket->secondTextId, "TXT_R2");
    EXPECT_EQ(rocket->level, 3);
    EXPECT_TRUE(data.superWeapons.Find("bomb")->numbers.empty());
    EXPECT_EQ(data.engines.Find("e1")->numbers.size(), 5u);
}

TEST(ShopFileTest, ABadLineIsNamedAndChangesNothing)
{
    const char* const cases[][2] = {
        {"rocket,T,1,1,0,1,4,120,200,8,0,T2,0\n", "line 1:"},
        {"[cars]\n", "line 1: unknown catalogue"},
        {"[weapons]\nrocket,T,1,1\n", "line 2:"},
        {"[weapons]\nrocket,T,1,1.5,0,1,4,120,200,8,0,T2,0\n", "line 2:"},
        {"[armour]\nsteel,T,1,nan,T2,0\n", "line 2:"},
        {"[armour]\nsteel,T,x,1,T2,0\n", "line 2:"},
        {"[armour]\n,T,1,1,T2,0\n", "line 2:"},
        {"[armour]\nsteel,T,1,1,T2,0\n\nsteel,T,1,1,T2,0\n", "line 4: the item steel is listed twice"},
    };
    for (const auto& [text, line] : cases) {
        GameData data{ProcessContext().files};
        // This entry is planted before each parse; finding it alone afterwards shows that a failed
        // parse neither adds to nor clears a catalogue.
        data.armour.Add("kept", ItemRecord{});
        std::string error;
        EXPECT_FALSE(Parse(text, data, &error)) << text;
        // rfind(line, 0) is 0 only when the error message begins with the expected prefix.
        EXPECT_EQ(error.rfind(line, 0), 0u) << text << " gave " << error;
        EXPECT_EQ(data.armour.order.size(), 1u) << text;
        EXPECT_TRUE(data.weapons.order.empty()) << text;
    }
}

TEST(ShopFileTest, PresetsNameItemsOfTheirCataloguesInTheCarInfoOrder)
{
    // The presets come before the catalogues they name, yet they are accepted, so preset names are
    // checked against items read anywhere in the text.
    const std::string shop =
        "[presets]\nmgun,,,repair,,ram,e1,steel,bomb,2,mine\nmgun,mgun,,,,,,,,0,\n"
        "[weapons]\nmgun,T,100,1,0,1,4,120,200,8,0,T2,0\n[mines]\nmine,T,1,1,4,0.5,5,30,60,2,T2,0\n"
        "[superweapons]\nbomb,T,800,T2,0\n[bumpers]\nram,T,1,1,T2,0\n[equipment]\nrepair,T,1,1,T2,0\n"
        "[armour]\nsteel,T,1,1,T2,0\n[engines]\ne1,T,400,1.1,1,1,1,1,T2,0\n";
    GameData data{ProcessContext().files};
    std::string error;
    ASSERT_TRUE(Parse(shop, data, &error)) << error;
    ASSERT_EQ(data.carPresets.size(), 2u);
    const CarInfo& first = data.carPresets[0];
    EXPECT_EQ(first.weapon[0], "mgun");
    EXPECT_EQ(first.weapon[1], "");
    EXPECT_EQ(first.equipment[0], "repair");
    EXPECT_EQ(first.bumper, "ram");
    EXPECT_EQ(first.engine, "e1");
    EXPECT_EQ(first.armour, "steel");
    EXPECT_EQ(first.superWeapon, "bomb");
    EXPECT_EQ(first.superWeaponCount, 2);
    EXPECT_EQ(first.mine, "mine");
    EXPECT_EQ(data.carPresets[1].weapon[1], "mgun");
    EXPECT_EQ(data.carPresets[1].mine, "");
    // With mgun 100, repair 1, ram 1, e1 400, steel 1, two bomb charges at 800 and mine 1, the sum
    // is 2104.
    EXPECT_EQ(data.SumItemValues(first),
              100 + 1 + 1 + 400 + 1 + 2 * 800 + 1); // the super weapon counts per charge

    // Each bad preset is named by its line, and nothing changes.
    const char* const cases[][2] = {
        {"[presets]\nmgun,,,,,,,,,0\n", "line 4: a preset is"},
        {"[presets]\nrocket,,,,,,,,,0,\n", "line 4: the preset names rocket, which is not among the weapons"},
        {"[presets]\n,,,,,,,mgun,,0,\n", "line 4: the preset names mgun, which is not among the armour"},
        {"[presets]\n,,,,,,,,,-1,\n", "line 4: a preset's super weapon count"},
        {"[presets]\n,,,,,,,,,x,\n", "line 4: a preset's super weapon count"},
    };
    for (const auto& [text, line] : cases) {
        GameData kept{ProcessContext().files};
        // Afterwards the weapons stay empty even though mgun was read before the bad line, so a
        // failure discards the whole text.
        kept.carPresets.resize(1);
        EXPECT_FALSE(
            Parse(std::string("[weapons]\nmgun,T,100,1,0,1,4,120,200,8,0,T2,0\n") + text, kept, &error));
        EXPECT_EQ(error.rfind(line, 0), 0u) << text << " gave " << error;
        EXPECT_EQ(kept.carPresets.size(), 1u);
        EXPECT_TRUE(kept.weapons.order.empty());
    }
}

// A text of no section (empty, blank, or comments alone) is no shop list; a
// section, even an empty one, is.
TEST(ShopFileTest, ATextOfNoSectionIsRefusedAndChangesNothing)
{
    const struct {
        const char* text;
        bool read;
    } cases[] = {
        {"", false},
        {" \n\t\n", false},
        {"// the shop\n/* none */\n", false},
        {"[weapons]\n", true},
        {"// the shop\n[presets]\n", true},
    };
    // Blank and comment-only texts fail, while an empty section header alone is enough to succeed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameData kept{ProcessContext().files};
        kept.carPresets.resize(1);
        kept.weapons.Add("old", ItemRecord{});
        std::string error;
        EXPECT_EQ(Parse(c.text, kept, &error), c.read) << error;
        if (c.read)
            continue;
        EXPECT_EQ(error, "line 0: no section: a shop lists its catalogues under [weapons] and the like");
        EXPECT_EQ(kept.carPresets.size(), 1u);
        EXPECT_NE(kept.weapons.Find("old"), nullptr);
    }
}

} // namespace
