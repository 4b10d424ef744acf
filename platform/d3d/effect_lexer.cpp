/*
 * Splits effect text into tokens in one left-to-right pass, tracking the current line, whether
 * anything but whitespace has appeared on it, and the bracket depth. Whitespace, comments and
 * preprocessor lines yield no tokens. Every other run becomes an Ident, Number, String or one-byte
 * Punct token holding offsets into the text, and an End token closes the list. The first bad byte
 * throws EffectLexError with its line.
 */
#include "effect_lexer.h"

#include <algorithm>

namespace d3d_standin {
namespace {

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsIdent(char c)
{
    return IsIdentStart(c) || IsDigit(c);
}

} // namespace

std::vector<EffectToken> LexEffect(std::string_view src, const EffectLexOptions& options)
{
    using Kind = EffectTokenKind;
    std::vector<EffectToken> out;
    int line = 1, depth = 0;
    bool line_start = true;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '#' && line_start) {
            // A preprocessor line is the preprocessor's: passed over whole,
            // with the lines a backslash joins to it.
            while (i < n && src[i] != '\n') {
                // A backslash right before a newline joins the next line: both bytes are passed
                // over and the line count still rises, so later tokens keep true line numbers.
                if (src[i] == '\\' && i + 1 < n && src[i + 1] == '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        line_start = false;
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            // The error names the line where the comment opened; the loop stops one byte short so
            // src[i + 1] stays inside the text.
            const int start = line;
            i += 2;
            while (i + 1 < n && !(src[i] == '*' && src[i + 1] == '/')) {
                if (src[i] == '\n')
                    ++line;
                ++i;
            }
            if (i + 1 >= n)
                throw EffectLexError{start, "comment never closed"};
            i += 2;
            continue;
        }
        const size_t begin = i;
        if (IsIdentStart(c)) {
            while (i < n && IsIdent(src[i]))
                ++i;
            out.push_back({Kind::Ident, begin, i, line});
        } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(src[i + 1]))) {
            // A number runs over letters, digits and dots, and over a sign only right after e or
            // E: "1.5e-3f" is one token, while "2-1" splits at the minus. src[i - 1] is read only
            // for a sign, which cannot be the first byte.
            while (i < n && (IsIdent(src[i]) || src[i] == '.' ||
                             ((src[i] == '+' || src[i] == '-') && (src[i - 1] == 'e' || src[i - 1] == 'E'))))
                ++i;
            out.push_back({Kind::Number, begin, i, line});
        } else if (c == '"') {
            ++i;
            while (i < n && src[i] != '"' && src[i] != '\n') {
                // A backslash skips the byte after it, so \" does not close the string; a newline
                // stops the scan and the string counts as never closed.
                if (src[i] == '\\' && i + 1 < n && src[i + 1] != '\n')
                    ++i;
                ++i;
            }
            if (i >= n || src[i] != '"')
                throw EffectLexError{line, "string never closed"};
            ++i;
            out.push_back({Kind::String, begin, i, line});
        } else if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
            throw EffectLexError{line, "unexpected character"};
        } else {
            ++i;
            if (c == '(' || c == '[' || c == '{') {
                // Depth rises even with no bound so closers stay balanced; with maxNesting 2, the
                // third '(' in "(((" makes depth 3 and throws.
                if (++depth > options.maxNesting && options.maxNesting > 0)
                    throw EffectLexError{line, "brackets nested too deeply"};
            } else if (c == ')' || c == ']' || c == '}') {
                // An unmatched closer is not an error; depth stays at 0 instead of going negative.
                depth = std::max(0, depth - 1);
            }
            out.push_back({Kind::Punct, begin, i, line});
        }
    }
    // End sits at offset n on the last line, so a parser can look one token past the last real
    // one.
    out.push_back({Kind::End, n, n, line});
    return out;
}

} // namespace d3d_standin
