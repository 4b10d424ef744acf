#pragma once
// The tokens of an effect's text, for the effect compiler and for the shader
// compiler that takes the same text: names, numbers, strings and single
// punctuation marks, with comments and preprocessor lines passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace d3d_standin {

enum class EffectTokenKind : uint8_t { Ident, Number, String, Punct, End };

struct EffectToken {
    EffectTokenKind kind;
    size_t begin, end; // offsets into the text; a string's include its quotes
    int line;          // where it begins, from 1
};

struct EffectLexOptions {
    // Brackets ((, [, {) nested deeper than this are refused; 0: no bound.
    int maxNesting = 0;
};

// A text the lexer refuses: the line and what is wrong there.
struct EffectLexError {
    int line;
    std::string what;
};

// The tokens of `text`, the last of kind End. A preprocessor line (a '#'
// first on its line) runs to the end of its line, lines joined by a
// backslash before the newline included. Throws EffectLexError for a comment
// or string never closed, a byte outside printable ASCII outside comments and
// strings, or brackets nested past the bound. Reads only within `text`.
std::vector<EffectToken> LexEffect(std::string_view text, const EffectLexOptions& options = {});

} // namespace d3d_standin
