#include "crt_random.h"
#include "crt_time.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CrtRandom, KnownSequences)
{
    struct Case {
        uint32_t seed;
        std::vector<int> first;
    };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {12345, {7584, 19164, 25795}},
    };
    for (const auto& c : cases) {
        CrtRandom r(c.seed);
        for (int expected : c.first)
            EXPECT_EQ(r.Next(), expected) << "seed " << c.seed;
    }
}

TEST(CrtRandom, StaysInRangeAndReseeds)
{
    CrtRandom r(0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CrtRandom::kMax);
    }
    r.Seed(1);
    EXPECT_EQ(r.Next(), 41);
}

TEST(CrtTime, MonotonicMillisecondsAdvance)
{
    uint64_t a = MonotonicMillis();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t b = MonotonicMillis();
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);
    uint32_t t = timeGetTime();
    uint32_t m = static_cast<uint32_t>(MonotonicMillis());
    EXPECT_LE(m - t, 1u);
    EXPECT_GT(CalendarSeconds(), 1700000000);
}
