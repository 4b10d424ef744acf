#pragma once
// The shader part of an effect as the effect compiler reads it, for a shader
// compiler to take as it is: the effect's text with its effect-framework
// parts blanked out, the samplers with their sampler_state, the functions
// with the lines they span, and each shader a pass compiles. The effect's
// text is read once, by the effect compiler; nothing here reads it again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace d3d_standin {

enum class ShaderFilter : uint8_t { None, Point, Linear, Anisotropic };
enum class ShaderAddress : uint8_t { Wrap, Mirror, Clamp, Border, MirrorOnce };
enum class ShaderSamplerKind : uint8_t { Tex2D, Tex3D, Cube };

// A sampler the effect declares, with its sampler_state. States it does not
// give keep Direct3D 9's defaults.
struct ShaderSampler {
    std::string effectName;       // the sampler variable, e.g. "s0"
    std::string textureParameter; // `Texture = <tex0>`: "tex0"; empty when not given
    ShaderSamplerKind kind = ShaderSamplerKind::Tex2D;
    ShaderFilter minFilter = ShaderFilter::Point, magFilter = ShaderFilter::Point,
                 mipFilter = ShaderFilter::None;
    ShaderAddress addressU = ShaderAddress::Wrap, addressV = ShaderAddress::Wrap,
                  addressW = ShaderAddress::Wrap;
    uint32_t borderColor = 0; // D3DCOLOR
    int maxAnisotropy = 1;
    // Which of the states the sampler_state names; the others are the
    // device's sampler states of the unit (as a pass sets them).
    bool addressUGiven = false, addressVGiven = false, borderColorGiven = false;
    bool minFilterGiven = false, magFilterGiven = false, mipFilterGiven = false, maxAnisotropyGiven = false;
};

// A function of the effect and the lines its declaration spans.
struct ShaderFunction {
    std::string name;
    int firstLine = 0, lastLine = 0;
};

// A shader a pass compiles: `PixelShader = compile ps_2_0 Ps(1.0);`.
struct ShaderEntry {
    std::string function; // "Ps" as written; empty for a fixed-function stage
    std::string target;   // "ps_2_0", lower case; empty when not known
    // The function the compiler is to start at: `function` itself, or, when
    // the compile passes arguments, a function added to the text that calls
    // it with them bound to its uniform parameters.
    std::string start;
    int line = 0; // of the compile
};

struct ShaderSource {
    // "(<line>): <what>" when the shader part cannot be handed to a
    // compiler (the effect itself may still be good).
    std::string error;
    // Line for line the effect's text; the functions that bind compile
    // arguments follow its last line.
    std::string text;
    int lines = 0; // of the effect's own text
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderFunction> functions;
    // Every shader the passes compile, in order.
    std::vector<ShaderEntry> entries;
};

// The shader part of an effect's text, for a caller that has no effect
// object (a fuzz target, a test); error set when the effect compiler refuses
// the text.
ShaderSource ShaderSourceOf(std::string_view effectText);

} // namespace d3d_standin
