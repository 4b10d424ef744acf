/*
 * Exercises the text file reader, which hands out trimmed lines with comments and blanks skipped
 * and reports each line's kind and position, and the tokenizer, which splits text on a delimiter
 * with optional quoting. The two helpers drain a reader or tokenizer into vectors, capped at 1000
 * steps, so a reader that never reports its end fails the comparison instead of hanging.
 */
#include "PTextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct Line {
    std::string text;
    int kind;
    bool operator==(const Line&) const = default;
};

std::vector<Line> ReadAll(const std::string& text)
{
    CPTextFile file(text.data(), text.size());
    std::vector<Line> lines;
    std::string line;
    for (int guard = 0; guard < 1000; ++guard) {
        bool more = file.GetLine(line);
        if (!more)
            break;
        lines.push_back({line, file.GetLineKind()});
    }
    return lines;
}

std::vector<std::string> Tokens(const std::string& text, const std::string& delim, bool quotes)
{
    CPTokenizer tok(text, delim, quotes);
    std::vector<std::string> out;
    std::string t;
    for (int guard = 0; guard < 1000 && tok.NextToken(t); ++guard)
        out.push_back(t);
    EXPECT_TRUE(t.empty()) << "a finished tokenizer leaves its out string empty";
    return out;
}
} // namespace

TEST(TextFile, LinesCommentsAndSections)
{
    using std::string_literals::operator""s;
    struct Case {
        const char* name;
        std::string text;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"crlf and blanks", "a\r\n\r\n  b  \n", {{"a", 1}, {"b", 1}}},
        {"line comment drops whole line", "x = 1 // note\ny\n", {{"y", 1}}},
        {"block comment", "p\n/* start\nq\nend */\nr", {{"p", 1}, {"r", 1}}},
        {"lone close", "*/\nz", {{"z", 1}}},
        {"one-line block", "a /* b */ c\nd", {{"d", 1}}},
        {"section", "[Material]\nkey = v", {{"Material", 0}, {"key = v", 1}}},
        {"empty section stops the read", "[]\nafter", {}},
        {"nul ends a line", "a\0b\nc"s, {{"a", 1}, {"b", 1}, {"c", 1}}},
        {"lone cr stays inside", "a\rb\n", {{"a\rb", 1}}},
        {"unterminated comment eats the rest", "a\n/* open\nb\nc", {{"a", 1}}},
        {"only blanks", " \t\r\n\n  ", {}},
        {"empty", "", {}},
        {"one bracket", "[", {{"[", 1}}},
        {"tabs inside", "\tk\tv\t", {{"k\tv", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.text), c.lines) << c.name;
}

TEST(TextFile, CountsLineFeedsNotZeroBytes)
{
    // The zero byte ends the first line without counting as a line feed: the count is 0 after "a",
    // 1 after "b" and 2 after "c". At the end GetLine empties the out string and keeps returning
    // false.
    const std::string text("a\0b\nc\n", 6);
    CPTextFile file(text.data(), text.size());
    std::string line;
    ASSERT_TRUE(file.GetLine(line));
    EXPECT_EQ(file.GetLineFeedCount(), 0);
    ASSERT_TRUE(file.GetLine(line));
    EXPECT_EQ(file.GetLineFeedCount(), 1);
    ASSERT_TRUE(file.GetLine(line));
    EXPECT_EQ(file.GetLineFeedCount(), 2);
    EXPECT_FALSE(file.GetLine(line));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(file.GetLine(line));
}

// The line number of each line read: blank and comment lines counted, a last
// line without a line feed on its own line, a zero byte not a new line.
TEST(TextFile, NumbersTheLineEachLineIsOn)
{
    static const char kText[] = "one\n\n// note\n  two\r\n/* a\nb */\nthree\0four\nfive";
    const std::string text(kText, sizeof kText - 1);
    CPTextFile file(text.data(), text.size());
    std::vector<std::pair<std::string, int32_t>> read;
    std::string line;
    while (file.GetLine(line))
        read.emplace_back(line, file.GetLineNumber());
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"one", 1}, {"two", 4}, {"three", 7}, {"four", 7}, {"five", 8}};
    EXPECT_EQ(read, expected);
}

TEST(TextFile, NullBufferIsEmpty)
{
    // A null buffer reads as empty whatever size is passed, and the out string is still cleared.
    CPTextFile file(nullptr, 10);
    std::string line = "old";
    EXPECT_FALSE(file.GetLine(line));
    EXPECT_EQ(line, "");
}

TEST(Tokenizer, Cases)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* delim;
        bool quotes;
        V tokens;
    };
    // Spaces around a token are trimmed, but a token of only spaces between two delimiters is
    // kept, and text that is blank throughout gives no tokens. A delimiter at the very end adds no
    // empty token, while two in a row do. With quoting on, quotes anywhere in a token are removed
    // and protect the delimiters between them, a doubled quote gives one quote, and an unclosed
    // quote runs to the end.
    const Case cases[] = {
        {" a , b ,, c ", ",", false, {"a", "b", "", "c"}},
        {"\"a,b\",c", ",", true, {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", ",", true, {"say \"hi\"", "x"}},
        {"\"a,b\",c", ",", false, {"\"a", "b\"", "c"}},
        {"x\"y,z\"w", ",", true, {"xy,zw"}},
        {"x, ,y", ",", false, {"x", " ", "y"}},
        {"a;", ";", true, {"a"}},
        {"a;;b", ";", true, {"a", "", "b"}},
        {"", ",", true, {}},
        {"   ", ",", true, {}},
        {"1.50,\"a,b\",x", ",", true, {"1.50", "a,b", "x"}},
        {"\"unclosed, rest", ",", true, {"unclosed, rest"}},
        // Delimiters longer than one character are matched as a whole.
        {"x::y", "::", true, {"x", "y"}},
        {"a:b:c", "::", true, {"a:b:c"}},
        {"a:", "::", true, {"a:"}},
        {"a:::b", "::", true, {"a", ":b"}},
        {"a b  c", " ", false, {"a", "b", "", "c"}},
        {"abc", "", true, {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.text, c.delim, c.quotes), c.tokens)
            << "text '" << c.text << "' delim '" << c.delim << "'";
}
