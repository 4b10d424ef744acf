// The effect compiler and effects. The compiler reads what an effect file
// declares at its top level (parameters with their type, name, semantic,
// annotations, `shared` mark and initial value; techniques with their passes
// and the shader models the passes compile for) and skips function bodies and
// pass states as text, keeping the pass states of the plain form
// `Name = value;` or `Name[i] = value;` (their names and values as written,
// for a painter to carry out). Nothing of the shader code is run.
#include "d3dx9.h"
#include "effect_lexer.h"
#include "effect_shaders.h"
#include "effect_states.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace d3d_standin {

// One parameter's value, shared between effects of a pool when `shared`.
struct Slot {
    // The parameter's numbers, row after row, sized to Param::Values() by LinkSlots and starting
    // as the initial value followed by zeros; the setters write here and the getters read from
    // here.
    std::vector<float> values;
    // SetTexture stores the pointer without taking a reference, and GetTexture adds one for its
    // caller. BeginPass refuses the pass when any stored texture has been released since it was
    // set.
    IDirect3DBaseTexture9* texture = nullptr; // weak, like the device's bindings
    // The text of a string parameter: the last string literal of its initial value, handed out by
    // GetString.
    std::string text;
};

// The shape of a parameter: its class, its base type and its dimensions. LinkSlots compares the
// whole record to decide whether a `shared` parameter matches the one already in the pool.
struct TypeInfo {
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_VOID;
    // A scalar is 1 x 1, floatN is 1 x N and floatRxC is R x C. Objects are 1 x 1, while void and
    // struct types are 0 x 0.
    UINT rows = 0, cols = 0;
    friend bool operator==(const TypeInfo&, const TypeInfo&) = default;
};

// Says what a Param record belongs to: the effect itself (a top-level parameter), or a parameter
// or technique that it annotates. Pass is always handed on with owner_index -2, and
// ParseAnnotations skips the tokens it gets with that index.
enum class Owner : uint8_t { Effect, Parameter, Technique, Pass };

// One record per top-level parameter or annotation. Handles given to callers are the addresses of
// these records inside EffectData::params.
struct Param {
    std::string name;
    std::string semantic;
    TypeInfo t;
    // 0 for a plain declaration; otherwise n of `name[n]`, from 1 to kMaxElements.
    UINT elements = 0;
    bool shared = false;
    Owner owner = Owner::Effect;
    int owner_index = -1; // parameter or technique index for annotations
    int line = 0;
    // The numbers and booleans of the initial value, in order, capped at Values(). LinkSlots
    // copies them into the front of the slot; for `float4 c = {1, 2};` the slot holds 1, 2, 0, 0.
    std::vector<float> init;
    std::string init_text;
    std::set<std::string, std::less<>> mentioned; // names its initial value mentions (a sampler's texture)
    // Null until LinkSlots runs. Target refuses any parameter without a slot, so no setter or
    // getter works before linking.
    std::shared_ptr<Slot> slot;

    // The number of floats the parameter holds. For example, float4x4 gives 4 * 4 * 1 = 16, float3
    // c[5] gives 1 * 3 * 5 = 15, and textures, strings, samplers and structs give 0.
    size_t Values() const
    {
        return t.cls == D3DXPC_OBJECT || t.cls == D3DXPC_STRUCT
                   ? 0
                   : size_t{t.rows} * t.cols * std::max(1u, elements);
    }
};

// One `pass { ... }` block of a technique, as ParsePass reads it.
struct Pass {
    std::string name;
    // Only the digit after "vs_" or "ps_" counts, so vs_3_0 gives 3 and ps_2_a gives 2.
    // ValidateTechnique compares these against the device's shader model.
    DWORD vs = 0, ps = 0; // highest shader model compiled for, 0 when none
    // The shaders of `VertexShader = compile vs_2_0 Vs();` and its pixel
    // twin; no function for a fixed-function stage.
    ShaderEntry vs_entry, ps_entry;
    // The line of the `pass` keyword, set by ParseTechnique after ParsePass returns.
    int line = 0;
    // What BeginPass sets on the device: the states the device has.
    std::vector<PassStateTarget> applied;
};

// A technique with its passes in order. An unnamed technique has an empty name.
struct Technique {
    std::string name;
    std::vector<Pass> passes;
    int line = 0;
    // The identifiers this collects include state names, compile targets and function names, not
    // only parameters. IsParameterUsed looks parameters up here.
    std::set<std::string, std::less<>> mentioned; // names its passes mention
};

// Everything one compile produces. The effect owns it, and the data-view accessors return nothing
// once Drop has reset it.
struct EffectData {
    // These come in parse order, so a parameter's annotations come right after it. The vector's
    // size is fixed after compiling, which keeps every handle taken from it valid.
    std::vector<Param> params; // top-level parameters and annotations, in order
    std::vector<Technique> techniques;
    // The index of the technique SetTechnique chose, or -1 until a call succeeds. Begin refuses to
    // start without one.
    int current = -1;
    ShaderSource shaders;                         // what a shader compiler is handed
    std::string name;                             // the file it was read from, when told
    std::set<std::string, std::less<>> mentioned; // names the functions' bodies mention
    // The device's values of the states the passes set since Begin, put
    // back at End (unless Begin was told not to).
    std::vector<PassStateTarget> saved;
    // Set by each Begin from its flags. When false, SetPassStates keeps nothing, so End has
    // nothing to put back.
    bool save = true;
};

// Holds each shared name with the Param of the first effect that brought it into the pool and the
// slot every later effect links to.
struct PoolData {
    std::map<std::string, std::pair<Param, std::shared_ptr<Slot>>, std::less<>> shared;
};

namespace {

// Effects larger than this are refused; real ones are a few kilobytes.
constexpr size_t kMaxSource = 1u << 20;
// Caps array sizes so that Values() stays bounded: at most 16 * 65536 floats for one float4x4
// array.
constexpr UINT kMaxElements = 65536;

// Thrown anywhere in lexing or parsing; only the first error is reported, with the line it names.
struct CompileError {
    int line;
    std::string text;
};

using Tok = EffectTokenKind;

// Each text is a view into the effect's source. begin and end are byte offsets into that source,
// used to blank the parts the shader compiler must not see.
struct Token {
    Tok kind;
    std::string_view text;
    int line;
    size_t begin, end; // in the effect's text, a string's quotes included
};

// Folds only the ASCII letters A to Z and leaves every other byte as it is.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The effect's tokens with their text (a string's without its quotes).
std::vector<Token> Lex(std::string_view src)
{
    // Each token keeps views into `src`, so the source must outlive the tokens and the Parser.
    std::vector<Token> out;
    try {
        for (const EffectToken& t : LexEffect(src)) {
            // A string token's view drops one character at each end. A token `"abc"` spanning 5
            // bytes gives the text abc, while begin and end still cover the quotes.
            const size_t quote = t.kind == EffectTokenKind::String ? 1 : 0;
            out.push_back(
                {t.kind, src.substr(t.begin + quote, t.end - t.begin - 2 * quote), t.line, t.begin, t.end});
        }
    } catch (const EffectLexError& e) {
        // A lexer failure becomes an ordinary compile error with the lexer's line.
        throw CompileError{e.line, e.what};
    }
    return out;
}

// Matches the lower-cased name exactly against the table, so Texture2D and TEXTURE2D are both
// accepted. Every object type is class OBJECT with shape 1 x 1.
bool ObjectType(const std::string& lower, TypeInfo* t)
{
    static const std::pair<const char*, D3DXPARAMETER_TYPE> kObjects[] = {
        {"texture", D3DXPT_TEXTURE},
        {"texture1d", D3DXPT_TEXTURE1D},
        {"texture2d", D3DXPT_TEXTURE2D},
        {"texture3d", D3DXPT_TEXTURE3D},
        {"texturecube", D3DXPT_TEXTURECUBE},
        {"sampler", D3DXPT_SAMPLER},
        {"sampler1d", D3DXPT_SAMPLER1D},
        {"sampler2d", D3DXPT_SAMPLER2D},
        {"sampler3d", D3DXPT_SAMPLER3D},
        {"samplercube", D3DXPT_SAMPLERCUBE},
        {"string", D3DXPT_STRING},
        {"pixelshader", D3DXPT_PIXELSHADER},
        {"vertexshader", D3DXPT_VERTEXSHADER},
    };
    for (const auto& [name, type] : kObjects)
        if (lower == name) {
            *t = {D3DXPC_OBJECT, type, 1, 1};
            return true;
        }
    return false;
}

// float, float3, float4x4, int2, bool, half3x3, ...
bool NumericType(std::string_view name, TypeInfo* t)
{
    // The names are matched as written, with no lower-casing. Half and double fold to FLOAT, while
    // uint and dword fold to INT.
    static const std::pair<std::string_view, D3DXPARAMETER_TYPE> kBases[] = {
        {"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}, {"int", D3DXPT_INT},
        {"uint", D3DXPT_INT},    {"dword", D3DXPT_INT},  {"bool", D3DXPT_BOOL},
    };
    // Matches by prefix, then reads the rest. For example, "float4x4" matches "float" and leaves
    // "4x4", which gives a 4 x 4 row matrix. "uint3" fails the "int" prefix and is caught by
    // "uint". A rest such as "y" in "floaty" moves on to the next base, and false comes back when
    // no base fits.
    for (const auto& [base, type] : kBases) {
        if (!name.starts_with(base))
            continue;
        const std::string_view rest = name.substr(base.size());
        auto dim = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty())
            *t = {D3DXPC_SCALAR, type, 1, 1};
        else if (rest.size() == 1 && dim(rest[0]))
            *t = {D3DXPC_VECTOR, type, 1, static_cast<UINT>(rest[0] - '0')};
        else if (rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2]))
            *t = {D3DXPC_MATRIX_ROWS, type, static_cast<UINT>(rest[0] - '0'),
                  static_cast<UINT>(rest[2] - '0')};
        else
            continue;
        return true;
    }
    return false;
}

// A whole number as C writes it (decimal, 0x hexadecimal or 0 octal, with
// u or l marks), up to 32 bits.
bool WholeNumber(std::string_view digits, long long* v)
{
    // Trailing u, U, l and L marks are stripped first. strtoll with base 0 then reads "0x10" as 16
    // and "010" as 8, so "0xFFu" gives 255.
    std::string s(digits);
    while (!s.empty() && std::strchr("uUlL", s.back()))
        s.pop_back();
    char* end = nullptr;
    const long long value = std::strtoll(s.c_str(), &end, 0);
    // Refuses empty text, any unread character (so "1.5" fails at the '.'), negative values and
    // anything above 0xFFFFFFFF.
    if (s.empty() || *end != '\0' || value < 0 || value > 0xFFFFFFFFll)
        return false;
    *v = value;
    return true;
}

