// Reads arbitrary bytes as a font file and lays a text out in it. A font that
// reads has a positive atlas and line height; a refused one leaves the
// description as it was.
#include "PFont.h"
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PRenderObject.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FontFileDesc desc;
    desc.texture = "unchanged";
    if (!ParseFontFile(reinterpret_cast<const char*>(data), size, desc)) {
        if (desc.texture != "unchanged")
            std::abort();
        return 0;
    }
    if (!(desc.atlasWidth > 0) || !(desc.atlasHeight > 0) || !(desc.lineHeight > 0) || desc.texture.empty())
        std::abort();

    LauncherContext context;
    CPFontManager fonts(context, context);
    auto font = std::make_unique<CPFont>(context.objects);
    font->glyphRects = desc.glyphRects;
    font->glyphWidths = desc.glyphWidths;
    font->lineHeight = desc.lineHeight;
    fonts.RegisterFont("fuzz", std::move(font));
    CPGameObject text(ProcessContext().objects, "text");
    text.SetRenderObject(std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &text),
                         kRenderMesh);
    const std::string sample(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
    fonts.BuildText(CPObjectRef(&text), 0, 0, "fuzz", sample);
    auto* mesh = static_cast<CPRenderObject*>(text.GetRenderObject());
    if (mesh->GetVertexList().size() > sample.size() * 4)
        std::abort();
    return 0;
}
