// Effect text from arbitrary bytes through the shader compiler: the effect's
// own parts are separated and the functions Vs and Ps compiled. Either the
// program comes with GLSL of both stages, or it is refused with an error
// naming the effect and nothing else.
#include "hlsl_source.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hlsl::ShaderSource source = hlsl::ExtractShaderSource(text);
    if (source.ok != source.error.empty())
        std::abort();
    // Every line stays where it was, so the compiler's line numbers are the effect's.
    if (source.ok && std::count(source.text.begin(), source.text.end(), '\n') !=
                         std::count(text.begin(), text.end(), '\n'))
        std::abort();
    const auto p = hlsl::CompileUncached("fuzz.fx", text, "Vs", "Ps");
    if (p->ok != p->error.empty())
        std::abort();
    if (p->ok && (p->vertexGlsl.empty() || p->fragmentGlsl.empty()))
        std::abort();
    if (!p->ok &&
        (p->error.rfind("effect 'fuzz.fx'", 0) != 0 || !p->vertexGlsl.empty() || !p->uniforms.empty()))
        std::abort();
    if (!source.ok && p->ok)
        std::abort();
    return 0;
}
