// Reads arbitrary bytes as a screen layout, with a font and a text table in
// place, then moves the mouse over it, walks its menu and clicks. A screen
// never holds more than 16384 quads, and every index stays inside its
// vertices.
#include "PFont.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PRenderObject.h"
#include "PTextTable.h"

#include <cstdlib>
#include <unordered_map>

namespace {

class Texts : public TextTable {
  public:
    const std::string& GetText(const std::string& key) override
    {
        if (table_.size() > 1000)
            table_.clear();
        return table_[key];
    }

  private:
    std::unordered_map<std::string, std::string> table_;
};

void CheckMesh(CPRenderObject* mesh)
{
    const size_t vertices = mesh->GetVertexList().size();
    if (vertices > 16384 * 4 || mesh->GetIndexList().size() != vertices / 4 * 6)
        std::abort();
    for (uint16_t i : mesh->GetIndexList())
        if (i >= vertices)
            std::abort();
}

// The text table and a font manager with the font "small", in the state.
void Provide(ProcessState& state, TextTable& texts)
{
    LauncherContext& context = state.Context();
    context.texts = &texts;
    auto font = std::make_unique<CPFont>(context.objects);
    for (size_t c = 0; c < 256; ++c) {
        font->glyphWidths[c] = 10.0f;
        font->glyphRects[c] = {0.0f, 0.0f, 0.0625f, 0.0625f};
    }
    font->lineHeight = 16.0f;
    state
        .Provide(StatePart::kFonts, std::make_unique<CPFontManager>(context, context),
                 &LauncherContext::fonts)
        ->RegisterFont("small", std::move(font));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input runs in a process state of its own, taken down after it.
    Texts texts;
    ProcessState state;
    Provide(state, texts);
    // A damaged layout names the line its reader stopped at, inside the text.
    CPInterface screen(state.Context(), state.Context(), state.Context());
    const TextStop stop = screen.LoadText("fuzz", 0, reinterpret_cast<const char*>(data), size);
    if (!stop.whole && (stop.why.empty() || stop.line < 0 || static_cast<size_t>(stop.line) > size + 1))
        std::abort();
    CheckMesh(screen.renderObject);
    screen.SilentActivate(450);
    for (float p : {0.0f, 100.5f, 412.0f, 700.0f}) {
        InterfaceMouseMove(state.Context(), state.Context(), p, p * 0.75f);
        screen.MouseButton(0, true, p, p * 0.75f);
        screen.MouseButton(0, false, p, p * 0.75f);
    }
    screen.MenuRight();
    screen.MenuLeft();
    CheckMesh(screen.renderObject);
    for (const auto& [name, text] : screen.textTable)
        if (auto* object = text.textObject.GetAs<CPGameObject>())
            CheckMesh(static_cast<CPRenderObject*>(object->GetRenderObject()));
    return 0;
}
