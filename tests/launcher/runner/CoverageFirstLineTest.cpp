// The names never called start on the line after the count, even when the
// first of them is longer than a line.
#include "PScriptCoverage.h"

#include <gtest/gtest.h>

TEST(CoverageFirstLine, ALongFirstNameStandsAloneWithoutABlankLineBefore)
{
    const std::vector<FunctionCalls> calls = {{"abcdefghijklmnopqrstuvwxyz", 0}, {"a", 0}};
    EXPECT_EQ(CoverageLines(calls, true, 20),
              "functions called: 0 of 2\nnever called: 2\n  abcdefghijklmnopqrstuvwxyz\n  a\n");
}
