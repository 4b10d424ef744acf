// A vertex effect from a text line "name,param,param..." followed by raw frame
// times (4 bytes each): made, applied frame after frame and handed on to its
// clone now and then. It must finish, and the atlas frame and scroll offsets
// must stay in range.
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PStageModifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const size_t end = std::find(text, text + size, '\n') - text;
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == ',')
            fields.emplace_back();
        else
            fields.back() += text[i];
    }
    const std::string name = fields.front();
    fields.erase(fields.begin());
    CrtRandom random;
    std::unique_ptr<CPStageModifier> effect = CreateVertexEffect(name, fields, random);
    if (!effect)
        return 0;

    MeshVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].diffuse = 0xFF000000u * static_cast<uint32_t>(i & 1);
        vertices[i].u0 = static_cast<float>(i);
    }
    size_t at = end < size ? end + 1 : size;
    for (int step = 0; step < 256 && at + 4 <= size; ++step, at += 4) {
        std::memcpy(&ProcessContext().clocks.frameTime, data + at, 4);
        effect->Apply(vertices, vertices, 4, ProcessContext().clocks.frameTime);
        if (auto* atlas = dynamic_cast<CPAtlasAnimation*>(effect.get()))
            if (atlas->frame < 0 || atlas->frame >= atlas->frameCount)
                std::abort();
        if (auto* scroll = dynamic_cast<CPTextureScroll*>(effect.get()))
            if (!(scroll->offsetU >= 0.0f && scroll->offsetU <= 1.0f && scroll->offsetV >= 0.0f &&
                  scroll->offsetV <= 1.0f))
                std::abort();
        if (data[at] & 1)
            effect = effect->Clone();
        if (data[at] & 2)
            effect->Reset();
    }
    ProcessContext().clocks.frameTime = 0.0f;
    return 0;
}
