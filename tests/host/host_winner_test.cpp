// The winner of a network race: the finisher with the shortest time, however
// many digits its minutes take.
#include "race_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using host::fastestFinisher;
using host::FinalResult;

// One row of the winner table: the results in join order, and the index of the expected winner.
struct WinnerCase {
    const char* what;
    std::vector<FinalResult> results;
    // Empty when nobody finished; otherwise an index into results.
    std::optional<std::size_t> winner;
};

TEST(HostWinner, TheShortestFinishTimeWins)
{
    // The width cases show that times are compared as values, not as text: as text "100:00.00"
    // would sort before "99:59.99", but 600000 hundredths is more than 599999, so index 1 wins.
    // Equal times go to the earlier index, and a non-finisher never wins, even with a shorter
    // time.
    const WinnerCase cases[] = {
        {"nobody", {}, std::nullopt},
        {"nobody finished", {{false, "00:00.00"}, {false, "01:02.03"}}, std::nullopt},
        {"one finisher among the others", {{false, "00:00.00"}, {true, "02:00.00"}}, 1},
        {"hundredths decide", {{true, "01:00.01"}, {true, "01:00.00"}}, 1},
        {"the first of equal times", {{true, "01:00.00"}, {true, "01:00.00"}}, 0},
        {"100 minutes against 99", {{true, "100:00.00"}, {true, "99:59.99"}}, 1},
        {"99 minutes against 100", {{true, "99:59.99"}, {true, "100:00.00"}}, 0},
        {"100 minutes against 2", {{true, "100:00.00"}, {true, "02:00.00"}}, 1},
        {"1000 minutes against 200", {{true, "1000:00.00"}, {true, "200:00.00"}}, 1},
        {"a quitter's shorter time", {{true, "100:00.00"}, {false, "10:00.00"}}, 0},
        {"a time that does not read", {{true, "--:--.--"}, {true, "05:00.00"}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fastestFinisher(c.results), c.winner) << c.what;
}

// The table is numbered by place: the finishers by the values of their
// times, then those who did not finish, each group in its own order.
TEST(HostWinner, TheTableListsFinishersByTimeThenTheOthers)
{
    // Each order lists indices into results, first place first.
    const struct {
        const char* what;
        std::vector<FinalResult> results;
        // Example: 9:00.00 is 54000 hundredths, 99:59.99 is 599999 and 100:00.00 is 600000, so the
        // order is {2, 1, 0}. A finisher whose time does not read ranks after every readable time
        // but before anyone who did not finish.
        std::vector<std::size_t> order;
    } cases[] = {
        {"nobody", {}, {}},
        {"the join order is not the order", {{true, "01:20.71"}, {true, "01:06.02"}}, {1, 0}},
        {"minutes of another width", {{true, "100:00.00"}, {true, "99:59.99"}, {true, "9:00.00"}}, {2, 1, 0}},
        {"equal times keep their order", {{true, "01:00.00"}, {true, "01:00.00"}}, {0, 1}},
        {"those who left or gave up come last, in their order",
         {{false, "00:00.00"}, {true, "02:00.00"}, {false, "00:00.00"}, {true, "01:00.00"}},
         {3, 1, 0, 2}},
        {"a time that does not read after those that do",
         {{true, "--:--.--"}, {true, "05:00.00"}, {false, ""}},
         {1, 0, 2}},
        {"a time that does not read before those who did not finish",
         {{false, ""}, {true, "--:--.--"}},
         {1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::resultOrder(c.results), c.order) << c.what;
}

// The text must be minutes of one or more digits, a colon, two digits of seconds below 60, a dot
// and exactly two digits of hundredths. For example, 1:02.03 is 1 * 6000 + 2 * 100 + 3 = 6203.
TEST(HostWinner, TimeTextsReadAsHundredths)
{
    const struct {
        const char* text;
        // Empty for text that does not read; 15 digits of minutes read, but 16 do not.
        std::optional<int64_t> hundredths;
    } cases[] = {
        {"00:00.00", 0},
        {"1:02.03", 6203},
        {"99:59.99", 599999},
        {"100:00.00", 600000},
        {"00:59.99", 5999},
        {"00:60.00", std::nullopt},
        {"999999999999999:00.00", int64_t{999999999999999} * 6000},
        {"1000000000000000:00.00", std::nullopt},
        {":00.00", std::nullopt},
        {"", std::nullopt},
        {"01:02.3", std::nullopt},
        {"01:02.345", std::nullopt},
        {"01-02.03", std::nullopt},
        {"01:02,03", std::nullopt},
        {"0a:02.03", std::nullopt},
        {"01:0b.03", std::nullopt},
        {"01:02.0c", std::nullopt},
        {"--:--.--", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::timeTextHundredths(c.text), c.hundredths) << c.text;
}

} // namespace
