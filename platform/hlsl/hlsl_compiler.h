// Turns the shaders of an effect pass into GLSL 330 that OpenGL can run.
//
// The effect compiler reads the effect once and hands over its shader part
// (effect_shaders.h): the text with its effect-framework parts blanked out,
// line numbers kept, each sampler declared as a plain sampler of its kind.
// That text (uniforms, structs, functions) is compiled from HLSL to SPIR-V
// with DX9 compatibility on, one stage per entry point, and SPIR-V is
// written out as GLSL 330.
//
// Conventions the GLSL follows, and what the caller must do:
// - Matrices: upload every matrix uniform as the effect holds it (the
//   D3DXMATRIX's 16 floats, row after row) with glUniformMatrix4fv(...,
//   GL_FALSE, ...): the shader reads it as HLSL's `mul(v, M)` does. An HLSL
//   matrix of R rows and C columns is a GLSL matRxC: upload its R x C values,
//   row after row, with glUniformMatrixRxCfv(..., GL_FALSE, ...).
// - Clip space: the vertex shader writes gl_Position with D3D's depth (0..w)
//   already turned into OpenGL's (-w..w); keep glDepthRange(0, 1) and do not
//   use glClipControl.
// - Half-pixel offset: D3D9's pixel centres lie on whole pixel coordinates,
//   OpenGL's half a pixel further. The vertex shader adds kHalfPixelUniform *
//   w to gl_Position.xy; the caller sets that vec2 to (1 / viewport width,
//   -1 / viewport height), moving the geometry half a pixel right and down,
//   to cover the pixels D3D9 covers ((0, 0) draws as OpenGL would).
// - Screen rows: clip-space y points up, as in D3D; the caller maps the
//   viewport and reads the picture back with row 0 at the top. A caller
//   that keeps row 0 at the bottom of its framebuffer sets kMirrorUniform to
//   1: y is then mirrored after the half-pixel offset (0, unset, leaves it).
// - Vertex inputs: VertexInput.location of each semantic. A COLOR input is a
//   D3DCOLOR (bytes B, G, R, A): bind it with glVertexAttribPointer(location,
//   GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ...); the shader does no swizzle.
// - Stage links: the vertex outputs and pixel inputs are named by semantic,
//   kVaryingPrefix + "COLOR0", "TEXCOORD0", ..., so a stage compiled here links
//   with another stage that uses the same names (e.g. fixed-function GLSL).
// - Pixel output: `: COLOR` / COLOR0 is fragment output location 0.
// - Samplers: set each Sampler.glslName to its unit with glUniform1i, bind the
//   texture of Sampler.textureParameter there with the sampler's states.
// A uniform or sampler the GL linker drops has location -1; setting it is a
// no-op in OpenGL.
#pragma once

#include "effect_shaders.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hlsl {

inline constexpr const char* kHalfPixelUniform = "pd_halfPixel";
inline constexpr const char* kMirrorUniform = "pd_mirrorY";
inline constexpr const char* kVaryingPrefix = "pd_v_";

// Uint: a bool or unsigned parameter the GLSL holds as uint (set with
// glUniform*uiv).
enum class ScalarType : uint8_t { Float, Int, Bool, Uint };

// A numeric effect parameter the shaders can read. Its value is the effect's
// (SetMatrix, SetVector, SetFloat, ..., or its initial value).
struct Uniform {
    std::string effectName; // the effect parameter, e.g. "g_mWorldViewProjection"
    std::string glslName;   // for glGetUniformLocation: the same name
    ScalarType type = ScalarType::Float;
    int rows = 1, cols = 1; // HLSL's: float4x4 4 x 4, float4 1 x 4, float 1 x 1
    int elements = 0;       // array length; 0 when not an array
};

using Filter = d3d_standin::ShaderFilter;
using Address = d3d_standin::ShaderAddress;
using SamplerKind = d3d_standin::ShaderSamplerKind;

// A sampler the pixel or vertex shader reads, with its sampler_state.
struct Sampler : d3d_standin::ShaderSampler {
    std::string glslName; // the sampler uniform in the GLSL
    int unit = 0;         // 0, 1, ... in the order the effect declares them
};

// A vertex attribute the vertex shader reads.
struct VertexInput {
    std::string semantic; // upper case, without its index: "POSITION", "COLOR", "TEXCOORD", "NORMAL"
    int index = 0;        // COLOR1: 1; no digits: 0
    std::string glslName;
    int location = 0;   // layout(location) in the GLSL
    int components = 4; // of the shader's input type: float2 2, float4 4
};

struct Program {
    bool ok = false;
    // When !ok, the reason: the stage and its function (when the failure is
    // one stage's) and the compiler's message; the error: "effect 'NAME'
    // line N: " (the line when known) and the reason.
    std::string error, reason;
    int errorLine = 0; // the effect's line the failure is at; 0 when not known
    std::string vertexGlsl, fragmentGlsl;
    std::vector<Uniform> uniforms; // those either stage declares, in declaration order
    std::vector<Sampler> samplers; // those either stage uses, by unit
    std::vector<VertexInput> inputs;
};

// Compiles one pass of an effect whose shader part the effect compiler gave.
// effectName names the effect in errors; an entry without a function leaves
// that stage out (its GLSL empty). A failure in a function is blamed on the
// stage whose entry holds it. Programs are cached by name, text and
// entries: a second call with the same arguments returns the same Program
// without compiling. Never throws; thread-safe.
std::shared_ptr<const Program> CompilePass(std::string_view effectName,
                                           const d3d_standin::ShaderSource& source,
                                           const d3d_standin::ShaderEntry& vertex,
                                           const d3d_standin::ShaderEntry& pixel);
// The same for an effect's text, read by the effect compiler here (for
// callers without an effect object): each function is compiled as the first
// pass that compiles it for its stage does, bare when none does.
std::shared_ptr<const Program> CompilePass(std::string_view effectName, std::string_view effectText,
                                           std::string_view vertexFunction, std::string_view pixelFunction);

// The number of programs compiled so far in this run (cache misses).
size_t CompiledPrograms();

} // namespace hlsl
