#include "crt_random.h"
#include "crt_time.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The steady clock in whole milliseconds, read apart from the code tested.
uint64_t SteadyMillis()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TEST(CrtTime, MonotonicMillisecondsAdvance)
{
    // The steady clock's milliseconds: a reading lies between two readings of
    // that clock taken round it, and it moves on with it.
    const uint64_t start = SteadyMillis();
    const uint64_t a = MonotonicMillis();
    EXPECT_GE(a, start);
    uint64_t b = a;
    while (b < a + 3) {
        const uint64_t steadyBefore = SteadyMillis();
        b = MonotonicMillis();
        const uint64_t steadyAfter = SteadyMillis();
        ASSERT_GE(b, steadyBefore);
        ASSERT_LE(b, steadyAfter);
        std::this_thread::yield();
    }
    // The same clock, cut to 32 bits: read between two full-width readings.
    const uint64_t before = MonotonicMillis();
    const uint32_t t = timeGetTime();
    const uint64_t after = MonotonicMillis();
    EXPECT_LE(static_cast<uint32_t>(t - static_cast<uint32_t>(before)), after - before);
    EXPECT_GT(CalendarSeconds(), 1700000000);
}
