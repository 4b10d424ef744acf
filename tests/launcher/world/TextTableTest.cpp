#include "PGameData.h"
#include "PTextTable.h"

#include <gtest/gtest.h>

namespace {

TEST(GameDataTexts, TheGameDataServesTheTextTableWhileItLives)
{
    DestroyGameData(); // an earlier test of this program may have left one
    ASSERT_EQ(GetTextTable(), nullptr);
    GameData* game = CreateGameData();
    ASSERT_NE(GetTextTable(), nullptr);
    game->texts["TITLE"] = "Main menu";
    EXPECT_EQ(GetTextTable()->GetText("TITLE"), "Main menu");
    EXPECT_EQ(GetTextTable()->GetText("MISSING"), "");
    EXPECT_EQ(game->texts.count("MISSING"), 1u); // entered, as the game data does
    DestroyGameData();
    EXPECT_EQ(GetTextTable(), nullptr);
}

} // namespace
