/*
 * Checks that filing a GameData into the launcher context exposes its text table through
 * context.texts, that lookups see the map as it changes, and that filing nullptr clears the
 * pointer again.
 */
#include "PGameData.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PTextTable.h"

#include <gtest/gtest.h>

namespace {

TEST(GameDataTexts, TheGameDataServesTheTextTableWhileItLives)
{
    ProcessState state;
    LauncherContext& context = state.Context();
    ASSERT_EQ(context.texts, nullptr);
    GameData game{ProcessContext().files};
    FileGameData(context, context, &game);
    ASSERT_NE(context.texts, nullptr);
    // Written after filing, so the lookup below shows the table is read as it stands at lookup
    // time.
    game.texts["TITLE"] = "Main menu";
    EXPECT_EQ(context.texts->GetText("TITLE"), "Main menu");
    EXPECT_EQ(context.texts->GetText("MISSING"), "");
    EXPECT_EQ(game.texts.count("MISSING"), 1u); // entered, as the game data does
    FileGameData(context, context, nullptr);
    EXPECT_EQ(context.texts, nullptr);
}

} // namespace
