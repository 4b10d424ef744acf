// What a shader may grow to once its macros are expanded, checked before the
// compiler is handed it. The compiler's parser and the passes over its tree
// descend once per nesting level and per operator of an expression, on the
// stack, and its preprocessor expands macros without a bound: a few
// kilobytes of text can take all memory or overflow any stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hlsl {

// Tokens of the shader after its macros are expanded. The game's shaders
// have a few thousand; the largest effect text (1 MiB) written out token by
// token without macros has fewer than this.
inline constexpr size_t kMaxExpandedTokens = size_t{1} << 19;
// Brackets of any kind nested in each other, with the prefix operators
// (-, +, !, ~, ++, --) written one after another counted as a level each.
inline constexpr size_t kMaxExpandedNesting = 128;
// Tokens of one statement (between ';', '{' and '}'): an expression cannot
// nest deeper than it is long, however it is written (a = b = c ..., a + b
// + c ..., casts, ternaries).
inline constexpr size_t kMaxStatementTokens = 4096;
// Macros that expand inside the arguments of others, one in another.
inline constexpr size_t kMaxMacroDepth = 64;

struct BoundsCheck {
    bool ok = true;
    std::string error; // "(<line>): <what>" when !ok
};

// Expands the shader's macros as a preprocessor would, counting, and stops
// at the first bound passed. Every #define counts, whatever conditional it
// stands in, and a name defined twice expands to both bodies: the count is
// never below what the compiler's own preprocessor makes. Memory and stack
// stay bounded by the limits above. Never throws.
BoundsCheck CheckExpandedShader(std::string_view text);

} // namespace hlsl
