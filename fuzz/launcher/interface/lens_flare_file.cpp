// Reads arbitrary bytes as a lens-flare file and runs frames of it with the
// source at a few places, visible and not. The alpha stays in 0..255 and the
// quads within 16384.
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "PProcessState.h"
#include "PRenderObject.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input runs in a process state of its own, taken down after it.
    ProcessState state;
    CPLensFlare flare(state.Context(), state.Context(), state.Context());
    uint32_t now = 0;
    flare.SetClock([&now] { return now; });
    // The damaged line the reader names lies inside the text.
    const TextStop stop = flare.LoadText("fuzz", 198, reinterpret_cast<const char*>(data), size);
    if (!stop.whole && (stop.why.empty() || stop.line <= 0 || static_cast<size_t>(stop.line) > size + 1))
        std::abort();
    const int32_t places[][2] = {{100, 100}, {-2147483647 - 1, 2147483647}, {320, 240}};
    for (const auto& p : places) {
        for (bool visible : {true, false}) {
            flare.SetSourcePosition(p[0], p[1]);
            flare.SetSourceVisible(visible);
            flare.Update();
            now += 3000;
            if (!(flare.alpha >= 0.0f && flare.alpha <= 255.0f))
                std::abort();
        }
    }
    const size_t vertices = flare.renderObject->GetVertexList().size();
    if (vertices > 16384 * 4 || flare.renderObject->GetIndexList().size() != vertices / 4 * 6)
        std::abort();
    return 0;
}
