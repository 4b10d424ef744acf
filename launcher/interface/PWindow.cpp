/*
 * A window is one quad on its screen's mesh. Load builds it from a layout line and Setup from
 * explicit values, both through BuildQuad, whose corner order HitTest relies on. The mouse
 * handlers forward events as commands through the owner screen's dispatcher and always answer
 * false.
 */
#include "PWindow.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PInterface.h"
#include "PInterfaceCommon.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <cstdio>

CPWindow::CPWindow(ObjectRecords& records, CPInterface* screen) : CPObject(records), owner(screen) {}

CPWindow::~CPWindow() = default;

void CPWindow::SetEnabled(bool flag)
{
    enabled = flag;
}

void CPWindow::SetVisible(bool flag)
{
    visible = flag;
}

bool CPWindow::HitTest(float x, float y) const
{
    // Corner 1 holds the right edge and corner 2 the bottom, as BuildQuad lays them out; a quad of
    // negative size hits nothing.
    return position.x + vertices[0].x <= x && x <= position.x + vertices[1].x &&
           position.y + vertices[0].y <= y && y <= position.y + vertices[2].y;
}

void CPWindow::BuildQuad(float width, float height, float u, float v, float du, float dv)
{
    const float xs[4] = {0.0f, width, width, 0.0f};
    const float ys[4] = {0.0f, 0.0f, height, height};
    const float us[4] = {u, u + du, u + du, u};
    const float vs[4] = {v, v, v + dv, v + dv};
    for (int i = 0; i < 4; ++i) {
        MeshVertex& vertex = vertices[i];
        vertex.x = xs[i];
        vertex.y = ys[i];
        vertex.z = 0.0f;
        vertex.u0 = us[i];
        vertex.v0 = vs[i];
    }
    // Two triangles, 0-1-2 and 0-2-3, cover the quad; the indices refer to the window's own four
    // vertices.
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        indices[i] = kQuad[i];
}

void CPWindow::Setup(const WindowDesc& desc)
{
    name = desc.name;
    // Half a pixel is taken off, as Load does, so windows of both kinds line up.
    position = {desc.x - 0.5f, desc.y - 0.5f};
    SetVisible(true);
    // Texture coordinates are texel values divided by the atlas size: left 256 on a 1024 atlas
    // gives u 0.25.
    BuildQuad(desc.width, desc.height, desc.left / desc.atlasWidth, desc.top / desc.atlasHeight,
              desc.texWidth / desc.atlasWidth, desc.texHeight / desc.atlasHeight);
}

WindowLineRead CPWindow::Load(CPTextFile& file, float atlasWidth, float atlasHeight,
                              const EngineSettings& settings)
{
    std::string line;
    WindowLineRead read;
    if (!file.GetLine(line))
        read.kind = WindowLineRead::kMissing;
    read.line = file.GetLineNumber();
    CPTokenizer words(line, " ", true);
    std::string fieldText;
    words.NextToken(name);
    words.NextToken(fieldText);
    const std::vector<std::string> fields = SplitFields(fieldText, ",", true);
    auto number = [&](size_t i) { return ParseFloat(FieldAt(fields, i)); };
    if (read.kind == WindowLineRead::kWhole &&
        (fields.size() < 8 || !std::all_of(fields.begin(), fields.begin() + 8, IsFiniteNumber)))
        read.kind = WindowLineRead::kDamaged;

    position = {number(0) - 0.5f, number(1) - 0.5f};
    float width = number(2);
    float height = number(3);
    const float u = number(4) / atlasWidth;
    const float v = number(5) / atlasHeight;
    const float du = number(6) / atlasWidth;
    const float dv = number(7) / atlasHeight;

    if (fields.size() > 8)
        SetVisible(fields[8] != "false");
    if (fields.size() > 9) {
        if (fields[9] == "stretch") {
            // Stretch scales the size by the real screen over 1024 x 768: a width of 512 on a
            // 1280-wide screen becomes 640.
            width = static_cast<float>(settings.ScreenWidth) * width * 0.0009765625f;
            height = static_cast<float>(settings.ScreenHeight) * height * 0.0013020834f;
        } else {
            // Any other mode is taken as an anchor word; it moves the position set above.
            ApplyWindowAnchor(settings, position.x, position.y, fields[9]);
        }
    }
    BuildQuad(width, height, u, v, du, dv);
    return read;
}

CPCommandDispatcher* CPWindow::Commands() const
{
    return owner ? owner->Core().commands : nullptr;
}

bool CPWindow::OnMouseOver(float, float)
{
    SendToInterfaceCategory(Commands(), "mouse_window_over", name);
    return false;
}

bool CPWindow::OnMouseOut(float, float)
{
    SendToInterfaceCategory(Commands(), "mouse_window_out", name);
    return false;
}

bool CPWindow::OnMouseDown(int, float, float)
{
    return false;
}

bool CPWindow::OnMouseUp(int, float x, float y)
{
    // Only a release inside the quad is reported, and only for a window that has a screen to name
    // the receiver.
    if (HitTest(x, y) && owner) {
        char buffer[128];
        // The parameters read "name,x,y" with two decimals, for example "play,100.00,200.50".
        std::snprintf(buffer, sizeof buffer, ",%.2f,%.2f", static_cast<double>(x), static_cast<double>(y));
        SendToObject(Commands(), owner->GetScriptObject(), "window", name + buffer);
    }
    return false;
}

void ApplyWindowAnchor(const EngineSettings& settings, float& x, float& y, const std::string& word)
{
    const float w = static_cast<float>(settings.ScreenWidth);
    const float h = static_cast<float>(settings.ScreenHeight);
    auto centreX = [&] { x = x - 512.0f + w * 0.5f; };
    auto centreY = [&] { y = y - 384.0f + h * 0.5f; };
    auto right = [&] { x = x - 1024.0f + w; };
    auto bottom = [&] { y = y - 768.0f + h; };
    // "lu" and unknown words fall through and leave the position as it is; on 1280 x 1024, "rd"
    // adds 256 to both x and y.
    if (word == "center") {
        centreX();
        centreY();
    } else if (word == "ld") {
        bottom();
    } else if (word == "ru") {
        right();
    } else if (word == "rd") {
        right();
        bottom();
    } else if (word == "cd") {
        centreX();
        bottom();
    } else if (word == "cu") {
        centreX();
    }
}