// A filter by name (point, D3DTEXF_POINT) or number; false when neither.
bool FilterOf(const std::string& v, long long number, bool numeric, ShaderFilter* f)
{
    // The table's order is also the numeric code: 0 is none, 1 point, 2 linear and 3 anisotropic.
    // Numbers arrive non-negative because WholeNumber refuses negatives.
    static const std::pair<const char*, ShaderFilter> kNames[] = {{"none", ShaderFilter::None},
                                                                  {"point", ShaderFilter::Point},
                                                                  {"linear", ShaderFilter::Linear},
                                                                  {"anisotropic", ShaderFilter::Anisotropic}};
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

// An address mode by name (clamp, D3DTADDRESS_CLAMP) or number.
bool AddressOf(const std::string& v, long long number, bool numeric, ShaderAddress* a)
{
    // The numeric codes start at 1: 1 is wrap through 5 mirroronce, and number - 1 indexes the
    // table.
    static const std::pair<const char*, ShaderAddress> kNames[] = {{"wrap", ShaderAddress::Wrap},
                                                                   {"mirror", ShaderAddress::Mirror},
                                                                   {"clamp", ShaderAddress::Clamp},
                                                                   {"border", ShaderAddress::Border},
                                                                   {"mirroronce", ShaderAddress::MirrorOnce}};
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

// One state of a sampler_state whose value starts with `value`.
void SamplerState(const std::string& state, const Token& value, ShaderSampler* s)
{
    // The value counts as numeric only when it is a number token that WholeNumber accepts, and as
    // a word only when it is an identifier; any other token matches neither.
    long long number = 0;
    const bool numeric = value.kind == Tok::Number && WholeNumber(value.text, &number);
    const std::string word = value.kind == Tok::Ident ? Lower(value.text) : "";
    // The texture's name keeps its case, unlike the state name, so that it matches the parameter
    // it names.
    if (state == "texture" && value.kind == Tok::Ident)
        s->textureParameter = value.text;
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
}

// What the parse finds of the shaders, gathered as it goes: the parts of the
// text a shader compiler does not know (blanked, or replaced by a plain
// sampler declaration), the samplers, the functions and the functions added
// to bind compile arguments.
class ShaderPart {
  public:
    // One parameter of a function as written. name is the last identifier before any ':', '=' or
    // '[', and uniform marks those that compile arguments bind.
    struct Parameter {
        std::string text, name;
        bool uniform = false;
    };
    // What Bind needs to write a wrapper: the name, the result type's text, the semantic text
    // after ')', and the parameters.
    struct Signature {
        std::string name, result, after; // after: the semantic between ')' and the body
        std::vector<Parameter> parameters;
    };

    // Keeps a view of the effect's text, so that text must outlive Finish.
    explicit ShaderPart(std::string_view src) : src_(src) {}

    // Only records the edit; the edits are applied in Finish, with the replacement written just
    // before the blanked span.
    void Blank(size_t begin, size_t end, std::string replacement = {})
    {
        edits_.push_back({begin, end, std::move(replacement)});
    }
    // The first reason the shaders cannot be compiled is kept.
    void Fail(int line, const std::string& what)
    {
        // Shaders that cannot be compiled do not stop the effect compiling: the first reason is
        // kept in out_.error and later ones are dropped.
        if (out_.error.empty())
            out_.error = "(" + std::to_string(line) + "): " + what;
    }
    void AddSampler(ShaderSampler s) { out_.samplers.push_back(std::move(s)); }
    // first and last are the lines the function spans, from its type to its last token.
    void AddFunction(Signature sig, int first, int last)
    {
        out_.functions.push_back({sig.name, first, last});
        signatures_.push_back(std::move(sig));
    }

    // The entry of a compile; with arguments, a function is added that
    // calls the compiled one with them bound, in order, to its uniform
    // parameters and its other parameters passed through.
    ShaderEntry Entry(std::string function, std::string target, int line,
                      const std::vector<std::string>& args)
    {
        // start is the function the shader compiler enters. It is the compiled function itself
        // unless arguments are bound, in which case it is the added wrapper.
        ShaderEntry e{function, std::move(target), function, line};
        if (!args.empty())
            e.start = Bind(function, args, line);
        out_.entries.push_back(e);
        return e;
    }

    // Applies the edits in order of their start. For the same start the longer one sorts first, so
    // an enclosing blank, such as a whole declaration, wins over those inside it.
    ShaderSource Finish()
    {
        std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
        });
        std::string& text = out_.text;
        size_t at = 0;
        for (const Edit& e : edits_) {
            // An edit that begins inside an earlier one is dropped whole.
            if (e.begin < at)
                continue; // inside one already blanked whole
            text.append(src_.substr(at, e.begin - at));
            text += e.replacement;
            // Every blanked byte becomes a space, and newlines are kept, so each line of the
            // shader text stays on the same line number as in the effect. The replacement adds
            // length but no lines.
            for (size_t i = e.begin; i < e.end; ++i)
                text += src_[i] == '\n' ? '\n' : ' ';
            at = e.end;
        }
        text.append(src_.substr(at));
        // The line count is taken before the wrappers are appended, so it marks where the added
        // functions begin.
        out_.lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        text += added_;
        return std::move(out_);
    }

  private:
    struct Edit {
        size_t begin, end;
        std::string replacement;
    };

    // Takes the first function seen so far with this name and exactly as many uniform parameters
    // as there are arguments. Only functions declared above the technique can match. For `float4
    // Ps(float2 uv : TEXCOORD0, uniform float k) : COLOR` compiled as `Ps(2.0)`, it adds `float4
    // pd_entry1(float2 uv : TEXCOORD0) : COLOR { return Ps(uv, 2.0); }`.
    std::string Bind(const std::string& function, const std::vector<std::string>& args, int line)
    {
        for (const Signature& sig : signatures_) {
            const auto uniforms = std::count_if(sig.parameters.begin(), sig.parameters.end(),
                                                [](const Parameter& p) { return p.uniform; });
            if (sig.name != function || static_cast<size_t>(uniforms) != args.size())
                continue;
            const std::string start = "pd_entry" + std::to_string(++bound_);
            std::string params, call;
            size_t next = 0;
            for (const Parameter& p : sig.parameters) {
                if (!p.uniform)
                    params += (params.empty() ? "" : ", ") + p.text;
                // Uniform parameters take the arguments in order; every other parameter is passed
                // through under its own name.
                call += (call.empty() ? "" : ", ") + (p.uniform ? args[next++] : p.name);
            }
            added_ += "\n" + sig.result + " " + start + "(" + params + ")" + sig.after + " { " +
                      (sig.result == "void" ? "" : "return ") + function + "(" + call + "); }";
            return start;
        }
        // When no function matches, the shader failure is recorded and the entry stays the plain
        // function name.
        Fail(line, "no function '" + function + "' with " + std::to_string(args.size()) +
                       " uniform parameters declared before it is compiled");
        return function;
    }

    std::string_view src_;
    std::vector<Edit> edits_;
    std::vector<Signature> signatures_;
    std::string added_;
    // Numbers the wrappers so that each name is distinct within one effect.
    int bound_ = 0;
    ShaderSource out_;
};

// Walks the tokens once, filling the EffectData and the ShaderPart as it goes, and throws
// CompileError at the first error it meets.
class Parser {
  public:
    Parser(std::string_view src, std::vector<Token> tokens, EffectData* out)
        : src_(src), t_(std::move(tokens)), out_(out), shaders_(src)
    {
    }

    void Run()
    {
        if (Peek().kind == Tok::End)
            throw CompileError{1, "the effect is empty"};
        while (Peek().kind != Tok::End) {
            const Token& t = Peek();
            // Stray semicolons at the top level are passed over.
            if (IsPunct(t, ";"))
                ++pos_;
            else if (t.kind == Tok::Ident && Lower(t.text) == "technique")
                ParseTechnique();
            else if (t.kind == Tok::Ident && t.text == "struct")
                ParseStruct();
            else if (t.kind == Tok::Ident && t.text == "typedef")
                SkipStatement();
            else if (t.kind == Tok::Punct && (t.text == "}" || t.text == "{" || t.text == ")"))
                throw CompileError{t.line, "unexpected '" + std::string(t.text) + "'"};
            else
                ParseDeclaration(Owner::Effect, -1);
        }
        // Finish runs only after a complete parse; when a CompileError is thrown, out_->shaders is
        // left as it was.
        out_->shaders = shaders_.Finish();
    }

  private:
    // The index is clamped to the last token, so reading past the end keeps returning it; the
    // loops stop on Tok::End.
    const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    // Never moves past the end token, so repeated reads at the end stay there.
    const Token& Next()
    {
        const Token& t = Peek();
        if (t.kind != Tok::End)
            ++pos_;
        return t;
    }
    static bool IsPunct(const Token& t, std::string_view p) { return t.kind == Tok::Punct && t.text == p; }
    bool Accept(std::string_view p)
    {
        if (!IsPunct(Peek(), p))
            return false;
        ++pos_;
        return true;
    }
    // The error names the line of the token found in place of `p`.
    void Expect(std::string_view p, const std::string& after)
    {
        if (!Accept(p))
            throw CompileError{Peek().line, "expected '" + std::string(p) + "' after " + after};
    }
    std::string Name(const std::string& what)
    {
        if (Peek().kind != Tok::Ident)
            throw CompileError{Peek().line, "expected a name for " + what};
        return std::string(Next().text);
    }

    // Skips from an opening bracket to its partner; an unclosed one names
    // the line it opened on.
    void SkipBalanced(std::string_view open, std::string_view close)
    {
        // The opening's line is taken before it is consumed, so an unclosed bracket is reported
        // where it opened.
        const int line = Peek().line;
        Expect(open, "'" + std::string(open) + "'");
        int depth = 1;
        while (depth > 0) {
            const Token& t = Next();
            if (t.kind == Tok::End)
                throw CompileError{line, "'" + std::string(open) + "' opened here is never closed"};
            if (IsPunct(t, open))
                ++depth;
            else if (IsPunct(t, close))
                --depth;
        }
    }

    // Counts (), {} and their closers together and stops at the first ';' at depth 0 or below. For
    // example, `typedef struct { float a; } S;` ends at the final ';'.
    void SkipStatement()
    {
        const int line = Peek().line;
        int depth = 0;
        for (;;) {
            const Token& t = Next();
            if (t.kind == Tok::End)
                throw CompileError{line, "expected ';'"};
            if (IsPunct(t, "{") || IsPunct(t, "("))
                ++depth;
            else if (IsPunct(t, "}") || IsPunct(t, ")"))
                --depth;
            else if (depth <= 0 && IsPunct(t, ";"))
                return;
        }
    }

