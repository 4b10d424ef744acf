// Separates an effect's shader code from its effect-framework parts. The
// compiler knows HLSL but not effects: texture and string parameters,
// sampler_state blocks, annotations, initial values of parameters, the
// `shared` mark and technique blocks are blanked out here, and each sampler
// becomes a plain sampler declaration whose states are kept aside.
#include "hlsl_source.h"

#include "effect_lexer.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace hlsl {
namespace {

using Tok = d3d_standin::EffectTokenKind;
using Token = d3d_standin::EffectToken;

// The error thrown anywhere inside the extractor. ExtractShaderSource catches it and turns it into
// "(line): what", where line is a line of the effect's text.
struct Failure {
    int line;
    std::string what;
};

// Lowercases ASCII letters only and leaves every other byte as it is. Keywords such as "Technique"
// or "SAMPLER_STATE" are matched on this lowered copy, while Text keeps the original case wherever
// a name must survive.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The effect's tokens; nesting is bounded before the compiler sees it.
std::vector<Token> Lex(std::string_view src)
{
    try {
        // A lexer error becomes a Failure, so ExtractShaderSource needs only one catch for lexing
        // and parsing alike.
        return d3d_standin::LexEffect(src, {.maxNesting = kMaxNesting});
    } catch (const d3d_standin::EffectLexError& e) {
        throw Failure{e.line, e.what};
    }
}

// A byte range [begin, end) of the source that Apply turns into spaces, with replacement written
// just before those spaces.
struct Edit {
    size_t begin, end;
    std::string replacement;
};

// Exact comparison, so the caller must pass an already lowered word.
bool IsTypeOf(const std::string& lower, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower == n; });
}

class Extractor {
  public:
    // The whole source is lexed here, so a lexing error throws from the constructor, before Run.
    Extractor(std::string_view src, ShaderSource* out) : src_(src), t_(Lex(src)), out_(out) {}

    void Run()
    {
        // Each Statement call consumes at least one token or throws, so the loop reaches the End
        // token.
        while (Peek().kind != Tok::End)
            Statement();
    }

