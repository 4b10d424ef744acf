/*
 * A button is a window with one child window per look, loaded in sequence from the description
 * file. The current state picks which child's quads are drawn. The mouse handlers move the state
 * and report to the interface and script. The edit box lays out its typed text through the font
 * manager when it is built.
 */
#include "PButton.h"

#include "PFont.h"
#include "PInterface.h"
#include "PInterfaceCommon.h"

CPButton::CPButton(ObjectRecords& records, CPInterface* screen) : CPWindow(records, screen) {}

CPButton::~CPButton() = default;

void CPButton::SetEnabled(bool flag)
{
    // The look returns to normal and the owner, when present, rebuilds its buffers before the flag
    // is stored.
    state = kNormal;
    if (owner)
        owner->UpdateBuffers();
    enabled = flag;
}

bool CPButton::HitTest(float x, float y) const
{
    // Before Load the normal look is absent, and the button's own area is tested instead.
    return stateWindows[kNormal] ? stateWindows[kNormal]->HitTest(x, y) : CPWindow::HitTest(x, y);
}

WindowLineRead CPButton::Load(CPTextFile& file, float atlasWidth, float atlasHeight,
                              const EngineSettings& settings)
{
    state = kNormal;
    WindowLineRead first; // the first state line that is not whole
    // Each look reads the next window description from the same file, so the file holds one
    // description per state, in stateWindows order. Every look is read even after a fault.
    for (auto& window : stateWindows) {
        window = std::make_unique<CPWindow>(Records(), owner);
        const WindowLineRead read = window->Load(file, atlasWidth, atlasHeight, settings);
        if (first.kind == WindowLineRead::kWhole)
            first = read;
    }
    // The button takes its visibility, name and position from its normal look.
    SetVisible(stateWindows[kNormal]->visible);
    name = stateWindows[kNormal]->name;
    position = stateWindows[kNormal]->position;
    return first;
}

const MeshVertex* CPButton::GetVertices() const
{
    // The looks are plain windows: their quads are read directly.
    const CPWindow* window = stateWindows[state].get();
    // Falls back to the button's own buffers until Load creates the looks.
    return window ? window->vertices : vertices;
}

const uint16_t* CPButton::GetIndices() const
{
    const CPWindow* window = stateWindows[state].get();
    return window ? window->indices : indices;
}

void CPButton::SetVisible(bool flag)
{
    state = kNormal;
    visible = flag;
}

bool CPButton::OnMouseOver(float, float)
{
    state = kOver;
    SendToInterfaceCategory(Commands(), "mouse_button_over", name);
    return true;
}

bool CPButton::OnMouseOut(float, float)
{
    state = kNormal;
    SendToInterfaceCategory(Commands(), "mouse_button_out", name);
    return true;
}

bool CPButton::OnMouseDown(int button, float, float)
{
    // Only button 0 presses; any other button is not handled and gives false.
    if (button != 0)
        return false;
    state = kPressed;
    return true;
}

bool CPButton::OnMouseUp(int button, float x, float y)
{
    if (button != 0)
        return false;
    // A release inside the area reports "button" with the name to the owner's script object; a
    // release outside only returns the look to normal.
    if (HitTest(x, y)) {
        state = kOver;
        if (owner)
            SendToObject(Commands(), owner->GetScriptObject(), "button", name);
    } else {
        state = kNormal;
    }
    return true;
}

CPEditBox::CPEditBox(ObjectRecords& records, CPFontManager* fonts, const TextElementDesc& element,
                     int32_t length)
    : CPObject(records), desc(element), maxLength(length)
{
    Layout(fonts);
}

CPEditBox::CPEditBox(ObjectRecords& records, CPFontManager* fonts, const TextElementDesc& element,
                     int32_t length, const std::string& initialText)
    : CPObject(records), desc(element), typedText(initialText), maxLength(length)
{
    Layout(fonts);
}

void CPEditBox::Layout(CPFontManager* fonts)
{
    // Without a font manager nothing is built; otherwise the text is laid out with an underscore
    // appended.
    if (fonts)
        fonts->BuildText(desc.textObject, desc.x, desc.y, desc.fontName, typedText + "_");
}