    // Used by ParseInitializer to spot a declaration where a ';' should have been.
    bool StartsDeclaration(const Token& t) const
    {
        static const std::set<std::string_view> kWords = {"technique", "struct", "shared", "uniform",
                                                          "static",    "const",  "extern", "typedef",
                                                          "matrix",    "vector", "void"};
        TypeInfo info;
        return kWords.contains(t.text) || Lower(t.text) == "technique" || NumericType(t.text, &info) ||
               ObjectType(Lower(t.text), &info) || structs_.contains(std::string(t.text));
    }

    // The body is skipped without being read. The name is then known as a type, so later
    // declarations of it get class STRUCT. A struct without a name throws.
    void ParseStruct()
    {
        Next();
        const std::string name = Name("the struct");
        SkipBalanced("{", "}");
        Expect(";", "the struct '" + name + "'");
        structs_.insert(name);
    }

    TypeInfo ParseType()
    {
        const Token& t = Next();
        if (t.kind != Tok::Ident)
            throw CompileError{t.line, "expected a type"};
        TypeInfo info;
        const std::string lower = Lower(t.text);
        // `matrix` and `vector` alone mean float4x4 and float4; the words are matched only in
        // lower case.
        if (t.text == "matrix" || t.text == "vector") {
            info = t.text == "matrix" ? TypeInfo{D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4}
                                      : TypeInfo{D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4};
            if (IsPunct(Peek(), "<")) {
                // matrix<float, r, c> or vector<float, n>
                Next();
                TypeInfo base;
                // The element type must be a scalar, so `matrix<float4, 2, 2>` is refused.
                if (Peek().kind != Tok::Ident || !NumericType(Peek().text, &base) ||
                    base.cls != D3DXPC_SCALAR)
                    throw CompileError{Peek().line, "bad element type"};
                Next();
                UINT dims[2] = {0, 0};
                const int count = t.text == "matrix" ? 2 : 1;
                for (int i = 0; i < count; ++i) {
                    Expect(",", "the element type");
                    const Token& d = Next();
                    // Each dimension must be a single digit from 1 to 4.
                    if (d.kind != Tok::Number || d.text.size() != 1 || d.text[0] < '1' || d.text[0] > '4')
                        throw CompileError{d.line, "bad dimension"};
                    dims[i] = static_cast<UINT>(d.text[0] - '0');
                }
                Expect(">", "the dimensions");
                // For example, matrix<int, 2, 3> gives INT with 2 rows and 3 columns, and
                // vector<bool, 3> gives BOOL with 1 row and 3 columns.
                info.type = base.type;
                if (count == 2) {
                    info.rows = dims[0];
                    info.cols = dims[1];
                } else {
                    info.cols = dims[0];
                }
            }
        } else if (t.text == "void") {
            // void is accepted as a type only so that functions can return it; a variable of this
            // type is refused after the name is read.
            info = {D3DXPC_OBJECT, D3DXPT_VOID, 0, 0};
        } else if (!NumericType(t.text, &info) && !ObjectType(lower, &info)) {
            if (!structs_.contains(std::string(t.text)))
                throw CompileError{t.line, "unknown type '" + std::string(t.text) + "'"};
            // Struct variables hold no values here: Values() gives 0 for them.
            info = {D3DXPC_STRUCT, D3DXPT_VOID, 0, 0};
        }
        return info;
    }

    // type name [ '[' n ']' ] [ ':' semantic ] [ '<' annotations '>' ] [ '=' value ] ;
    // Also functions, whose bodies are skipped.
    void ParseDeclaration(Owner owner, int owner_index)
    {
        static const std::set<std::string_view> kModifiers = {"shared",    "uniform",      "static",
                                                              "const",     "extern",       "volatile",
                                                              "row_major", "column_major", "inline"};
        const bool top = owner == Owner::Effect;
        // The first token of the whole declaration, modifiers included, used to blank all of it at
        // the end.
        const size_t begin = pos_;
        bool shared = false, is_static = false, is_const = false;
        while (Peek().kind == Tok::Ident && kModifiers.contains(Peek().text)) {
            shared |= Peek().text == "shared";
            is_static |= Peek().text == "static";
            is_const |= Peek().text == "const";
            // The shader compiler does not know `shared`, so the word is blanked from top-level
            // declarations.
            if (top && Peek().text == "shared")
                shaders_.Blank(Peek().begin, Peek().end);
            Next();
        }
        const int type_line = Peek().line;
        const size_t type_at = pos_;
        const TypeInfo type = ParseType();
        // True for sampler through samplerCUBE; these are replaced in the shader text by plain
        // declarations.
        const bool sampler =
            type.cls == D3DXPC_OBJECT && type.type >= D3DXPT_SAMPLER && type.type <= D3DXPT_SAMPLERCUBE;
        // Collects one plain declaration per name in a list such as `sampler A, B;`.
        std::string samplers; // the plain declarations that stand for them
        for (;;) {
            const int line = Peek().line;
            const size_t name_at = pos_;
            std::string name = Name("the declaration");
            // A '(' after the name makes this a function. Its text stays in the shader part, and
            // the rest of this loop is not used.
            if (IsPunct(Peek(), "(")) {
                if (!top)
                    throw CompileError{line, "a function cannot be an annotation"};
                ParseFunction(type_at, name_at);
                return;
            }
            // This check comes after the function check, so `void F()` is accepted while `void x;`
            // is refused.
            if (type.type == D3DXPT_VOID && type.cls == D3DXPC_OBJECT)
                throw CompileError{type_line, "'" + name + "' cannot be void"};
            Param p;
            p.name = std::move(name);
            p.t = type;
            p.shared = shared;
            p.owner = owner;
            p.owner_index = owner_index;
            p.line = line;
            // A sampler array is recorded as a shader failure only; the effect itself still
            // compiles.
            if (sampler && top && IsPunct(Peek(), "["))
                shaders_.Fail(line, "sampler arrays are not supported ('" + p.name + "')");
            if (Accept("["))
                p.elements = ArraySize(p.name);
            // `register(...)` is skipped. When several semantics follow, the last one is kept.
            while (Accept(":")) {
                if (Peek().kind == Tok::Ident && Peek().text == "register") {
                    Next();
                    SkipBalanced("(", ")");
                } else {
                    p.semantic = Name("the semantic");
                }
            }
            const size_t index = out_->params.size();
            // Only a top-level, non-static name joins the effect's parameters, checked against
            // earlier ones for duplicates. Static variables belong to the shaders alone.
            // Annotations are always listed.
            if (owner == Owner::Effect && !is_static) {
                if (!names_.insert(p.name).second)
                    throw CompileError{line, "'" + p.name + "' is declared twice"};
                out_->params.push_back(p);
            } else if (owner != Owner::Effect) {
                out_->params.push_back(p);
            }
            const bool listed = out_->params.size() > index;
            if (IsPunct(Peek(), "<")) {
                if (!top)
                    throw CompileError{Peek().line, "annotations cannot have annotations"};
                const size_t from = Peek().begin;
                // An unlisted (static) variable has its annotations read with owner_index -2,
                // which skips them.
                ParseAnnotations(listed ? Owner::Parameter : Owner::Pass,
                                 listed ? static_cast<int>(index) : -2);
                // The whole `<...>` is blanked, from the '<' to the '>' just consumed.
                shaders_.Blank(from, t_[pos_ - 1].end);
            }
            ShaderSampler state;
            if (IsPunct(Peek(), "=")) {
                const size_t from = Peek().begin;
                // The index of the first token after '=', where a sampler_state or a named value
                // starts.
                const size_t value = ++pos_;
                // An annotation's value may also end at '>'. The value of an unlisted variable is
                // walked but not stored.
                ParseInitializer(listed ? &out_->params[index] : nullptr, !top);
                // An object's initial value records the names it mentions. For `sampler S =
                // sampler_state { Texture = <Tex>; };` this includes Tex, which is how
                // IsParameterUsed finds a texture through its sampler.
                if (listed && type.cls == D3DXPC_OBJECT)
                    Mentioned(value, &out_->params[index].mentioned);
                // A parameter's initial value is the effect's to hold.
                if (top && !is_static && !is_const)
                    shaders_.Blank(from, t_[pos_ - 1].end);
                if (sampler && top)
                    ReadSamplerState(value, &state);
            }
            if (sampler && top)
                samplers += (samplers.empty() ? "" : " ") + PlainSampler(p.name, type.type, std::move(state));
            // The next name shares the same type and modifiers, for example `float a = 1, b;`.
            if (Accept(","))
                continue;
            Expect(";", "'" + p.name + "'");
            // Texture, string and shader parameters are the effect's alone;
            // samplers become plain ones.
            if (top && type.cls == D3DXPC_OBJECT && type.type != D3DXPT_VOID)
                shaders_.Blank(t_[begin].begin, t_[pos_ - 1].end, std::move(samplers));
            return;
        }
    }

    // `n]` of `name[n]`.
    UINT ArraySize(const std::string& name)
    {
        // The size is read in decimal only, so "0x4" fails on its 'x'; 0 and sizes above
        // kMaxElements are refused too.
        const Token& n = Next();
        char* end = nullptr;
        const std::string digits(n.text);
        const unsigned long count = n.kind == Tok::Number ? std::strtoul(digits.c_str(), &end, 10) : 0;
        if (n.kind != Tok::Number || *end != '\0' || count == 0 || count > kMaxElements)
            throw CompileError{n.line, "bad array size for '" + name + "'"};
        Expect("]", "the array size");
        return static_cast<UINT>(count);
    }

    // The plain declaration that stands for a sampler of the effect, whose
    // states the shaders take.
    std::string PlainSampler(const std::string& name, D3DXPARAMETER_TYPE type, ShaderSampler state)
    {
        // Only sampler3D and samplerCUBE have their own kinds; sampler, sampler1D and sampler2D
        // all become Tex2D.
        state.effectName = name;
        state.kind = type == D3DXPT_SAMPLER3D     ? ShaderSamplerKind::Tex3D
                     : type == D3DXPT_SAMPLERCUBE ? ShaderSamplerKind::Cube
                                                  : ShaderSamplerKind::Tex2D;
        const char* plain = state.kind == ShaderSamplerKind::Tex3D  ? "sampler3D "
                            : state.kind == ShaderSamplerKind::Cube ? "samplerCUBE "
                                                                    : "sampler2D ";
        shaders_.AddSampler(std::move(state));
        return plain + name + ";";
    }

