/*
 * Runs a pared-down preprocessor over shader text to measure what it grows to before compilation.
 * Tokenise splits the text into tokens that remember their line and whether they start one; the
 * Expander constructor separates #define lines from program tokens, and Run expands the program
 * through a stack of sources (the program, macro bodies, built replacements), disabling each macro
 * while its body is on the stack. Emit counts final tokens, bracket depth and statement length,
 * and Count counts every token produced, each throwing Failure at the first limit passed.
 * CheckExpandedShader catches Failure and bad_alloc and reports the line of the last program token
 * read.
 */
#include "hlsl_bounds.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace hlsl {
namespace {

// Thrown when a limit is passed and caught only by CheckExpandedShader.
struct Failure {
    std::string what;
};

struct Tok {
    // A view into the shader text, so the text must outlive every token and definition made from
    // it.
    std::string_view text;
    uint32_t line = 1;
    bool lineStart = false; // the first token after a line break
};

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsIdent(const Tok& t)
{
    // A token that starts with a letter or underscore is an identifier; numbers start with a digit
    // or '.'.
    return !t.text.empty() && IsIdentStart(t.text[0]);
}

// Skips blanks, comments and escaped line breaks from `at`; true when a line
// break was passed.
bool SkipSpace(std::string_view s, size_t& at, uint32_t& line)
{
    bool broke = false;
    while (at < s.size()) {
        const char c = s[at];
        if (c == '\n') {
            ++line, ++at, broke = true;
        } else if (c == '\\' && at + 1 < s.size() && (s[at + 1] == '\n' || s[at + 1] == '\r')) {
            // A backslash before "\r\n" skips three characters, before '\n' or a lone '\r' two;
            // the line count rises but broke stays false, so a continued directive stays on its
            // logical line.
            at += s[at + 1] == '\r' && at + 2 < s.size() && s[at + 2] == '\n' ? 3 : 2;
            ++line;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
        } else if (s.compare(at, 2, "//") == 0) {
            // Stops at the '\n' and leaves it to the first branch, which counts the line and marks
            // the break.
            while (at < s.size() && s[at] != '\n')
                ++at;
        } else if (s.compare(at, 2, "/*") == 0) {
            const size_t end = s.find("*/", at + 2);
            // An unclosed block comment runs to the end of the text.
            const size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            for (; at < stop; ++at)
                line += s[at] == '\n' ? 1 : 0;
        } else {
            break;
        }
    }
    return broke;
}

// The length of the token at `at` (never 0 inside the text).
size_t TokenLength(std::string_view s, size_t at)
{
    // Any other punctuation is a single-character token.
    static const char* const kPairs[] = {"++", "--", "&&", "||", "<<", ">>", "<=", ">=", "==", "!=",
                                         "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "##", "::"};
    size_t n = 1;
    const char c = s[at];
    if (IsIdentStart(c)) {
        while (at + n < s.size() && IsIdentChar(s[at + n]))
            ++n;
    } else if ((c >= '0' && c <= '9') ||
               (c == '.' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9')) {
        // Letters, digits, dots, and a sign right after e or E all belong to the number: "1.5e-3f"
        // is one token of 7 characters.
        while (at + n < s.size() &&
               (IsIdentChar(s[at + n]) || s[at + n] == '.' ||
                ((s[at + n] == '+' || s[at + n] == '-') && (s[at + n - 1] == 'e' || s[at + n - 1] == 'E'))))
            ++n;
    } else if (c == '"') {
        while (at + n < s.size() && s[at + n] != '"' && s[at + n] != '\n')
            n += s[at + n] == '\\' && at + n + 1 < s.size() ? 2 : 1;
        // Takes the closing quote, clamped so an unclosed string at the end of the text stays
        // inside it; "\"ab\"" gives 4.
        n = std::min(n + 1, s.size() - at);
    } else {
        for (const char* pair : kPairs)
            if (s.compare(at, 2, pair) == 0)
                return 2;
    }
    return n;
}

std::vector<Tok> Tokenise(std::string_view s)
{
    std::vector<Tok> out;
    size_t at = 0;
    uint32_t line = 1;
    bool lineStart = true;
    while (true) {
        // lineStart stays true from the start of the text or any break until a token is taken.
        lineStart = SkipSpace(s, at, line) || lineStart;
        if (at >= s.size())
            return out;
        const size_t n = TokenLength(s, at);
        out.push_back({s.substr(at, n), line, lineStart});
        at += n;
        lineStart = false;
    }
}

struct Definition {
    bool function = false;
    std::vector<std::string_view> params;
    std::vector<Tok> body;
};

// The tokens a definition is replaced by.
using Tokens = std::vector<Tok>;

class Expander {
  public:
    // raw_ is declared first, so it is tokenised before ReadDirectives reads it.
    explicit Expander(std::string_view text) : raw_(Tokenise(text)) { ReadDirectives(); }

    void Run()
    {
        std::vector<Source> stack;
        // The program is the bottom source, so the top-level Expand gets floor 0.
        stack.push_back({&program_, 0, {}, nullptr});
        Expand(stack, nullptr, 0);
    }

    uint32_t Line() const { return line_; }

  private:
    struct Source {
        const Tokens* tokens;
        size_t pos;
        std::string_view macro; // re-enabled when the source ends
        std::unique_ptr<Tokens> owned;
    };

    // Splits the raw tokens into the program and the definitions; other
    // directives are dropped.
    void ReadDirectives()
    {
        for (size_t i = 0; i < raw_.size();) {
            // A directive is a '#' that begins a line, and it runs up to the next token that
            // begins a line.
            if (!(raw_[i].lineStart && raw_[i].text == "#")) {
                program_.push_back(raw_[i++]);
                continue;
            }
            size_t end = i + 1;
            while (end < raw_.size() && !raw_[end].lineStart)
                ++end;
            // Needs at least '#', "define" and an identifier; every other directive is dropped.
            if (end - i >= 3 && raw_[i + 1].text == "define" && IsIdent(raw_[i + 2]))
                Define(i + 2, end);
            i = end;
        }
    }

    void Define(size_t name, size_t end)
    {
        Definition d;
        size_t at = name + 1;
        const Tok& n = raw_[name];
        // Function-like only when '(' touches the name in the text, found by comparing addresses:
        // "#define F(x)" takes a parameter, "#define F (x)" is an object-like body "(x)".
        if (at < end && raw_[at].text == "(" && n.text.data() + n.text.size() == raw_[at].text.data()) {
            d.function = true;
            for (++at; at < end && raw_[at].text != ")"; ++at)
                if (raw_[at].text != ",")
                    d.params.push_back(raw_[at].text);
            ++at;
        }
        if (at < end)
            d.body.assign(raw_.begin() + static_cast<std::ptrdiff_t>(at),
                          raw_.begin() + static_cast<std::ptrdiff_t>(end));
        // A repeated name adds a definition rather than replacing the earlier one.
        defines_[n.text].push_back(std::move(d));
    }

    void Count(size_t n)
    {
        produced_ += n;
        // Everything produced, arguments and intermediate replacements included, may reach four
        // times the limit on final tokens.
        if (produced_ > 4 * kMaxExpandedTokens)
            throw Failure{"macros that expand to more than " + std::to_string(kMaxExpandedTokens) +
                          " tokens"};
    }

    bool Next(std::vector<Source>& stack, size_t floor, Tok* tok)
    {
        // Never pops below floor, so an argument's nested Expand reads only its own sources.
        while (stack.size() > floor) {
            Source& s = stack.back();
            if (s.pos < s.tokens->size()) {
                *tok = (*s.tokens)[s.pos++];
                // The line follows only program tokens, so an error inside a macro reports the
                // line of the program token that led to it.
                if (stack.size() == 1)
                    line_ = tok->line;
                return true;
            }
            // A finished macro body re-enables its name.
            if (!s.macro.empty())
                --disabled_[s.macro];
            stack.pop_back();
        }
        return false;
    }

    // Whether the next token is "(", looking through ended sources.
    bool NextIsOpen(const std::vector<Source>& stack, size_t floor) const
    {
        // Looks past exhausted sources without popping them, so a name at the end of a body sees a
        // '(' that follows in the program.
        for (size_t i = stack.size(); i > floor; --i) {
            const Source& s = stack[i - 1];
            if (s.pos < s.tokens->size())
                return (*s.tokens)[s.pos].text == "(";
        }
        return false;
    }

    // The raw arguments of a call whose name was just read.
    std::vector<Tokens> Arguments(std::vector<Source>& stack, size_t floor)
    {
        // Starts with one empty argument, so "F()" yields one empty argument.
        std::vector<Tokens> args(1);
        Tok t;
        // Consumes the '(' that NextIsOpen already saw.
        Next(stack, floor, &t); // "("
        size_t depth = 0;
        while (Next(stack, floor, &t)) {
            // Parentheses inside an argument raise depth, so their commas and ')' stay in the
            // argument.
            if (t.text == ")" && depth == 0)
                return args;
            if (t.text == "," && depth == 0) {
                args.emplace_back();
                continue;
            }
            depth += t.text == "(" ? 1 : 0;
            depth -= t.text == ")" ? 1 : 0;
            args.back().push_back(t);
            Count(1);
        }
        // An unclosed call ends with the arguments read up to the end of input.
        return args;
    }

    Tokens ExpandArgument(const Tokens& arg, size_t level)
    {
        Tokens out;
        std::vector<Source> stack;
        stack.push_back({&arg, 0, {}, nullptr});
        // Collects into out instead of emitting; level + 1 bounds how deep arguments expand inside
        // arguments.
        Expand(stack, &out, level + 1);
        return out;
    }

    // What a name defined as a macro is replaced by: every definition's
    // body, the function-like ones only when called.
    std::unique_ptr<Tokens> Replacement(const std::vector<Definition>& defs, std::vector<Source>& stack,
                                        size_t floor, size_t level)
    {
        auto out = std::make_unique<Tokens>();
        // Decided once, before any argument is consumed, for all definitions of the name.
        const bool called = NextIsOpen(stack, floor);
        std::vector<Tokens> raw, expanded;
        for (const Definition& d : defs) {
            if (!d.function) {
                out->insert(out->end(), d.body.begin(), d.body.end());
                continue;
            }
            if (!called)
                continue;
            // The arguments are read and expanded once and shared by every function-like
            // definition.
            if (raw.empty()) {
                raw = Arguments(stack, floor);
                for (const Tokens& a : raw)
                    expanded.push_back(ExpandArgument(a, level));
            }
            for (size_t b = 0; b < d.body.size(); ++b) {
                size_t p = 0;
                while (p < d.params.size() && d.params[p] != d.body[b].text)
                    ++p;
                // A body token that is no parameter, or names a parameter with no argument given,
                // is copied: F(x, y) called as F(1) keeps y.
                if (p >= d.params.size() || p >= raw.size()) {
                    out->push_back(d.body[b]);
                    continue;
                }
                const bool pasted = (b > 0 && d.body[b - 1].text == "##") ||
                                    (b + 1 < d.body.size() && d.body[b + 1].text == "##");
                // Operands of '#' and '##' take the raw argument, others the expanded one; the '#'
                // and '##' tokens themselves are copied.
                const Tokens& with = pasted || (b > 0 && d.body[b - 1].text == "#") ? raw[p] : expanded[p];
                out->insert(out->end(), with.begin(), with.end());
            }
        }
        Count(out->size());
        return out;
    }

    void Expand(std::vector<Source>& stack, Tokens* out, size_t level)
    {
        if (level > kMaxMacroDepth)
            throw Failure{"macros expanded inside arguments more than " + std::to_string(kMaxMacroDepth) +
                          " deep"};
        const size_t floor = stack.size() - 1;
        Tok t;
        while (Next(stack, floor, &t)) {
            // Only identifiers are looked up.
            const auto found = IsIdent(t) ? defines_.find(t.text) : defines_.end();
            if (found == defines_.end() || Disabled(t.text) ||
                (!NextIsOpen(stack, floor) && !HasObjectForm(found->second))) {
                Emit(t, out);
                continue;
            }
            const std::vector<Definition>& defs = found->second;
            if (defs.size() == 1 && !defs[0].function) {
                // The common case reads the body where it is.
                Count(defs[0].body.size());
                // A counter rather than a flag, since the same name can be disabled by more than
                // one source on the stack.
                ++disabled_[t.text];
                stack.push_back({&defs[0].body, 0, t.text, nullptr});
                continue;
            }
            // Arguments expand before the macro is shut off.
            auto replacement = Replacement(defs, stack, floor, level);
            ++disabled_[t.text];
            // The pointer is taken before the unique_ptr moves into the source, and the Tokens it
            // points at do not move.
            const Tokens* tokens = replacement.get();
            stack.push_back({tokens, 0, t.text, std::move(replacement)});
        }
    }

    bool Disabled(std::string_view name) const
    {
        const auto found = disabled_.find(name);
        return found != disabled_.end() && found->second > 0;
    }

    static bool HasObjectForm(const std::vector<Definition>& defs)
    {
        for (const Definition& d : defs)
            if (!d.function)
                return true;
        return false;
    }

    void Emit(const Tok& t, Tokens* out)
    {
        Count(1);
        // Argument expansion only collects; the limits on final output apply at the top level.
        if (out) {
            out->push_back(t);
            return;
        }
        if (++emitted_ > kMaxExpandedTokens)
            throw Failure{"more than " + std::to_string(kMaxExpandedTokens) + " tokens after macros"};
        const std::string_view s = t.text;
        if (s == "(" || s == "[" || s == "{") {
            if (++depth_ > kMaxExpandedNesting)
                throw Failure{"brackets nested more than " + std::to_string(kMaxExpandedNesting) +
                              " deep after macros"};
        } else if ((s == ")" || s == "]" || s == "}") && depth_ > 0) {
            // A closing bracket with none open leaves the depth at 0.
            --depth_;
        }
        // ';', '{' and '}' each end a statement and reset the count.
        statement_ = s == ";" || s == "{" || s == "}" ? 0 : statement_ + 1;
        if (statement_ > kMaxStatementTokens)
            throw Failure{"a statement of more than " + std::to_string(kMaxStatementTokens) +
                          " tokens after macros"};
    }

    const Tokens raw_;
    Tokens program_;
    std::unordered_map<std::string_view, std::vector<Definition>> defines_;
    std::unordered_map<std::string_view, int> disabled_;
    // produced_ counts everything made, emitted_ final tokens, depth_ open brackets, statement_
    // tokens since the last statement end.
    size_t produced_ = 0, emitted_ = 0, depth_ = 0, statement_ = 0;
    uint32_t line_ = 1;
};

} // namespace

BoundsCheck CheckExpandedShader(std::string_view text)
{
    BoundsCheck out;
    std::unique_ptr<Expander> x;
    try {
        x = std::make_unique<Expander>(text);
        x->Run();
    } catch (const Failure& f) {
        out.ok = false;
        // Gives "(<line>): <what>", the form the header documents for BoundsCheck::error.
        out.error = "(" + std::to_string(x ? x->Line() : 1) + "): " + f.what;
    } catch (const std::bad_alloc&) {
        out.ok = false;
        out.error = "(" + std::to_string(x ? x->Line() : 1) + "): out of memory expanding its macros";
    }
    return out;
}

} // namespace hlsl
