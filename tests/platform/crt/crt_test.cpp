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
    // The same clock, cut to 32 bits: read between two full-width readings.
    const uint64_t before = MonotonicMillis();
    const uint32_t t = timeGetTime();
    const uint64_t after = MonotonicMillis();
    EXPECT_LE(static_cast<uint32_t>(t - static_cast<uint32_t>(before)), after - before);
    EXPECT_GT(CalendarSeconds(), 1700000000);
}
