/*
 * Tests ParseUserScript, which turns a script of user actions into a list of UserAction or refuses
 * it as a whole. Items are split on semicolons and line ends, with blanks and empty items skipped.
 * Each item is a lower-case word followed by decimal numbers. On failure it returns no list and,
 * when given a string, writes a message naming the action's position and its word.
 */
#include "win_user_script.h"

#include <gtest/gtest.h>

namespace {
using Kind = UserAction::Kind;

TEST(UserScript, ReadsEveryActionKind)
{
    // \r\n and the blank line separate items just as ; does, and ;; yields no empty action.
    auto actions = ParseUserScript("click 1000; command 1001\n  check 1007 2 ;;close\r\n\nclick -1");
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 5u);
    const struct {
        Kind kind;
        int control;
        UINT state;
    } expected[] = {{Kind::Click, 1000, 0},
                    {Kind::Command, 1001, 0},
                    {Kind::SetCheck, 1007, 2},
                    {Kind::Close, 0, 0},
                    {Kind::Click, -1, 0}};
    for (size_t i = 0; i < actions->size(); ++i) {
        EXPECT_EQ((*actions)[i].kind, expected[i].kind) << i;
        EXPECT_EQ((*actions)[i].control, expected[i].control) << i;
        EXPECT_EQ((*actions)[i].state, expected[i].state) << i;
    }
    EXPECT_TRUE(ParseUserScript("")->empty());
    EXPECT_TRUE(ParseUserScript(" ; \n ")->empty());
}

TEST(UserScript, RefusesTheWholeScriptOnAnyBadItem)
{
    // Ids out of range (65536, -32769), states outside 0 to 2, hex, upper case, extra or missing
    // numbers and unknown words are all refused. One bad item, as in "click 1000; boom", sinks the
    // whole script.
    const char* bad[] = {
        "click",      "click 10x",  "click 65536",      "click -32769",  "command 1 2",
        "close now",  "check 1007", "check 1007 3",     "check 1007 -1", "tap 1000",
        "CLICK 1000", "click 0x10", "click 1000; boom",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseUserScript(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // The error names the action's place and its word, and what it takes.
    const struct {
        const char* text;
        const char* error;
    } said[] = {
        {"close; click 1; clik 1000", "action 3: unknown action \"clik\" (the actions are click ID, command "
                                      "ID, check ID STATE and close)"},
        {"click", "action 1: \"click\" takes a control id"},
        {"close; check 1007", "action 2: \"check\" takes a control id and a state"},
        {"close now", "action 1: \"close\" takes nothing"},
    };
    for (const auto& c : said) {
        std::string error;
        ParseUserScript(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
}
} // namespace