    // A function from its name on: its text stays as it is, its signature
    // is kept for binding compile arguments.
    void ParseFunction(size_t type_at, size_t name_at)
    {
        ShaderPart::Signature sig;
        sig.name = t_[name_at].text;
        // The text from the type to the name with trailing blanks removed, for example "float4".
        // type_at is past the modifiers, so they are not included.
        sig.result = std::string(Source(t_[type_at].begin, t_[name_at].begin));
        while (!sig.result.empty() && sig.result.back() <= ' ')
            sig.result.pop_back();
        const size_t open = pos_;
        SkipBalanced("(", ")");
        // open is the '(' and pos_ - 1 its partner ')', so the parameters lie between them.
        sig.parameters = Parameters(open + 1, pos_ - 1);
        const size_t after = pos_;
        while (Accept(":"))
            Name("the semantic");
        // The text between ')' and the body or ';', for example " : COLOR" trimmed to " : COLOR",
        // which the wrapper repeats after its own ')'.
        sig.after = Source(t_[after - 1].end, t_[pos_].begin);
        while (!sig.after.empty() && sig.after.back() <= ' ')
            sig.after.pop_back();
        // A prototype ending in ';' has no body, but its signature is still kept for Bind.
        if (!Accept(";")) {
            if (!IsPunct(Peek(), "{"))
                throw CompileError{Peek().line, "expected the body of '" + sig.name + "'"};
            const size_t body = pos_;
            SkipBalanced("{", "}");
            // Every identifier of every function body joins the effect-wide set, whether or not a
            // technique compiles that function.
            Mentioned(body, &out_->mentioned);
        }
        shaders_.AddFunction(std::move(sig), t_[type_at].line, t_[pos_ - 1].line);
    }

    std::string Source(size_t begin, size_t end) const
    {
        return std::string(src_.substr(begin, end - begin));
    }

    // The parameters between the tokens from and to (the brackets' insides).
    std::vector<ShaderPart::Parameter> Parameters(size_t from, size_t to) const
    {
        std::vector<ShaderPart::Parameter> out;
        size_t first = from;
        int depth = 0;
        // The loop runs up to and including `to`, the closing ')', which ends the last parameter.
        for (size_t i = from; i <= to; ++i) {
            const Token& t = t_[i];
            if (i < to) {
                // The commas of `matrix<float, 2, 2>` stay inside one parameter; a '>' lowers the
                // depth only when there is depth to lower.
                const bool typeArgs =
                    IsPunct(t, "<") && (t_[i - 1].text == "matrix" || t_[i - 1].text == "vector");
                if (IsPunct(t, "(") || IsPunct(t, "[") || IsPunct(t, "{") || typeArgs)
                    ++depth;
                else if (IsPunct(t, ")") || IsPunct(t, "]") || IsPunct(t, "}") ||
                         (IsPunct(t, ">") && depth > 0))
                    --depth;
                if (depth > 0 || !IsPunct(t, ","))
                    continue;
            }
            // An empty segment, such as the inside of `()`, adds no parameter.
            if (i > first) {
                ShaderPart::Parameter p;
                p.text = Source(t_[first].begin, t_[i - 1].end);
                // Identifiers stop counting toward the name after ':', '=' or '['. `in uniform
                // float2 uv : TEXCOORD0` gives the name uv, marked uniform, and `float3x3 m[2]`
                // gives m.
                bool named = false;
                for (size_t k = first; k < i; ++k) {
                    p.uniform |= t_[k].kind == Tok::Ident && t_[k].text == "uniform";
                    if (IsPunct(t_[k], ":") || IsPunct(t_[k], "=") || IsPunct(t_[k], "["))
                        named = true;
                    else if (!named && t_[k].kind == Tok::Ident)
                        p.name = t_[k].text;
                }
                out.push_back(std::move(p));
            }
            first = i + 1;
        }
        return out;
    }

    // Each annotation is a full declaration ended by ';' (`string UIName = "x";`). The annotations
    // are read until the closing '>'.
    void ParseAnnotations(Owner owner, int owner_index)
    {
        const int line = Peek().line;
        Expect("<", "the name");
        while (!Accept(">")) {
            if (Peek().kind == Tok::End)
                throw CompileError{line, "'<' opened here is never closed"};
            // Tokens are skipped one at a time until '>', so nothing is recorded.
            if (owner_index == -2) {
                // Annotations of something not listed (a static variable).
                Next();
                continue;
            }
            ParseDeclaration(owner, owner_index);
        }
    }

    // Reads the value up to, but not including, the ',' or ';' that ends it at depth 0. Numbers
    // and true or false are stored in order, and a '-' right before a number negates it: `{1,
    // -2.5f, true}` stores 1, -2.5 and 1.
    void ParseInitializer(Param* p, bool annotation)
    {
        const int line = Peek().line;
        int depth = 0;
        bool negative = false;
        for (;;) {
            const Token& t = Peek();
            if (t.kind == Tok::End)
                throw CompileError{line, "expected ';' after the initial value"};
            // The terminator is left for the caller, which checks for ',' or ';' (or, in an
            // annotation, '>').
            if (depth == 0 && (IsPunct(t, ";") || IsPunct(t, ",") || (annotation && IsPunct(t, ">"))))
                return;
            // A declaration word right after a finished value means the ';'
            // is missing: stop there, so the error names that line.
            if (depth == 0 && t.kind == Tok::Ident && pos_ > 0 && t_[pos_ - 1].kind != Tok::Punct &&
                StartsDeclaration(t))
                return;
            Next();
            if (IsPunct(t, "{") || IsPunct(t, "("))
                ++depth;
            else if (IsPunct(t, "}") || IsPunct(t, ")")) {
                // More closers than openers end the compile at the stray closer.
                if (--depth < 0)
                    throw CompileError{t.line, "unexpected '" + std::string(t.text) + "'"};
            }
            if (!p)
                continue;
            if (t.kind == Tok::Number) {
                std::string digits(t.text);
                while (!digits.empty() && std::strchr("fFhHuUlL", digits.back()))
                    digits.pop_back();
                char* end = nullptr;
                const double v = std::strtod(digits.c_str(), &end);
                // Values beyond the parameter's size are dropped, so `float2 v = {1, 2, 3};` keeps
                // 1 and 2.
                if (p->init.size() < p->Values())
                    p->init.push_back(static_cast<float>(negative ? -v : v));
            } else if (t.kind == Tok::Ident && (t.text == "true" || t.text == "false")) {
                if (p->init.size() < p->Values())
                    p->init.push_back(t.text == "true" ? 1.0f : 0.0f);
            } else if (t.kind == Tok::String) {
                // Only the last string literal is kept.
                p->init_text = t.text;
            }
            // Only the token right after a '-' is negated.
            negative = IsPunct(t, "-");
        }
    }

    void ParseTechnique()
    {
        // The offset of the `technique` keyword; the whole technique is blanked from there to its
        // closing '}'.
        const size_t begin = Peek().begin;
        const int line = Next().line;
        Technique tech;
        tech.line = line;
        if (Peek().kind == Tok::Ident)
            tech.name = Next().text;
        // The index this technique will have, which its annotations take as their owner_index
        // before the technique is stored.
        const int index = static_cast<int>(out_->techniques.size());
        if (IsPunct(Peek(), "<"))
            ParseAnnotations(Owner::Technique, index);
        const int open = Peek().line;
        Expect("{", tech.name.empty() ? std::string("'technique'") : "technique '" + tech.name + "'");
        for (;;) {
            const Token& t = Peek();
            if (t.kind == Tok::End)
                throw CompileError{open, "'{' opened here is never closed"};
            if (Accept("}"))
                break;
            // Only `pass` blocks, matched in any case, may appear inside a technique.
            if (t.kind != Tok::Ident || Lower(t.text) != "pass")
                throw CompileError{t.line, "expected 'pass' in technique '" + tech.name + "'"};
            Next();
            const size_t from = pos_;
            tech.passes.push_back(ParsePass());
            // t still refers to the `pass` token, because the token vector never changes during
            // the parse.
            tech.passes.back().line = t.line;
            // Everything from the pass's name to its closing '}' counts as mentioned by the
            // technique.
            Mentioned(from, &tech.mentioned);
        }
        out_->techniques.push_back(std::move(tech));
        shaders_.Blank(begin, t_[pos_ - 1].end);
    }

    Pass ParsePass()
    {
        Pass pass;
        if (Peek().kind == Tok::Ident)
            pass.name = Next().text;
        if (IsPunct(Peek(), "<"))
            ParseAnnotations(Owner::Pass, -2);
        const int open = Peek().line;
        Expect("{", "the pass");
        int depth = 1;
        while (depth > 0) {
            // Plain states are read only at the pass's own depth; anything else is stepped over
            // one token at a time below.
            while (depth == 1 && ReadPassState(&pass)) {
            }
            const Token& t = Next();
            if (t.kind == Tok::End)
                throw CompileError{open, "'{' opened here is never closed"};
            if (IsPunct(t, "{"))
                ++depth;
            else if (IsPunct(t, "}"))
                --depth;
            else if (t.kind == Tok::Ident && t.text.size() >= 4 && t.text[2] == '_' && IsDigit(t.text[3])) {
                // A compile target: vs_3_0, ps_2_a, ... and the function after it.
                const std::string lower = Lower(t.text.substr(0, 2));
                const DWORD model = static_cast<DWORD>(t.text[3] - '0');
                // `compile` must be the token two before the cursor, that is, right before the
                // target just read.
                const bool compiled =
                    pos_ >= 2 && t_[pos_ - 2].kind == Tok::Ident && t_[pos_ - 2].text == "compile";
                ShaderEntry entry;
                // An entry is made only for `compile vs_x_y Name(...)` or its ps form; the
                // arguments start at the token after the function's name.
                if (compiled && Peek().kind == Tok::Ident && (lower == "vs" || lower == "ps"))
                    entry =
                        shaders_.Entry(std::string(Peek().text), Lower(t.text), t.line, Arguments(pos_ + 1));
                // The model is raised for vs even without `compile`, and the entry is then left
                // empty. A later target of the same stage in this pass replaces the entry.
                if (lower == "vs") {
                    pass.vs = std::max(pass.vs, model);
                    pass.vs_entry = std::move(entry);
                } else if (lower == "ps") {
                    pass.ps = std::max(pass.ps, model);
                    pass.ps_entry = std::move(entry);
                }
            }
        }
        return pass;
    }

