#pragma once
// Screen elements beyond the plain window: the button with its three looks,
// the text element's description and the edit box.
#include "PWindow.h"

#include <memory>

class CPFontManager;

class CPButton : public CPWindow {
  public:
    enum State { kNormal = 0, kOver = 1, kPressed = 2 };

    CPButton(ObjectRecords& records, CPInterface* owner);
    ~CPButton() override;

    size_t GetObjectSize() const override { return sizeof(CPButton); }
    std::string GetTypeName() const override { return "CPButton"; }

    // Back to the normal look (the screen's quads are rebuilt), then the flag.
    void SetEnabled(bool enabled) override;
    // The normal state window's own test: its position, its quad.
    bool HitTest(float x, float y) const override;
    // Reads three window lines: normal, over, pressed. The button takes the
    // name, position and visibility of the first.
    WindowLineRead Load(CPTextFile& file, float atlasWidth, float atlasHeight,
                        const EngineSettings& settings) override;
    // The quad of the current state's window.
    const MeshVertex* GetVertices() const override;
    const uint16_t* GetIndices() const override;
    void SetVisible(bool visible) override;
    bool OnMouseOver(float x, float y) override;
    bool OnMouseOut(float x, float y) override;
    // Button 0 only; no hit test (the caller picks the element).
    bool OnMouseDown(int button, float x, float y) override;
    bool OnMouseUp(int button, float x, float y) override;

    CPWindow* GetStateWindow(int index) const { return stateWindows[index].get(); }

    std::unique_ptr<CPWindow> stateWindows[3];
    int state = kNormal;
};

// A text element: the game object that draws it, its font, the pixel place
// of the first glyph's top-left corner and its text.
struct TextElementDesc {
    CPObjectRef textObject; // a "text" game object of render type mesh
    std::string fontName;
    float x = 0, y = 0;
    std::string text;
};

// A line of typed text, shown in its font followed by "_".
class CPEditBox : public CPObject {
  public:
    // An edit box of the state whose records these are, laid out at once
    // with the font manager (none: not laid out).
    CPEditBox(ObjectRecords& records, CPFontManager* fonts, const TextElementDesc& desc, int32_t maxLength);
    CPEditBox(ObjectRecords& records, CPFontManager* fonts, const TextElementDesc& desc, int32_t maxLength,
              const std::string& initialText);

    size_t GetObjectSize() const override { return sizeof(CPEditBox); }
    std::string GetTypeName() const override { return "CPEditBox"; }

    // Lays typedText followed by "_" out again with the font manager (none:
    // left as it is).
    void Layout(CPFontManager* fonts);

    TextElementDesc desc;
    std::string typedText;
    int32_t maxLength = 0;
};
