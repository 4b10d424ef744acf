/*
 * Checks two ways of truncating a double to int32. Both cut toward zero inside the range; outside
 * it TruncateSaturated clamps to the nearer limit while TruncateOrZero gives 0, and NaN gives 0
 * from both.
 */
#include "PTruncate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Truncate, TowardZeroInsideTheRangeAndByItsRuleOutside)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t saturated;
        int32_t orZero;
    };
    // 2147483647.9 is still in range for both, since cutting it toward zero gives exactly kMax;
    // only 2147483648.0 and beyond count as outside.
    const Case cases[] = {
        {2.7, 2, 2},
        {-2.7, -2, -2},
        {-0.5, 0, 0},
        {2147483646.9, 2147483646, 2147483646},
        {2147483647.0, kMax, kMax},
        {2147483647.9, kMax, kMax},
        {2147483648.0, kMax, 0},
        {-2147483647.5, -2147483647, -2147483647},
        {-2147483648.0, kMin, kMin},
        {-2147483648.9, kMin, kMin},
        {-2147483649.0, kMin, 0},
        {1e20, kMax, 0},
        {-1e20, kMin, 0},
        {kInf, kMax, 0},
        {-kInf, kMin, 0},
        {NAN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncateSaturated(c.value), c.saturated);
        EXPECT_EQ(TruncateOrZero(c.value), c.orZero);
    }
}