    // The arguments of a compiled function, as written, when the token at
    // `at` opens them: `Ps(1.0, float2(0, 1))` gives "1.0" and "float2(0, 1)".
    std::vector<std::string> Arguments(size_t at) const
    {
        std::vector<std::string> args;
        if (at >= t_.size() || !IsPunct(t_[at], "("))
            return args;
        int depth = 0;
        size_t first = at + 1;
        // The opening '(' brings the depth to 1. A comma at depth 1 or the closing ')' at depth 0
        // ends an argument, and the closing ')' also ends the loop.
        for (size_t i = at; i < t_.size() && t_[i].kind != Tok::End; ++i) {
            if (IsPunct(t_[i], "(") || IsPunct(t_[i], "[") || IsPunct(t_[i], "{"))
                ++depth;
            else if (IsPunct(t_[i], ")") || IsPunct(t_[i], "]") || IsPunct(t_[i], "}"))
                --depth;
            const bool ends = depth == 0 || (depth == 1 && IsPunct(t_[i], ","));
            if (!ends)
                continue;
            if (i > first)
                args.push_back(Source(t_[first].begin, t_[i - 1].end));
            first = i + 1;
            if (depth == 0)
                break;
        }
        return args;
    }

    // The states the shaders need of `sampler_state { State = value; ... }`
    // from the token at `from` to the cursor; others are passed over, as
    // are values not known here.
    void ReadSamplerState(size_t from, ShaderSampler* s)
    {
        // Only a `sampler_state` initializer is read. from + 2 passes over `sampler_state` and its
        // '{'.
        if (t_[from].kind != Tok::Ident || Lower(t_[from].text) != "sampler_state")
            return;
        for (size_t i = from + 2; i + 2 < pos_; ++i) {
            if (t_[i].kind != Tok::Ident || !IsPunct(t_[i + 1], "="))
                continue;
            const std::string state = Lower(t_[i].text);
            // The first name or number of the value: <tex0>, (tex0), LINEAR, 2.
            size_t v = i + 2;
            // Skips any brackets that open the value, such as '<' or '(', but stops at ';' or '}',
            // so a state without a value is passed over.
            while (v < pos_ && t_[v].kind == Tok::Punct && !IsPunct(t_[v], ";") && !IsPunct(t_[v], "}"))
                ++v;
            if (v >= pos_ || t_[v].kind == Tok::Punct)
                continue;
            SamplerState(state, t_[v], s);
            // Resumes after the value's first token, so the value's own names are not mistaken for
            // states.
            i = v;
        }
    }

    // The names among the tokens from `from` to the cursor.
    void Mentioned(size_t from, std::set<std::string, std::less<>>* names) const
    {
        // Collects every identifier between `from` and the cursor, keywords included.
        for (size_t i = from; i < pos_ && i < t_.size(); ++i)
            if (t_[i].kind == Tok::Ident)
                names->emplace(t_[i].text);
    }

    // A state of the plain form at the cursor, kept (and passed by) when
    // there is one; anything else is left for the pass's skipping.
    bool ReadPassState(Pass* pass)
    {
        // Looks ahead without moving the cursor; the cursor moves only when the whole form
        // matches.
        size_t at = pos_;
        auto token = [&](size_t k) -> const Token& { return t_[std::min(k, t_.size() - 1)]; };
        if (token(at).kind != Tok::Ident)
            return false;
        PassState s;
        s.name = Lower(token(at).text);
        s.line = token(at).line;
        ++at;
        if (IsPunct(token(at), "[")) {
            // The index must be a single number inside []. strtoul with base 0 also accepts hex,
            // so `Texture[0x1]` gives index 1.
            if (token(at + 1).kind != Tok::Number || !IsPunct(token(at + 2), "]"))
                return false;
            s.index =
                static_cast<uint32_t>(std::strtoul(std::string(token(at + 1).text).c_str(), nullptr, 0));
            at += 3;
        }
        // The value must be a single name or number followed by ';'. `ZEnable = true;` matches,
        // while `VertexShader = compile vs_2_0 Vs();` and `ZBias = -1;` do not and are left to the
        // pass's skipping.
        if (!IsPunct(token(at), "=") || !IsPunct(token(at + 2), ";") ||
            (token(at + 1).kind != Tok::Ident && token(at + 1).kind != Tok::Number))
            return false;
        s.value = Lower(token(at + 1).text);
        PassStateTarget target;
        // A state ResolvePassState maps is kept for BeginPass; any other state is handed to
        // NameUnknownPassState, and parsing goes on either way.
        if (ResolvePassState(s, &target))
            pass->applied.push_back(target);
        else
            NameUnknownPassState(s);
        // Moves the cursor past the value's ';'.
        pos_ = at + 3;
        return true;
    }

    std::string_view src_;
    std::vector<Token> t_;
    size_t pos_ = 0;
    EffectData* out_;
    ShaderPart shaders_;
    // Struct names declared so far; a struct must be declared before it is used as a type.
    std::set<std::string> structs_;
    std::set<std::string> names_; // top-level parameters so far
};

// A handle is the address of an element. It is accepted only when it lies inside the vector and on
// an element boundary, so a name string or a null pointer gives -1.
template <class T> int IndexOf(const std::vector<T>& v, D3DXHANDLE h)
{
    const auto p = reinterpret_cast<uintptr_t>(h);
    const auto b = reinterpret_cast<uintptr_t>(v.data());
    if (v.empty() || p < b || p >= b + v.size() * sizeof(T) || (p - b) % sizeof(T) != 0)
        return -1;
    return static_cast<int>((p - b) / sizeof(T));
}

// Valid only while the vector keeps its storage, which it does once compiling is over.
template <class T> D3DXHANDLE HandleOf(const std::vector<T>& v, size_t i)
{
    return reinterpret_cast<D3DXHANDLE>(&v[i]);
}

} // namespace

namespace {

// Compiles the text into data; throws CompileError.
void Compile(std::string_view source, EffectData* data)
{
    // The size is checked before any lexing.
    if (source.size() > kMaxSource)
        throw CompileError{1, "the effect is larger than 1 MiB"};
    Parser(source, Lex(source), data).Run();
}

} // namespace

// Compiles the text into data; returns the error text on failure.
std::string CompileEffect(std::string_view source, EffectData* data)
{
    // An error comes back as one line, "effect(<line>): error: <text>\n", and the caller discards
    // whatever the failed compile left in data.
    try {
        Compile(source, data);
    } catch (const CompileError& e) {
        return "effect(" + std::to_string(e.line) + "): error: " + e.text + "\n";
    }
    return {};
}

// Compiles into scratch data and keeps only the shader part. A refused effect gives an empty
// source whose error has the same "(<line>): <text>" form as ShaderPart::Fail.
ShaderSource ShaderSourceOf(std::string_view effectText)
{
    EffectData data;
    try {
        Compile(effectText, &data);
    } catch (const CompileError& e) {
        ShaderSource refused;
        refused.error = "(" + std::to_string(e.line) + "): " + e.text;
        return refused;
    }
    return std::move(data.shaders);
}

} // namespace d3d_standin

using d3d_standin::Call;
using d3d_standin::EffectData;
using d3d_standin::HandleOf;
using d3d_standin::Owner;
using d3d_standin::Param;
using d3d_standin::PassStateTarget;

// --- Pool ------------------------------------------------------------------

ID3DXEffectPool::ID3DXEffectPool() : Object(d3d_standin::Kind::EffectPool), data_(new d3d_standin::PoolData)
{
}
ID3DXEffectPool::~ID3DXEffectPool() = default;
void ID3DXEffectPool::Drop()
{
    // Frees the shared slots' table; effects linked to it keep their slots through their own
    // shared pointers.
    data_.reset();
}

HRESULT D3DXCreateEffectPool(ID3DXEffectPool** ppPool)
{
    if (!ppPool)
        return D3DERR_INVALIDCALL;
    *ppPool = new ID3DXEffectPool;
    return D3D_OK;
}

// --- Effect ----------------------------------------------------------------

ID3DXEffect::ID3DXEffect(IDirect3DDevice9* device, ID3DXEffectPool* pool, std::unique_ptr<EffectData> data)
    : Object(d3d_standin::Kind::Effect), device_(device), pool_(pool), data_(std::move(data))
{
    // Shared by every effect of the run. Serials start at 1 and never repeat, even across threads.
    static std::atomic<uint64_t> made{0};
    serial_ = ++made;
    // The effect takes a reference on its device and on its pool; Drop gives back the pool's.
    device_->AddRef();
    if (pool_)
        pool_->AddRef();
    // An effect holds device state that must go before a Reset: it counts as
    // a default-pool resource until OnLostDevice.
    device_->DefaultPoolChange(1);
}

ID3DXEffect::~ID3DXEffect() = default;

// The default-pool count is undone here only when OnLostDevice has not already undone it.
// Resetting data_ makes the data-view accessors return nothing from then on.
void ID3DXEffect::Drop()
{
    if (!lost_)
        device_->DefaultPoolChange(-1);
    data_.reset();
    if (pool_)
        pool_->Release();
    pool_ = nullptr;
}

// Any use after release is reported to the device's record under `call` and then refused.
bool ID3DXEffect::Usable(Call call)
{
    if (!Released())
        return true;
    device_->Standin().Error(call, "a released object was used (effect)");
    return false;
}

namespace {

// A parameter by its name, unless the handle is a technique's.
[[gnu::noinline]] Param* FindParamByName(EffectData& d, D3DXHANDLE h)
{
    // A technique handle points to a Technique, not to text, so it is refused here before any
    // comparison reads it as a name.
    if (d3d_standin::IndexOf(d.techniques, h) >= 0)
        return nullptr;
    for (auto& p : d.params)
        if (p.owner == Owner::Effect && p.name == h)
            return &p;
    return nullptr;
}

// A handle is tried first, then a top-level name. Annotations can be reached only by handle.
Param* FindParam(EffectData& d, D3DXHANDLE h)
{
    if (!h)
        return nullptr;
    const int i = d3d_standin::IndexOf(d.params, h);
    if (i >= 0)
        return &d.params[static_cast<size_t>(i)];
    return FindParamByName(d, h);
}

// Tries a handle, then a name. A parameter's handle is refused before it could be read as a name.
int FindTechnique(EffectData& d, D3DXHANDLE h)
{
    if (!h)
        return -1;
    const int i = d3d_standin::IndexOf(d.techniques, h);
    if (i >= 0)
        return i;
    if (d3d_standin::IndexOf(d.params, h) >= 0)
        return -1;
    for (size_t t = 0; t < d.techniques.size(); ++t)
        if (d.techniques[t].name == h)
            return static_cast<int>(t);
    return -1;
}

// Scalars, vectors and matrices, of any base type.
bool Numeric(const Param& p)
{
    return p.t.cls != D3DXPC_OBJECT && p.t.cls != D3DXPC_STRUCT;
}
bool IsTexture(const Param& p)
{
    return p.t.cls == D3DXPC_OBJECT && p.t.type >= D3DXPT_TEXTURE && p.t.type <= D3DXPT_TEXTURECUBE;
}

} // namespace

