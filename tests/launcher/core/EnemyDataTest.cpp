/*
 * Tests the enemy data table reached through the process context. Indexing it with a name it lacks
 * enters a zeroed record with empty texts, names match with their case, and a filled record reads
 * back unchanged.
 */
#include "PEnemyData.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

TEST(EngineGlobals, EnemyLookUpEntersAnEmptyRecordAndKeepsFilledOnes)
{
    ProcessState state;
    EnemyDataTable(ProcessContext())["Raider"] = {2.5f, 7.0f, "a", "b", "c"};

    const EnemyData& unknown = EnemyDataTable(ProcessContext())["raider"]; // names are exact
    EXPECT_EQ(unknown.first, 0.0f);
    EXPECT_EQ(unknown.second, 0.0f);
    EXPECT_TRUE(unknown.firstText.empty() && unknown.secondText.empty() && unknown.thirdText.empty());
    // Two entries: "Raider", and "raider", which the lookup above entered.
    EXPECT_EQ(EnemyDataTable(ProcessContext()).size(), 2u);

    const EnemyData& known = EnemyDataTable(ProcessContext())["Raider"];
    EXPECT_EQ(known.second, 7.0f);
    EXPECT_EQ(known.thirdText, "c");

    EXPECT_EQ(ProcessContext().engineWindow, nullptr) << "no window until the program makes one";
}
