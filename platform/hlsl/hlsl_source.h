// The shader part of an effect's text: what the HLSL compiler is handed.
#pragma once

#include "hlsl_compiler.h"

#include <string>
#include <string_view>
#include <vector>

namespace hlsl {

struct ShaderSource {
    bool ok = false;
    std::string error; // "(<line>): <what>" when !ok
    // The effect text with its effect-framework parts blanked out, each
    // newline kept so that a line of it is the same line of the effect.
    std::string text;
    // Every sampler the effect declares, in order, with its sampler_state;
    // unit and glslName are not set yet.
    std::vector<Sampler> samplers;
};

// Effect texts larger than this are refused; real ones are a few kilobytes.
inline constexpr size_t kMaxEffectText = size_t{1} << 20;
// Brackets nested deeper than this are refused before the compiler sees them.
inline constexpr int kMaxNesting = 64;

// Never throws; reads only within `effect`.
ShaderSource ExtractShaderSource(std::string_view effect);

} // namespace hlsl

namespace hlsl {

enum class Stage : uint8_t { Vertex, Pixel };

// Compiles the function `entry` of `text` (shader source, as
// ExtractShaderSource gives it) for one stage to SPIR-V, DX9 compatibility
// on, each input and output decorated with its HLSL semantic. On failure,
// false with the compiler's messages in *log. Serialised internally.
bool HlslToSpirv(const std::string& effectName, const std::string& text, const std::string& entry,
                 Stage stage, std::vector<uint32_t>* spirv, std::string* log);

// CompilePass without the cache (for the fuzz target, whose inputs never
// repeat).
std::shared_ptr<Program> CompileUncached(std::string_view effectName, std::string_view effectText,
                                         std::string_view vertexEntry, std::string_view pixelEntry);

} // namespace hlsl