    std::string Apply() const
    {
        std::vector<Edit> edits = edits_;
        // A statement blanked whole takes the edits inside it along.
        std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
            // Edits are ordered by start, and of two with the same start the longer comes first.
            // For "shared texture T <a>;" the blanks of the whole statement [0,21), of "shared"
            // [0,6) and of the annotation come out whole-statement first, and the two inner ones
            // are then dropped by the check below.
            return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
        });
        std::string text;
        size_t at = 0;
        for (const Edit& e : edits) {
            // The edit lies inside one already written, so it is skipped.
            if (e.begin < at)
                continue;
            text.append(src_.substr(at, e.begin - at));
            text += e.replacement;
            // Newlines are kept, so each line of the output has the number it had in the effect
            // and compiler messages point at the right line; every other byte becomes a space.
            for (size_t i = e.begin; i < e.end; ++i)
                text += src_[i] == '\n' ? '\n' : ' ';
            at = e.end;
        }
        text.append(src_.substr(at));
        return text;
    }

  private:
    // Looking past the end returns the last token, so any lookahead stays within the vector.
    const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    // Next never moves past End, so a loop that keeps calling Next must test for End itself or it
    // spins.
    const Token& Next()
    {
        const Token& t = Peek();
        if (t.kind != Tok::End)
            ++pos_;
        return t;
    }
    std::string_view Text(const Token& t) const { return src_.substr(t.begin, t.end - t.begin); }
    // Only the token's first byte is compared, which is enough for one-character punctuation.
    bool IsPunct(const Token& t, char p) const { return t.kind == Tok::Punct && src_[t.begin] == p; }
    bool Accept(char p)
    {
        if (!IsPunct(Peek(), p))
            return false;
        ++pos_;
        return true;
    }
    [[noreturn]] void Unexpected(const Token& t) const
    {
        if (t.kind == Tok::End)
            throw Failure{t.line, "unexpected end of the effect"};
        throw Failure{t.line, "unexpected '" + std::string(Text(t)) + "'"};
    }
    // The end of the last consumed token. Blanks end here, so the whitespace after a statement
    // stays in the text.
    size_t PrevEnd() const { return pos_ > 0 ? t_[pos_ - 1].end : 0; }
    void Blank(size_t begin, size_t end, std::string replacement = {})
    {
        edits_.push_back({begin, end, std::move(replacement)});
    }

    // From an opening bracket to its partner.
    void SkipBalanced(char open, char close)
    {
        // The line of the opening bracket is taken before it is consumed, so an unclosed bracket
        // is reported where it was opened.
        const int line = Peek().line;
        if (!Accept(open))
            Unexpected(Peek());
        int depth = 1;
        // Only the given bracket pair is counted. Other kinds of bracket inside are passed over as
        // ordinary tokens.
        while (depth > 0) {
            const Token& t = Next();
            if (t.kind == Tok::End)
                throw Failure{line, std::string("'") + open + "' opened here is never closed"};
            if (IsPunct(t, open))
                ++depth;
            else if (IsPunct(t, close))
                --depth;
        }
    }

    // Up to (not past) a ',' or ';' outside brackets, or a '}' closing the
    // block it is in.
    void SkipValue()
    {
        // All three bracket kinds share one depth. A '}' at depth 0 closes the enclosing block and
        // is left for the caller, as are ',' and ';'.
        int depth = 0;
        for (;;) {
            const Token& t = Peek();
            if (t.kind == Tok::End)
                throw Failure{t.line, "expected ';'"};
            if (depth == 0 && (IsPunct(t, ',') || IsPunct(t, ';') || IsPunct(t, '}')))
                return;
            if (IsPunct(t, '(') || IsPunct(t, '{') || IsPunct(t, '['))
                ++depth;
            else if (IsPunct(t, ')') || IsPunct(t, '}') || IsPunct(t, ']'))
                --depth;
            Next();
        }
    }

    // Through the ';' that ends the statement, braces skipped whole.
    void SkipStatement()
    {
        // A comma at depth 0 is consumed and the skip goes on, so "float a = 1, b = 2;" is skipped
        // through its final ';'. A '}' reached first means the statement ran into the end of its
        // block.
        for (;;) {
            SkipValue();
            if (Accept(';'))
                return;
            if (IsPunct(Peek(), '}'))
                Unexpected(Peek());
            Next(); // ','
        }
    }

    void Statement()
    {
        const Token& t = Peek();
        if (IsPunct(t, ';')) {
            Next();
            return;
        }
        if (t.kind != Tok::Ident)
            Unexpected(t);
        const std::string word = Lower(Text(t));
        // Technique keywords match in any case, and the whole technique, header and body, is
        // blanked with no replacement.
        if (IsTypeOf(word, {"technique", "technique9", "technique10", "technique11"})) {
            const size_t begin = t.begin;
            Next();
            // Between the keyword and '{' only a name and annotations are accepted.
            while (!IsPunct(Peek(), '{')) {
                if (IsPunct(Peek(), '<'))
                    SkipBalanced('<', '>');
                else if (Peek().kind == Tok::Ident)
                    Next();
                else
                    Unexpected(Peek());
            }
            SkipBalanced('{', '}');
            Blank(begin, PrevEnd());
            return;
        }
        // These keywords match case-sensitively and their text is kept. The braces are skipped
        // whole, so nothing inside them is blanked. A struct always goes on to its ';' and any
        // declarators, while a cbuffer or tbuffer does so only when a ';' follows its braces.
        if (Text(t) == "struct" || Text(t) == "cbuffer" || Text(t) == "tbuffer") {
            Next();
            if (Peek().kind == Tok::Ident)
                Next();
            Semantics();
            if (IsPunct(Peek(), '{'))
                SkipBalanced('{', '}');
            if (Text(t) == "struct" || IsPunct(Peek(), ';'))
                SkipStatement();
            return;
        }
        if (Text(t) == "typedef") {
            SkipStatement();
            return;
        }
        Declaration();
    }

    void Declaration()
    {
        // Every modifier stays in the text except shared, which is blanked alone.
        static const std::set<std::string_view> kModifiers = {
            "shared",   "uniform",   "static",       "const",  "extern",
            "volatile", "row_major", "column_major", "inline", "precise"};
        const size_t begin = Peek().begin;
        // A static or const variable keeps its initializer. In "static const float k = 2;" the "=
        // 2" stays, but in "float4 c = {1,1,1,1};" it is blanked.
        bool keeps_value = false;
        while (Peek().kind == Tok::Ident && kModifiers.contains(Text(Peek()))) {
            const Token& m = Next();
            if (Text(m) == "shared")
                Blank(m.begin, m.end);
            keeps_value |= Text(m) == "static" || Text(m) == "const";
        }
        const Token& type = Next();
        if (type.kind != Tok::Ident)
            Unexpected(type);
        const std::string lower = Lower(Text(type));
        // Template arguments are skipped, so for "matrix<float,4,4> m;" the next token is the
        // name.
        if ((lower == "matrix" || lower == "vector") && IsPunct(Peek(), '<'))
            SkipBalanced('<', '>');
        // These declarations are blanked from their first modifier through the ';', annotations
        // and values included.
        if (IsTypeOf(lower, {"texture", "texture1d", "texture2d", "texture3d", "texturecube", "string",
                             "pixelshader", "vertexshader"})) {
            Declarators(false);
            Blank(begin, PrevEnd());
            return;
        }
        // begin is passed on so that the replacement also covers the modifiers.
        if (IsTypeOf(lower, {"sampler", "sampler1d", "sampler2d", "sampler3d", "samplercube"})) {
            SamplerDeclaration(begin, lower);
            return;
        }
        if (Peek().kind != Tok::Ident)
            Unexpected(Peek());
        // A name followed by '(' is a function.
        if (IsPunct(Peek(1), '(')) {
            // A function: its text stays as it is.
            Next();
            SkipBalanced('(', ')');
            // The tokens between ')' and the body, such as a return semantic, are passed over. A
            // ';' instead of '{' means a prototype.
            while (!IsPunct(Peek(), '{') && !IsPunct(Peek(), ';')) {
                if (Peek().kind == Tok::End || IsPunct(Peek(), '}'))
                    Unexpected(Peek());
                Next();
            }
            if (IsPunct(Peek(), '{'))
                SkipBalanced('{', '}');
            else
                Next();
            return;
        }
        Declarators(!keeps_value);
    }

    // [ ':' SEMANTIC | ':' register(...) ] ...
    void Semantics()
    {
        while (Accept(':')) {
            if (Peek().kind != Tok::Ident)
                Unexpected(Peek());
            Next();
            if (IsPunct(Peek(), '('))
                SkipBalanced('(', ')');
        }
    }

    // name [ '[' n ']' ] [ ':' semantic ] [ '<' annotations '>' ] [ '=' value ] , ... ;
    void Declarators(bool blank_values)
    {
        for (;;) {
            if (Next().kind != Tok::Ident)
                Unexpected(t_[pos_ - 1]);
            if (IsPunct(Peek(), '['))
                SkipBalanced('[', ']');
            Semantics();
            // Annotations are blanked whatever blank_values says.
            if (IsPunct(Peek(), '<')) {
                const size_t from = Peek().begin;
                SkipBalanced('<', '>');
                Blank(from, PrevEnd());
            }
            if (IsPunct(Peek(), '=')) {
                // A parameter's initial value is the effect's to hold.
                const size_t from = Peek().begin;
                Next();
                // SkipValue stops at the declarator's ',' or ';', so in "float a = 1, b = 2;" each
                // "= value" is blanked on its own.
                SkipValue();
                if (blank_values)
                    Blank(from, PrevEnd());
            }
            if (Accept(';'))
                return;
            if (!Accept(','))
                Unexpected(Peek());
        }
    }

    void SamplerDeclaration(size_t begin, const std::string& type)
    {
        std::string replacement;
        // Only the 3D and cube types get their own kind. sampler, sampler1D and sampler2D all
        // become Tex2D.
        const SamplerKind kind = type == "sampler3d"     ? SamplerKind::Tex3D
                                 : type == "samplercube" ? SamplerKind::Cube
                                                         : SamplerKind::Tex2D;
        const char* glsl_type = kind == SamplerKind::Tex3D  ? "sampler3D"
                                : kind == SamplerKind::Cube ? "samplerCUBE"
                                                            : "sampler2D";
        for (;;) {
            const Token& name = Next();
            if (name.kind != Tok::Ident)
                Unexpected(name);
            Sampler s;
            s.effectName = std::string(Text(name));
            s.kind = kind;
            if (IsPunct(Peek(), '['))
                throw Failure{Peek().line, "sampler arrays are not supported ('" + s.effectName + "')"};
            Semantics();
            // The declaration's annotations and initial value are not kept: the whole declaration
            // is replaced below.
            if (IsPunct(Peek(), '<'))
                SkipBalanced('<', '>');
            // A value other than sampler_state is skipped, and the Sampler keeps its default
            // states.
            if (Accept('=')) {
                if (Peek().kind == Tok::Ident && Lower(Text(Peek())) == "sampler_state") {
                    Next();
                    States(&s);
                } else {
                    SkipValue();
                }
            }
            // "sampler a = sampler_state {...}, b;" gives "sampler2D a; sampler2D b;". Semantics
            // and register bindings written in the declaration do not appear in the replacement.
            replacement += std::string(glsl_type) + " " + s.effectName + ";";
            out_->samplers.push_back(std::move(s));
            if (Accept(';'))
                break;
            if (!Accept(','))
                Unexpected(Peek());
            replacement += ' ';
        }
        // The replacement sits where the declaration began, followed by as many spaces as the
        // declaration had bytes, its newlines kept.
        Blank(begin, PrevEnd(), std::move(replacement));
    }

    // Integer suffixes are removed and strtoll with base 0 reads the rest, so "0x10u" gives 16. A
    // fraction such as "1.5" leaves end at '.' and is refused. The accepted range 0..0xFFFFFFFF
    // fits the uint32_t border colour.
    static bool ParseInt(std::string_view digits, long long* v)
    {
        // A number token starts with a digit: it never empties. Decimal,
        // 0x hexadecimal or 0 octal, as in C.
        std::string s(digits);
        while (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L')
            s.pop_back();
        char* end = nullptr;
        const long long value = std::strtoll(s.c_str(), &end, 0);
        if (*end != '\0' || value < 0 || value > 0xFFFFFFFFll)
            return false;
        *v = value;
        return true;
    }

    // A number is an index into kNames: 0 none, 1 point, 2 linear, 3 anisotropic. Because ParseInt
    // gives no negative values, the index stays in range. A name matches either bare or with the
    // "d3dtexf_" prefix, both lowercase.
    static bool FilterOf(const std::string& v, long long number, bool numeric, Filter* f)
    {
        static const std::pair<const char*, Filter> kNames[] = {{"none", Filter::None},
                                                                {"point", Filter::Point},
                                                                {"linear", Filter::Linear},
                                                                {"anisotropic", Filter::Anisotropic}};
        if (numeric) {
            if (number > 3)
                return false;
            *f = kNames[number].second;
            return true;
        }
        for (const auto& [name, value] : kNames)
            if (v == name || v == std::string("d3dtexf_") + name) {
                *f = value;
                return true;
            }
        return false;
    }

    // A number from 1 to 5 maps to kNames[number - 1], so 3 gives Clamp. A name may carry the
    // "d3dtaddress_" prefix.
    static bool AddressOf(const std::string& v, long long number, bool numeric, Address* a)
    {
        static const std::pair<const char*, Address> kNames[] = {{"wrap", Address::Wrap},
                                                                 {"mirror", Address::Mirror},
                                                                 {"clamp", Address::Clamp},
                                                                 {"border", Address::Border},
                                                                 {"mirroronce", Address::MirrorOnce}};
        if (numeric) {
            if (number < 1 || number > 5)
                return false;
            *a = kNames[number - 1].second;
            return true;
        }
        for (const auto& [name, value] : kNames)
            if (v == name || v == std::string("d3dtaddress_") + name) {
                *a = value;
                return true;
            }
        return false;
    }

    // { State = value; ... }: the states the back end needs; others are
    // passed over, as are values this reader does not know.
    void States(Sampler* s)
    {
        if (!Accept('{'))
            Unexpected(Peek());
        for (;;) {
            if (Accept('}'))
                return;
            if (Accept(';'))
                continue;
            const Token& name = Next();
            if (name.kind != Tok::Ident)
                Unexpected(name);
            const std::string state = Lower(Text(name));
            if (!Accept('='))
                Unexpected(Peek());
            // The index of the value's first token. After SkipValue, pos_ is one past its last
            // token.
            const size_t first = pos_;
            SkipValue();
            // The first name or number of the value: <tex0>, (tex0), LINEAR, 2.
            std::string word;
            long long number = 0;
            bool numeric = false;
            // Only the first identifier or number is used. "Texture = <DiffuseMap>;" gives
            // "DiffuseMap" with its case kept, and "MinFilter = 2;" gives 2, which is Linear. A
            // number ParseInt rejects, such as "1.0", leaves numeric false and word empty, so the
            // state is left unset.
            for (size_t i = first; i < pos_; ++i) {
                if (t_[i].kind == Tok::Ident) {
                    word = Lower(Text(t_[i]));
                    if (state == "texture")
                        word = std::string(Text(t_[i]));
                    break;
                }
                if (t_[i].kind == Tok::Number) {
                    numeric = ParseInt(Text(t_[i]), &number);
                    break;
                }
            }
            // A filter's Given flag turns true only when its value is recognised and stays true
            // afterwards. AddressU and AddressV are marked given as soon as the state appears,
            // even if their value is not recognised.
            if (state == "texture" && !word.empty())
                s->textureParameter = word;
            else if (state == "minfilter")
                s->minFilterGiven = FilterOf(word, number, numeric, &s->minFilter) || s->minFilterGiven;
            else if (state == "magfilter")
                s->magFilterGiven = FilterOf(word, number, numeric, &s->magFilter) || s->magFilterGiven;
            else if (state == "mipfilter")
                s->mipFilterGiven = FilterOf(word, number, numeric, &s->mipFilter) || s->mipFilterGiven;
            else if (state == "addressu")
                s->addressUGiven = true, AddressOf(word, number, numeric, &s->addressU);
            else if (state == "addressv")
                s->addressVGiven = true, AddressOf(word, number, numeric, &s->addressV);
            else if (state == "addressw")
                AddressOf(word, number, numeric, &s->addressW);
            else if (state == "bordercolor" && numeric)
                s->borderColorGiven = true, s->borderColor = static_cast<uint32_t>(number);
            else if (state == "maxanisotropy" && numeric && number >= 1 && number <= 16)
                s->maxAnisotropyGiven = true, s->maxAnisotropy = static_cast<int>(number);
            // A state takes a single value, so a ',' after it is an error.
            if (IsPunct(Peek(), ','))
                Unexpected(Peek());
        }
    }

    // Only a view: the caller's effect text must outlive the Extractor, since tokens and edits are
    // offsets into it.
    std::string_view src_;
    std::vector<Token> t_;
    size_t pos_ = 0;
    // Samplers are appended here in declaration order as they are parsed.
    ShaderSource* out_;
    // Edits are kept in the order they were made and are sorted only in Apply.
    std::vector<Edit> edits_;
};

} // namespace

ShaderSource ExtractShaderSource(std::string_view effect)
{
    ShaderSource out;
    try {
        // The size is checked before anything is lexed.
        if (effect.size() > kMaxEffectText)
            throw Failure{1, "the effect is larger than 1 MiB"};
        Extractor x(effect, &out);
        x.Run();
        out.text = x.Apply();
        out.ok = true;
    } catch (const Failure& f) {
        // On failure the result is reset, so samplers found before the error are dropped and only
        // error is set, for example "(12): unexpected '}'".
        out = {};
        out.error = "(" + std::to_string(f.line) + "): " + f.what;
    }
    return out;
}

} // namespace hlsl
