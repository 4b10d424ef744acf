// Text from outside made fit for a terminal.
#include "terminal_text.h"

#include <gtest/gtest.h>

TEST(TerminalText, ControlBytesAndBrokenUtf8AreEscaped)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text ~", "plain text ~"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"\x1f \x20 \x7e \x7f", "\\x1f   ~ \\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // UTF-8 stays
        {"\xe2\x82\xac \xf0\x9f\x8f\x81", "\xe2\x82\xac \xf0\x9f\x8f\x81"},
        {std::string("\xc2\x9b") + "2J", "\\xc2\\x9b2J"}, // C1 control written as UTF-8
        {"\xc2\x80 \xc2\x9f", "\\xc2\\x80 \\xc2\\x9f"},   // the first and last C1 controls
        {"\xc2\xa0", "\xc2\xa0"},                         // the first code point past C1
        {"\x9b", "\\x9b"},                                // C1 as a lone byte
        {"\xc0\xaf", "\\xc0\\xaf"},                       // overlong
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},              // overlong, 3 bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},              // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},     // past U+10FFFF
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},         // U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},                       // cut short at the end
        {std::string("\xe2") + "a", "\\xe2a"},
        // Format characters: a zero-width space, a right-to-left override,
        // a byte order mark, a soft hyphen; not the letters around them.
        {"Ha\u200bna", "Ha\\xe2\\x80\\x8bna"},
        {"\u202eaneH", "\\xe2\\x80\\xaeaneH"},
        {"\ufeffA\u00ad", "\\xef\\xbb\\xbfA\\xc2\\xad"},
        {"\u200a", "\u200a"}, // a hair space is a space, not a format character
        // Four-byte sequences whose lead byte carries the low bit of the plane.
        {"\xf1\x80\x80\x80", "\xf1\x80\x80\x80"},     // U+40000
        {"\xf3\xa0\x80\x81", "\\xf3\\xa0\\x80\\x81"}, // a language tag, U+E0001
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::escaped(c.in), c.out) << c.out;
}

TEST(TerminalText, ATextOfDefaultIgnorableCodePointsPrintsAsNothing)
{
    EXPECT_TRUE(host::printsAsNothing(""));
    EXPECT_TRUE(host::printsAsNothing("\u200b\u2060\ufeff"));
    EXPECT_FALSE(host::printsAsNothing("\u200bA"));
    EXPECT_FALSE(host::printsAsNothing(" "));
    EXPECT_FALSE(host::printsAsNothing("\xe2\x80")); // not UTF-8: its bytes print
}