// The effect has no call of its own for these getters, so a use after release is reported under
// EffectSetValue. The caller owns the added reference.
HRESULT ID3DXEffect::GetDevice(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

// Gives null when the effect was made without a pool; otherwise the caller gets a reference.
HRESULT ID3DXEffect::GetPool(ID3DXEffectPool** ppPool)
{
    if (!ppPool || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    *ppPool = pool_;
    if (pool_)
        pool_->AddRef();
    return D3D_OK;
}

HRESULT ID3DXEffect::GetDesc(D3DXEFFECT_DESC* pDesc)
{
    if (!pDesc || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    *pDesc = {};
    pDesc->Creator = "pebble effect compiler";
    // Counts only top-level parameters, not annotations; Functions stays 0.
    for (const auto& p : data_->params)
        pDesc->Parameters += p.owner == Owner::Effect;
    pDesc->Techniques = static_cast<UINT>(data_->techniques.size());
    return D3D_OK;
}

HRESULT ID3DXEffect::GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc)
{
    if (!pDesc || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    const Param* p = FindParam(*data_, hParameter);
    if (!p)
        return D3DERR_INVALIDCALL;
    // The parameter's own index, which its annotations carry as owner_index.
    const int self = static_cast<int>(p - data_->params.data());
    *pDesc = {};
    pDesc->Name = p->name.c_str();
    // A parameter with no semantic reports null rather than an empty string.
    pDesc->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
    pDesc->Class = p->t.cls;
    pDesc->Type = p->t.type;
    pDesc->Rows = p->t.rows;
    pDesc->Columns = p->t.cols;
    pDesc->Elements = p->elements;
    for (const auto& q : data_->params)
        pDesc->Annotations += q.owner == Owner::Parameter && q.owner_index == self;
    pDesc->Flags = p->shared ? D3DX_PARAMETER_SHARED : 0;
    // Four bytes per value: a float4x4 reports 64, and objects report 0.
    pDesc->Bytes = static_cast<UINT>(p->Values() * 4);
    return D3D_OK;
}

HRESULT ID3DXEffect::GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc)
{
    if (!pDesc || !Usable(Call::EffectSetTechnique))
        return D3DERR_INVALIDCALL;
    const int t = FindTechnique(*data_, hTechnique);
    if (t < 0)
        return D3DERR_INVALIDCALL;
    const auto& tech = data_->techniques[static_cast<size_t>(t)];
    *pDesc = {};
    pDesc->Name = tech.name.c_str();
    pDesc->Passes = static_cast<UINT>(tech.passes.size());
    for (const auto& q : data_->params)
        pDesc->Annotations += q.owner == Owner::Technique && q.owner_index == t;
    return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE hParent, LPCSTR pName)
{
    // Only top-level parameters are searched, and the name is compared case-sensitively.
    if (hParent || !pName || Released())
        return nullptr;
    for (size_t i = 0; i < data_->params.size(); ++i)
        if (data_->params[i].owner == Owner::Effect && data_->params[i].name == pName)
            return HandleOf(data_->params, i);
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameterBySemantic(D3DXHANDLE hParent, LPCSTR pSemantic)
{
    if (hParent || !pSemantic || Released())
        return nullptr;
    for (size_t i = 0; i < data_->params.size(); ++i) {
        const auto& p = data_->params[i];
        // Semantics are compared without regard to case, so "worldviewprojection" finds
        // WorldViewProjection.
        if (p.owner == Owner::Effect && d3d_standin::Lower(p.semantic) == d3d_standin::Lower(pSemantic))
            return HandleOf(data_->params, i);
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameter(D3DXHANDLE hParent, UINT Index)
{
    if (hParent || Released())
        return nullptr;
    // Index counts top-level parameters only, skipping annotations between them; Index 1 gives the
    // second top-level parameter.
    for (size_t i = 0; i < data_->params.size(); ++i)
        if (data_->params[i].owner == Owner::Effect && Index-- == 0)
            return HandleOf(data_->params, i);
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetTechnique(UINT Index)
{
    if (Released() || Index >= data_->techniques.size())
        return nullptr;
    return HandleOf(data_->techniques, Index);
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(LPCSTR pName)
{
    if (!pName || Released())
        return nullptr;
    for (size_t i = 0; i < data_->techniques.size(); ++i)
        if (data_->techniques[i].name == pName)
            return HandleOf(data_->techniques, i);
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetAnnotation(D3DXHANDLE hObject, UINT Index)
{
    if (Released())
        return nullptr;
    // The object may be a parameter's handle, a technique's handle or name, or a parameter's name,
    // tried in that order, so a technique's name wins over a parameter of the same name.
    const int p = d3d_standin::IndexOf(data_->params, hObject);
    const int t = FindTechnique(*data_, hObject);
    const Param* named = p < 0 && t < 0 ? FindParam(*data_, hObject) : nullptr;
    const int owner = p >= 0 ? p : named ? static_cast<int>(named - data_->params.data()) : t;
    const Owner kind = (p >= 0 || named) ? Owner::Parameter : Owner::Technique;
    if (owner < 0)
        return nullptr;
    for (size_t i = 0; i < data_->params.size(); ++i)
        if (data_->params[i].owner == kind && data_->params[i].owner_index == owner && Index-- == 0)
            return HandleOf(data_->params, i);
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName)
{
    if (!pName)
        return nullptr;
    // Walks the annotations by index until GetAnnotation returns null, which also covers a
    // released effect and an unknown object.
    for (UINT i = 0;; ++i) {
        D3DXHANDLE h = GetAnnotation(hObject, i);
        if (!h)
            return nullptr;
        // The handle came from GetAnnotation, so IndexOf always finds it in params.
        if (data_->params[static_cast<size_t>(d3d_standin::IndexOf(data_->params, h))].name == pName)
            return h;
    }
}

HRESULT ID3DXEffect::FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique)
{
    if (!pTechnique || !Usable(Call::EffectSetTechnique))
        return D3DERR_INVALIDCALL;
    *pTechnique = nullptr;
    // With no handle the search starts at technique 0; otherwise it starts just after the given
    // one, so repeated calls step through the valid techniques.
    size_t start = 0;
    if (hTechnique) {
        const int t = FindTechnique(*data_, hTechnique);
        if (t < 0)
            return D3DERR_INVALIDCALL;
        start = static_cast<size_t>(t) + 1;
    }
    for (size_t t = start; t < data_->techniques.size(); ++t)
        if (SUCCEEDED(ValidateTechnique(HandleOf(data_->techniques, t)))) {
            *pTechnique = HandleOf(data_->techniques, t);
            return D3D_OK;
        }
    // Running out of techniques is not an error: the call succeeds and *pTechnique stays null.
    return D3D_OK;
}

HRESULT ID3DXEffect::ValidateTechnique(D3DXHANDLE hTechnique)
{
    if (!Usable(Call::EffectSetTechnique))
        return D3DERR_INVALIDCALL;
    const int t = FindTechnique(*data_, hTechnique);
    if (t < 0)
        return D3DERR_INVALIDCALL;
    // Only shader models are checked. A pass without shaders has 0 for both and always fits; a
    // ps_3_0 pass on a model-2 device gives D3DERR_NOTAVAILABLE.
    const DWORD model = device_->Config().ShaderModel;
    for (const auto& pass : data_->techniques[static_cast<size_t>(t)].passes)
        if (pass.vs > model || pass.ps > model)
            return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT ID3DXEffect::Bracket(Call call, bool ok, const char* error, uint32_t arg)
{
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    // When ShouldFail returns true, hr keeps what it stored and `ok` is not consulted; otherwise a
    // false `ok` records the error and refuses the call. Every outcome is logged with `arg`.
    if (!rec.ShouldFail(call, &hr) && !ok) {
        rec.Error(call, error);
        hr = D3DERR_INVALIDCALL;
    }
    rec.Log(call, hr, this).a = arg;
    return hr;
}

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE hTechnique)
{
    if (!Usable(Call::EffectSetTechnique))
        return D3DERR_INVALIDCALL;
    const int t = FindTechnique(*data_, hTechnique);
    // The technique cannot change between Begin and End. An unknown technique is logged with index
    // ~0u, the value -1 takes as uint32_t.
    const HRESULT hr = Bracket(Call::EffectSetTechnique, t >= 0 && !begun_,
                               begun_ ? "SetTechnique between Begin and End" : "no such technique",
                               static_cast<uint32_t>(t));
    if (SUCCEEDED(hr))
        data_->current = t;
    return hr;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique()
{
    if (Released() || data_->current < 0)
        return nullptr;
    return HandleOf(data_->techniques, static_cast<size_t>(data_->current));
}

namespace {

// The parameter a setter or getter names, checked against what it holds.
Param* Target(EffectData& d, D3DXHANDLE h, bool (*fits)(const Param&))
{
    // The handle must name a parameter of the right kind that LinkSlots has given a slot.
    Param* p = FindParam(d, h);
    return p && fits(*p) && p->slot ? p : nullptr;
}

} // namespace

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture)
{
    if (!Usable(Call::EffectSetTexture))
        return D3DERR_INVALIDCALL;
    // A null texture is accepted and clears the parameter.
    Param* p = Target(*data_, hParameter, IsTexture);
    auto& rec = device_->Standin();
    HRESULT hr = D3D_OK;
    if (!rec.ShouldFail(Call::EffectSetTexture, &hr)) {
        if (!p) {
            rec.Error(Call::EffectSetTexture, "no such texture parameter");
            hr = D3DERR_INVALIDCALL;
        } else if (pTexture && pTexture->Released()) {
            rec.Error(Call::EffectSetTexture, "a released object was used (texture)");
            hr = D3DERR_INVALIDCALL;
        }
    }
    auto& r = rec.Log(Call::EffectSetTexture, hr, this);
    r.arg = pTexture;
    // The parameter's index is logged, or ~0u when there is no such parameter.
    r.a = p ? static_cast<uint32_t>(p - data_->params.data()) : ~0u;
    // The pointer is stored only on success and without a reference; see Slot::texture.
    if (SUCCEEDED(hr))
        p->slot->texture = pTexture;
    return hr;
}

HRESULT ID3DXEffect::GetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9** ppTexture)
{
    if (!ppTexture || !Usable(Call::EffectSetTexture))
        return D3DERR_INVALIDCALL;
    Param* p = Target(*data_, hParameter, IsTexture);
    if (!p)
        return D3DERR_INVALIDCALL;
    *ppTexture = p->slot->texture;
    // The caller owns the added reference; an unset texture gives null and D3D_OK.
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

namespace {

// Writes n values into a numeric parameter, logging the call.
HRESULT WriteValues(ID3DXEffect* fx, IDirect3DDevice9* device, EffectData& d, Param* p, const float* v,
                    size_t n)
{
    auto& rec = device->Standin();
    HRESULT hr = D3D_OK;
    // An injected failure takes the place of the missing-parameter check, and the call is logged
    // either way.
    if (!rec.ShouldFail(Call::EffectSetValue, &hr) && !p) {
        rec.Error(Call::EffectSetValue, "no such parameter of that kind");
        hr = D3DERR_INVALIDCALL;
    }
    auto& r = rec.Log(Call::EffectSetValue, hr, fx);
    r.a = p ? static_cast<uint32_t>(p - d.params.data()) : ~0u;
    if (FAILED(hr))
        return hr;
    auto& values = p->slot->values;
    // Only the values the parameter keeps are captured, so SetVector on a float2 logs 2 floats.
    if (rec.Capture()) {
        // The values as the parameter takes them.
        const size_t kept = std::min(n, values.size());
        r.data_offset = rec.Append(v, kept * sizeof(float));
        r.data_size = static_cast<uint32_t>(kept * sizeof(float));
    }
    if (n == 16 && values.size() == 16)
        std::memcpy(values.data(), v, 16 * sizeof(float)); // a whole matrix, copied inline
    else
        std::copy_n(v, std::min(n, values.size()), values.begin());
    return hr;
}

HRESULT ReadValues(EffectData& d, D3DXHANDLE h, float* v, size_t n, bool (*fits)(const Param&))
{
    Param* p = Target(d, h, fits);
    if (!p || !v)
        return D3DERR_INVALIDCALL;
    // Zero-fills first, so GetVector on a float2 holding (1, 2) gives (1, 2, 0, 0).
    std::fill_n(v, n, 0.0f);
    std::copy_n(p->slot->values.begin(), std::min(n, p->slot->values.size()), v);
    return D3D_OK;
}

bool IsMatrix(const Param& p)
{
    return p.t.cls == D3DXPC_MATRIX_ROWS || p.t.cls == D3DXPC_MATRIX_COLUMNS;
}
bool IsVector(const Param& p)
{
    // Scalars count as vectors, so SetVector on a float keeps only x.
    return p.t.cls == D3DXPC_VECTOR || p.t.cls == D3DXPC_SCALAR;
}

} // namespace

HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix)
{
    if (!pMatrix || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    // A float RxC parameter takes the top-left R x C of the matrix.
    Param* p = Target(*data_, hParameter, IsMatrix);
    // With no parameter the full 4 x 4 is assumed, just so that WriteValues can log and refuse the
    // call.
    const UINT rows = p ? p->t.rows : 4, cols = p ? p->t.cols : 4;
    if (rows == 4 && cols == 4)
        return WriteValues(this, device_, *data_, p, &pMatrix->m[0][0], 16);
    float v[16];
    size_t n = 0;
    // A float3x3 takes _11 to _33 row by row: 9 values. Values past the parameter's size are
    // dropped by WriteValues.
    for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < cols; ++c)
            v[n++] = pMatrix->m[r][c];
    return WriteValues(this, device_, *data_, p, v, n);
}

HRESULT ID3DXEffect::GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix)
{
    if (!pMatrix || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    Param* p = Target(*data_, hParameter, IsMatrix);
    if (!p)
        return D3DERR_INVALIDCALL;
    *pMatrix = D3DXMATRIX{};
    size_t n = 0;
    // Only the parameter's R x C values are filled in, and the rest stay zero. For a matrix array
    // only the first element is read.
    for (UINT r = 0; r < p->t.rows; ++r)
        for (UINT c = 0; c < p->t.cols; ++c)
            pMatrix->m[r][c] = p->slot->values[n++];
    return D3D_OK;
}

HRESULT ID3DXEffect::SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector)
{
    if (!pVector || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    const float v[4] = {pVector->x, pVector->y, pVector->z, pVector->w};
    return WriteValues(this, device_, *data_, Target(*data_, hParameter, IsVector), v, 4);
}

HRESULT ID3DXEffect::GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector)
{
    if (!pVector || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    float v[4];
    const HRESULT hr = ReadValues(*data_, hParameter, v, 4, IsVector);
    if (SUCCEEDED(hr))
        *pVector = {v[0], v[1], v[2], v[3]};
    return hr;
}

HRESULT ID3DXEffect::SetFloat(D3DXHANDLE hParameter, float f)
{
    if (!Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    // Any numeric parameter is accepted, so SetFloat on a vector or a matrix sets its first value.
    return WriteValues(this, device_, *data_, Target(*data_, hParameter, Numeric), &f, 1);
}

HRESULT ID3DXEffect::GetFloat(D3DXHANDLE hParameter, float* pf)
{
    if (!Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    return ReadValues(*data_, hParameter, pf, 1, Numeric);
}

HRESULT ID3DXEffect::SetInt(D3DXHANDLE hParameter, INT n)
{
    // Ints and bools are stored as floats, so an int beyond 2^24 may not come back unchanged.
    return SetFloat(hParameter, static_cast<float>(n));
}

HRESULT ID3DXEffect::GetInt(D3DXHANDLE hParameter, INT* pn)
{
    float f = 0;
    if (!pn)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = GetFloat(hParameter, &f);
    if (SUCCEEDED(hr))
        *pn = static_cast<INT>(f);
    return hr;
}

HRESULT ID3DXEffect::SetBool(D3DXHANDLE hParameter, BOOL b)
{
    return SetFloat(hParameter, b ? 1.0f : 0.0f);
}

HRESULT ID3DXEffect::GetBool(D3DXHANDLE hParameter, BOOL* pb)
{
    float f = 0;
    if (!pb)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = GetFloat(hParameter, &f);
    if (SUCCEEDED(hr))
        *pb = f != 0.0f ? TRUE : FALSE;
    return hr;
}

HRESULT ID3DXEffect::GetString(D3DXHANDLE hParameter, LPCSTR* ppString)
{
    if (!ppString || !Usable(Call::EffectSetValue))
        return D3DERR_INVALIDCALL;
    Param* p = Target(*data_, hParameter,
                      [](const Param& q) { return q.t.cls == D3DXPC_OBJECT && q.t.type == D3DXPT_STRING; });
    if (!p)
        return D3DERR_INVALIDCALL;
    *ppString = p->slot->text.c_str();
    return D3D_OK;
}

HRESULT ID3DXEffect::Begin(UINT* pPasses, DWORD Flags)
{
    if (!Usable(Call::EffectBegin))
        return D3DERR_INVALIDCALL;
    const bool has = data_->current >= 0;
    const UINT passes =
        has ? static_cast<UINT>(data_->techniques[static_cast<size_t>(data_->current)].passes.size()) : 0;
    // Begin needs a technique and may not be nested; it is logged with the pass count.
    const HRESULT hr = Bracket(Call::EffectBegin, has && !begun_,
                               begun_ ? "Begin inside Begin" : "Begin without a technique", passes);
    if (FAILED(hr))
        return hr;
    begun_ = true;
    passes_ = passes;
    // States saved by an earlier Begin and End are not carried over.
    data_->saved.clear();
    data_->save = (Flags & D3DXFX_DONOTSAVESTATE) == 0;
    if (pPasses)
        *pPasses = passes;
    return hr;
}

HRESULT ID3DXEffect::BeginPass(UINT Pass)
{
    if (!Usable(Call::EffectBeginPass))
        return D3DERR_INVALIDCALL;
    // The errors are checked in this order, so the first one that holds is reported.
    const char* error = !begun_           ? "BeginPass outside Begin"
                        : in_pass_        ? "BeginPass inside a pass"
                        : Pass >= passes_ ? "BeginPass past the technique's passes"
                                          : nullptr;
    // The pass binds the effect's textures: one released since is a use of
    // a released object.
    if (!error)
        for (const auto& p : data_->params)
            if (IsTexture(p) && p.slot && p.slot->texture && p.slot->texture->Released())
                error = "a released object was used (effect texture)";
    const HRESULT hr = Bracket(Call::EffectBeginPass, !error, error, Pass);
    if (SUCCEEDED(hr)) {
        in_pass_ = true;
        pass_ = Pass;
        // The pass's states reach the device before the painter hears of the pass.
        SetPassStates();
        if (auto* painter = device_->GetPainter())
            painter->Pass(this);
    }
    return hr;
}

namespace {

// Render and stage states have their own getters; any other kind is read as a sampler state.
DWORD DeviceState(const IDirect3DDevice9& device, const PassStateTarget& t)
{
    switch (t.kind) {
    case PassStateTarget::Kind::Render:
        return device.StateRender(static_cast<D3DRENDERSTATETYPE>(t.type));
    case PassStateTarget::Kind::Stage:
        return device.StateStage(t.index, static_cast<D3DTEXTURESTAGESTATETYPE>(t.type));
    default:
        return device.StateSampler(t.index, static_cast<D3DSAMPLERSTATETYPE>(t.type));
    }
}

void SetDeviceState(IDirect3DDevice9& device, const PassStateTarget& t)
{
    switch (t.kind) {
    case PassStateTarget::Kind::Render:
        device.SetRenderState(static_cast<D3DRENDERSTATETYPE>(t.type), t.value);
        break;
    case PassStateTarget::Kind::Stage:
        device.SetTextureStageState(t.index, static_cast<D3DTEXTURESTAGESTATETYPE>(t.type), t.value);
        break;
    default:
        device.SetSamplerState(t.index, static_cast<D3DSAMPLERSTATETYPE>(t.type), t.value);
    }
}

// The value is ignored: two entries are the same state when their kind, index and type agree.
bool SameState(const PassStateTarget& a, const PassStateTarget& b)
{
    return a.kind == b.kind && a.index == b.index && a.type == b.type;
}

} // namespace

// The pass's states through the device (so that its record holds them),
// each state's value before the first pass that set it kept for End.
void ID3DXEffect::SetPassStates()
{
    // A state's value is saved only the first time any pass sets it since Begin. When pass 0 and
    // then pass 1 both set ZEnable, End puts back the value from before pass 0.
    const auto& passes = data_->techniques[static_cast<size_t>(data_->current)].passes;
    for (const PassStateTarget& t : passes[pass_].applied) {
        auto& saved = data_->saved;
        if (data_->save && std::none_of(saved.begin(), saved.end(),
                                        [&](const PassStateTarget& s) { return SameState(s, t); })) {
            PassStateTarget before = t;
            before.value = DeviceState(*device_, t);
            saved.push_back(before);
        }
        SetDeviceState(*device_, t);
    }
}

bool ID3DXEffect::CurrentPass(UINT* technique, UINT* pass) const
{
    // Null after release, and also null outside a pass.
    if (!data_ || !in_pass_ || data_->current < 0)
        return false;
    *technique = static_cast<UINT>(data_->current);
    *pass = pass_;
    return true;
}

int ID3DXEffect::ParameterIndex(std::string_view name) const
{
    if (!data_)
        return -1;
    // Case-sensitive, and top-level parameters only.
    for (size_t i = 0; i < data_->params.size(); ++i)
        if (data_->params[i].owner == Owner::Effect && data_->params[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const std::vector<float>* ID3DXEffect::ParameterValues(int index) const
{
    if (!data_ || index < 0 || static_cast<size_t>(index) >= data_->params.size())
        return nullptr;
    const Param& p = data_->params[static_cast<size_t>(index)];
    // Gives null for objects and for parameters without a slot.
    return Numeric(p) && p.slot ? &p.slot->values : nullptr;
}

IDirect3DBaseTexture9* ID3DXEffect::ParameterTexture(int index) const
{
    if (!data_ || index < 0 || static_cast<size_t>(index) >= data_->params.size())
        return nullptr;
    const Param& p = data_->params[static_cast<size_t>(index)];
    return IsTexture(p) && p.slot ? p.slot->texture : nullptr;
}

BOOL ID3DXEffect::IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique)
{
    if (!Usable(Call::EffectSetValue))
        return FALSE;
    const Param* p = FindParam(*data_, hParameter);
    const int t = FindTechnique(*data_, hTechnique);
    // Only top-level parameters can count as used; annotations always give FALSE.
    if (!p || t < 0 || p->owner != Owner::Effect)
        return FALSE;
    const auto& technique = data_->techniques[static_cast<size_t>(t)].mentioned;
    auto mentioned = [&](const std::string& name) {
        // Function bodies count whether or not the technique compiles them, so a parameter named
        // only in an unused function is still reported as used.
        return data_->mentioned.contains(name) || technique.contains(name);
    };
    if (mentioned(p->name))
        return TRUE;
    // A texture is used through a sampler that names it.
    for (const Param& sampler : data_->params)
        if (sampler.owner == Owner::Effect && sampler.mentioned.contains(p->name) && mentioned(sampler.name))
            return TRUE;
    return FALSE;
}

void ID3DXEffect::PassTextures(std::span<const IDirect3DBaseTexture9*> textures) const
{
    size_t n = 0;
    // The top-level texture parameters fill the places in declaration order; any places left over
    // are set to null.
    for (const auto& p : data_->params)
        if (n < textures.size() && p.owner == d3d_standin::Owner::Effect && IsTexture(p))
            textures[n++] = p.slot ? p.slot->texture : nullptr;
    std::fill(textures.begin() + static_cast<std::ptrdiff_t>(n), textures.end(), nullptr);
}

HRESULT ID3DXEffect::CommitChanges()
{
    if (!Usable(Call::EffectCommitChanges))
        return D3DERR_INVALIDCALL;
    // Nothing is pushed to the device: the call only checks that a pass is under way and logs.
    return Bracket(Call::EffectCommitChanges, in_pass_, "CommitChanges outside a pass", 0);
}

HRESULT ID3DXEffect::EndPass()
{
    if (!Usable(Call::EffectEndPass))
        return D3DERR_INVALIDCALL;
    const HRESULT hr = Bracket(Call::EffectEndPass, in_pass_, "EndPass without BeginPass", 0);
    if (SUCCEEDED(hr)) {
        in_pass_ = false;
        // The painter is told that no pass is under way.
        if (auto* painter = device_->GetPainter())
            painter->Pass(nullptr);
    }
    return hr;
}

HRESULT ID3DXEffect::End()
{
    if (!Usable(Call::EffectEnd))
        return D3DERR_INVALIDCALL;
    // End is refused inside a pass and without Begin. The saved states are put back in the order
    // they were saved; with D3DXFX_DONOTSAVESTATE the list is empty.
    const HRESULT hr = Bracket(Call::EffectEnd, begun_ && !in_pass_,
                               in_pass_ ? "End inside a pass" : "End without Begin", 0);
    if (SUCCEEDED(hr)) {
        begun_ = false;
        for (const PassStateTarget& t : data_->saved)
            SetDeviceState(*device_, t);
        data_->saved.clear();
    }
    return hr;
}

HRESULT ID3DXEffect::OnLostDevice()
{
    if (!Usable(Call::EffectOnLostDevice))
        return D3DERR_INVALIDCALL;
    const HRESULT hr = Bracket(Call::EffectOnLostDevice, true, "", 0);
    if (FAILED(hr))
        return hr;
    // Every successful call is counted, but the default-pool count drops only on the first call
    // after creation or a reset.
    ++lost_calls_;
    if (!lost_) {
        lost_ = true;
        device_->DefaultPoolChange(-1);
    }
    return hr;
}

HRESULT ID3DXEffect::OnResetDevice()
{
    if (!Usable(Call::EffectOnResetDevice))
        return D3DERR_INVALIDCALL;
    const HRESULT hr = Bracket(Call::EffectOnResetDevice, true, "", 0);
    if (FAILED(hr))
        return hr;
    ++reset_calls_;
    // Gives back the default-pool count only if OnLostDevice took it, so unpaired resets change
    // nothing.
    if (lost_) {
        lost_ = false;
        device_->DefaultPoolChange(1);
    }
    return hr;
}

// --- Compilation -------------------------------------------------------------

namespace d3d_standin {
std::string CompileEffect(std::string_view source, EffectData* data);
}

namespace {

// Gives each top-level parameter its value slot: from the pool for `shared`
// ones (made there by the first effect that declares them), else its own.
// Nothing is added to the pool unless every shared parameter fits.
std::string LinkSlots(EffectData& d, ID3DXEffectPool* pool)
{
    // Fresh shared slots are held back until every shared parameter has been checked, so a
    // mismatch leaves the pool unchanged.
    std::vector<std::pair<Param*, std::shared_ptr<d3d_standin::Slot>>> fresh;
    for (auto& p : d.params) {
        if (pool && p.shared && p.owner == Owner::Effect) {
            auto& shared = pool->Data().shared;
            // A later effect's shared parameter must match the pool's in shape and element count.
            // It then takes the existing slot, with its current values, and its own initial value
            // is ignored.
            if (auto it = shared.find(p.name); it != shared.end()) {
                const Param& first = it->second.first;
                if (!(first.t == p.t) || first.elements != p.elements)
                    return "effect(" + std::to_string(p.line) + "): error: shared parameter '" + p.name +
                           "' differs from the one in the pool\n";
                p.slot = it->second.second;
                continue;
            }
        }
        auto slot = std::make_shared<d3d_standin::Slot>();
        // init never exceeds Values(), because ParseInitializer caps it, so the copy stays inside
        // the slot.
        slot->values.assign(p.Values(), 0.0f);
        std::copy(p.init.begin(), p.init.end(), slot->values.begin());
        slot->text = p.init_text;
        p.slot = slot;
        if (pool && p.shared && p.owner == Owner::Effect)
            fresh.emplace_back(&p, slot);
    }
    // Added only after the whole loop succeeds; names_ rules out two parameters of one name within
    // an effect.
    for (auto& [p, slot] : fresh)
        pool->Data().shared.emplace(p->name, std::make_pair(*p, slot));
    return {};
}

} // namespace

// Macros, include handler and flags are accepted and ignored.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO*,
                         ID3DXInclude*, DWORD, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors)
{
    // The outputs are cleared first, so they are null on every failure.
    if (ppEffect)
        *ppEffect = nullptr;
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    // Null data with a length of 0 is allowed; it compiles as empty text and fails with "the
    // effect is empty".
    if (!pDevice || !ppEffect || (!pSrcData && SrcDataLen))
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    // When Inject returns true, the call is logged with the hr it stored, and nothing is compiled.
    if (pDevice->Inject(Call::CreateEffect, &hr)) {
        pDevice->Standin().Log(Call::CreateEffect, hr);
        return hr;
    }
    auto data = std::make_unique<EffectData>();
    std::string errors =
        d3d_standin::CompileEffect({static_cast<const char*>(pSrcData), SrcDataLen}, data.get());
    // Slots are linked only after a successful compile, so a compile error never touches the pool.
    if (errors.empty())
        errors = LinkSlots(*data, pPool);
    ID3DXEffect* fx = nullptr;
    if (!errors.empty()) {
        hr = E_FAIL;
        if (ppCompilationErrors) {
            // The buffer includes the terminating NUL, so its size is the error text's length plus
            // one.
            auto* buffer = new ID3DXBuffer(errors.size() + 1);
            std::memcpy(buffer->GetBufferPointer(), errors.c_str(), errors.size() + 1);
            *ppCompilationErrors = buffer;
        }
    } else {
        fx = new ID3DXEffect(pDevice, pPool, std::move(data));
    }
    // The log records the effect (null on failure), the source length and the pool.
    auto& r = pDevice->Standin().Log(Call::CreateEffect, hr, fx);
    r.a = SrcDataLen;
    r.arg = pPool;
    *ppEffect = fx;
    return hr;
}

const d3d_standin::ShaderSource& ID3DXEffect::Shaders() const
{
    static const d3d_standin::ShaderSource kNone;
    // After release this gives an empty source.
    return data_ ? data_->shaders : kNone;
}

const std::string& ID3DXEffect::SourceName() const
{
    static const std::string kNone;
    return data_ ? data_->name : kNone;
}

void ID3DXEffect::SetSourceName(std::string name)
{
    if (data_)
        data_->name = std::move(name);
}

int ID3DXEffect::PassLine(UINT pass) const
{
    if (!data_ || data_->current < 0 || static_cast<size_t>(data_->current) >= data_->techniques.size())
        return 0;
    // Uses the current technique; without one, or for a pass past its end, the result is 0.
    const auto& passes = data_->techniques[static_cast<size_t>(data_->current)].passes;
    return pass < passes.size() ? passes[pass].line : 0;
}

bool ID3DXEffect::PassShaders(UINT pass, d3d_standin::ShaderEntry* vertexEntry,
                              d3d_standin::ShaderEntry* pixelEntry) const
{
    if (!data_ || data_->current < 0 || static_cast<size_t>(data_->current) >= data_->techniques.size())
        return false;
    const auto& passes = data_->techniques[static_cast<size_t>(data_->current)].passes;
    if (pass >= passes.size())
        return false;
    // Either output may be null; only the ones given are filled in.
    if (vertexEntry)
        *vertexEntry = passes[pass].vs_entry;
    if (pixelEntry)
        *pixelEntry = passes[pass].ps_entry;
    return true;
}
