// The pass states an effect's text sets, by the names and values its text
// writes, as the device's states.
#include "effect_states.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <utility>

namespace d3d_standin {
namespace {

using Names = std::initializer_list<std::pair<const char*, DWORD>>;

// The value of a pass state as written: a number (a float's bits for a
// state that takes a float), true or false, or the name of one of the values
// the state takes.
bool StateValue(const PassState& state, const Names& names, bool isFloat, DWORD* out)
{
    // "true" and "false" are accepted for every state, as 1 and 0, before the number and name
    // checks.
    const std::string& v = state.value;
    if (v == "true" || v == "false") {
        *out = v == "true";
        return true;
    }
    // Text starting with a digit, '-' or '.' is read as a number; any other text goes to the name
    // table.
    if (!v.empty() && ((v[0] >= '0' && v[0] <= '9') || v[0] == '-' || v[0] == '.')) {
        char* end = nullptr;
        // A float state stores the float's bit pattern in the DWORD: fogstart = 0.5 stores the
        // bits of 0.5f, not 0.
        if (isFloat) {
            const float f = std::strtof(v.c_str(), &end);
            std::memcpy(out, &f, sizeof f);
        } else {
            *out = static_cast<DWORD>(std::strtoul(v.c_str(), &end, 0));
        }
        // The whole text must be consumed, and only a float state may end in a single 'f': "1.0f"
        // passes for fogstart but "8f" fails for alpharef. strtoul's base 0 reads "0x10" as 16 and
        // "010" as 8.
        return end && (*end == 0 || (isFloat && *end == 'f' && end[1] == 0));
    }
    // Exact, case-sensitive match; kNone holds no names, so a state using it refuses every word
    // but true and false.
    for (const auto& [name, value] : names)
        if (v == name) {
            *out = value;
            return true;
        }
    return false;
}

// Each table pairs the lower-case words a state accepts with the number stored for them.
const Names kNone = {};
const Names kBlend = {{"zero", 1},      {"one", 2},           {"srccolor", 3},    {"invsrccolor", 4},
                      {"srcalpha", 5},  {"invsrcalpha", 6},   {"destalpha", 7},   {"invdestalpha", 8},
                      {"destcolor", 9}, {"invdestcolor", 10}, {"srcalphasat", 11}};
const Names kCompare = {{"never", 1},   {"less", 2},     {"equal", 3},        {"lessequal", 4},
                        {"greater", 5}, {"notequal", 6}, {"greaterequal", 7}, {"always", 8}};
const Names kCull = {{"none", 1}, {"cw", 2}, {"ccw", 3}};
const Names kBlendOp = {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
const Names kFog = {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}};
const Names kShade = {{"flat", 1}, {"gouraud", 2}, {"phong", 3}};
const Names kFill = {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
const Names kOp = {{"disable", 1},
                   {"selectarg1", 2},
                   {"selectarg2", 3},
                   {"modulate", 4},
                   {"modulate2x", 5},
                   {"modulate4x", 6},
                   {"add", 7},
                   {"addsigned", 8},
                   {"addsigned2x", 9},
                   {"subtract", 10},
                   {"addsmooth", 11},
                   {"blenddiffusealpha", 12},
                   {"blendtexturealpha", 13},
                   {"blendfactoralpha", 14},
                   {"blendcurrentalpha", 16},
                   {"dotproduct3", 24}};
const Names kArg = {{"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}};
const Names kAddress = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
const Names kFilter = {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}};

// One pass state: the lower-case name the text writes, the group of device state it sets, its type
// constant, the words it takes, and whether its value is a float.
struct Entry {
    const char* name;
    PassStateTarget::Kind kind;
    DWORD type;
    const Names* values;
    bool isFloat = false;
};

using K = PassStateTarget::Kind;
// Matched by exact name; each name appears once, so the first match is the only one.
const Entry kStates[] = {
    {"zenable", K::Render, D3DRS_ZENABLE, &kNone},
    {"fillmode", K::Render, D3DRS_FILLMODE, &kFill},
    {"shademode", K::Render, D3DRS_SHADEMODE, &kShade},
    {"zwriteenable", K::Render, D3DRS_ZWRITEENABLE, &kNone},
    {"alphatestenable", K::Render, D3DRS_ALPHATESTENABLE, &kNone},
    {"srcblend", K::Render, D3DRS_SRCBLEND, &kBlend},
    {"destblend", K::Render, D3DRS_DESTBLEND, &kBlend},
    {"cullmode", K::Render, D3DRS_CULLMODE, &kCull},
    {"zfunc", K::Render, D3DRS_ZFUNC, &kCompare},
    {"alpharef", K::Render, D3DRS_ALPHAREF, &kNone},
    {"alphafunc", K::Render, D3DRS_ALPHAFUNC, &kCompare},
    {"alphablendenable", K::Render, D3DRS_ALPHABLENDENABLE, &kNone},
    {"fogenable", K::Render, D3DRS_FOGENABLE, &kNone},
    {"specularenable", K::Render, D3DRS_SPECULARENABLE, &kNone},
    {"fogcolor", K::Render, D3DRS_FOGCOLOR, &kNone},
    {"fogtablemode", K::Render, D3DRS_FOGTABLEMODE, &kFog},
    {"fogstart", K::Render, D3DRS_FOGSTART, &kNone, true},
    {"fogend", K::Render, D3DRS_FOGEND, &kNone, true},
    {"fogdensity", K::Render, D3DRS_FOGDENSITY, &kNone, true},
    {"texturefactor", K::Render, D3DRS_TEXTUREFACTOR, &kNone},
    {"lighting", K::Render, D3DRS_LIGHTING, &kNone},
    {"ambient", K::Render, D3DRS_AMBIENT, &kNone},
    {"fogvertexmode", K::Render, D3DRS_FOGVERTEXMODE, &kFog},
    {"colorvertex", K::Render, D3DRS_COLORVERTEX, &kNone},
    {"colorwriteenable", K::Render, D3DRS_COLORWRITEENABLE, &kNone},
    {"blendop", K::Render, D3DRS_BLENDOP, &kBlendOp},
    {"colorop", K::Stage, D3DTSS_COLOROP, &kOp},
    {"colorarg1", K::Stage, D3DTSS_COLORARG1, &kArg},
    {"colorarg2", K::Stage, D3DTSS_COLORARG2, &kArg},
    {"alphaop", K::Stage, D3DTSS_ALPHAOP, &kOp},
    {"alphaarg1", K::Stage, D3DTSS_ALPHAARG1, &kArg},
    {"alphaarg2", K::Stage, D3DTSS_ALPHAARG2, &kArg},
    {"texcoordindex", K::Stage, D3DTSS_TEXCOORDINDEX, &kNone},
    {"addressu", K::Sampler, D3DSAMP_ADDRESSU, &kAddress},
    {"addressv", K::Sampler, D3DSAMP_ADDRESSV, &kAddress},
    {"addressw", K::Sampler, D3DSAMP_ADDRESSW, &kAddress},
    {"bordercolor", K::Sampler, D3DSAMP_BORDERCOLOR, &kNone},
    {"magfilter", K::Sampler, D3DSAMP_MAGFILTER, &kFilter},
    {"minfilter", K::Sampler, D3DSAMP_MINFILTER, &kFilter},
    {"mipfilter", K::Sampler, D3DSAMP_MIPFILTER, &kFilter},
    {"mipmaplodbias", K::Sampler, D3DSAMP_MIPMAPLODBIAS, &kNone, true},
    {"maxmiplevel", K::Sampler, D3DSAMP_MAXMIPLEVEL, &kNone},
    {"maxanisotropy", K::Sampler, D3DSAMP_MAXANISOTROPY, &kNone},
};

// Guards named, which NameUnknownPassState appends to and UnknownPassStates copies, from any
// thread.
std::mutex named_mutex;
std::vector<std::string> named;

} // namespace

// Finds the entry by name, checks the index against its group, then parses the value into a local;
// *target is written only on success, so a false return leaves it unchanged.
bool ResolvePassState(const PassState& state, PassStateTarget* target)
{
    for (const Entry& e : kStates) {
        if (state.name != e.name)
            continue;
        // Stages and samplers by their index; render states take none.
        const DWORD units = e.kind == K::Stage ? 8 : e.kind == K::Sampler ? 16 : 1;
        // Stages take 0 to 7, samplers 0 to 15, render states only 0: colorop[8] and zenable[1]
        // are both refused.
        if (state.index >= units)
            return false;
        PassStateTarget t{e.kind, state.index, e.type, 0};
        if (!StateValue(state, *e.values, e.isFloat, &t.value))
            return false;
        *target = t;
        return true;
    }
    return false;
}

void NameUnknownPassState(const PassState& state)
{
    // Builds the text that is shown, e.g. "colorop[1] = modulate"; index 0 is left out, giving
    // "zenable = true".
    std::string what = state.name;
    if (state.index)
        what += "[" + std::to_string(state.index) + "]";
    what += " = " + state.value;
    std::lock_guard<std::mutex> lock(named_mutex);
    // A text already named returns without printing, so only the line of the first state with that
    // text is reported.
    for (const std::string& n : named)
        if (n == what)
            return;
    named.push_back(what);
    std::fprintf(stderr, "effect(%d): the pass state '%s' is not carried out\n", state.line, what.c_str());
}

std::vector<std::string> UnknownPassStates()
{
    std::lock_guard<std::mutex> lock(named_mutex);
    // Returns a copy taken under the lock, so the caller may read it while other threads keep
    // appending.
    return named;
}

} // namespace d3d_standin
