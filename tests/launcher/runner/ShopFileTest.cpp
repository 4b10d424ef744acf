#include "PShopFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Parse(const std::string& text, GameData& data, std::string* error)
{
    return ParseShopFile(text.data(), text.size(), data, error);
}

TEST(ShopFileTest, FillsEachCatalogueInOrderWithItsKindsOfNumbers)
{
    GameData data;
    std::string error;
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
        GameData data;
        data.armour.Add("kept", ItemRecord{});
        std::string error;
        EXPECT_FALSE(Parse(text, data, &error)) << text;
        EXPECT_EQ(error.rfind(line, 0), 0u) << text << " gave " << error;
        EXPECT_EQ(data.armour.order.size(), 1u) << text;
        EXPECT_TRUE(data.weapons.order.empty()) << text;
    }
}

} // namespace
