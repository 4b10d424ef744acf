// Effect text from arbitrary bytes through the effect compiler's reading and
// the shader compiler: the functions Vs and Ps are compiled as the effect's
// passes compile them. Either the program comes with GLSL of both stages, or
// it is refused with an error naming the effect and nothing else.
#include "hlsl_source.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const d3d_standin::ShaderSource source = d3d_standin::ShaderSourceOf(text);
    // Every line stays where it was, so the compiler's line numbers are the
    // effect's; functions that bind compile arguments come after them.
    if (source.error.empty() && source.lines != std::count(text.begin(), text.end(), '\n') + 1)
        std::abort();
    // As the first pass that compiles it does, or bare.
    const auto entry = [&](const std::string& function, std::string_view prefix) {
        for (const d3d_standin::ShaderEntry& e : source.entries)
            if (e.function == function && e.target.starts_with(prefix))
                return e;
        return d3d_standin::ShaderEntry{function, "", function, 0};
    };
    const auto p = hlsl::CompileUncached("fuzz.fx", source, entry("Vs", "vs_"), entry("Ps", "ps_"));
    if (p->ok != p->error.empty())
        std::abort();
    if (p->ok && (p->vertexGlsl.empty() || p->fragmentGlsl.empty()))
        std::abort();
    if (!p->ok &&
        (p->error.rfind("effect 'fuzz.fx'", 0) != 0 || !p->vertexGlsl.empty() || !p->uniforms.empty()))
        std::abort();
    if (!source.error.empty() && p->ok)
        std::abort();
    return 0;
}
