// The compile's own steps, below CompilePass: what the HLSL compiler is
// handed, and the compile without the cache.
#pragma once

#include "hlsl_compiler.h"

#include <string>
#include <vector>

namespace hlsl {

enum class Stage : uint8_t { Vertex, Pixel };

// Compiles the function `entry` of `text` (an effect's shader text, as the
// effect compiler gives it) for one stage to SPIR-V, DX9 compatibility on,
// each input and output decorated with its HLSL semantic. On failure,
// false with the compiler's messages in *log. Serialised internally.
bool HlslToSpirv(const std::string& effectName, const std::string& text, const std::string& entry,
                 Stage stage, std::vector<uint32_t>* spirv, std::string* log);

// CompilePass without the cache (for the fuzz target, whose inputs never
// repeat).
std::shared_ptr<Program> CompileUncached(std::string_view effectName, const d3d_standin::ShaderSource& source,
                                         const d3d_standin::ShaderEntry& vertex,
                                         const d3d_standin::ShaderEntry& pixel);

} // namespace hlsl
