#pragma once
// The smallest element of a screen: one textured rectangle cut out of the
// screen's atlas, with a name, a position in screen pixels and two flags.
#include "PMeshVertex.h"
#include "PObject.h"
#include "d3dx_math.h"

#include <cstdint>
#include <string>

class CPCommandDispatcher;
class CPInterface;
class CPTextFile;
struct EngineSettings;

// Layouts are written for a 1024 x 768 screen.
inline constexpr int32_t InterfaceLayoutWidth = 1024;
inline constexpr int32_t InterfaceLayoutHeight = 768;

// What reading a window line found: the line whole, no line left, or a line
// without its eight finite numbers; `line` is where the read stopped.
struct WindowLineRead {
    enum Kind : uint8_t { kWhole, kMissing, kDamaged } kind = kWhole;
    int32_t line = 0;
    const char* why = nullptr; // a damaged line's reason, when not the usual one
};

// Explicit values for CPWindow::Setup; every number is a float.
struct WindowDesc {
    std::string name;
    float atlasWidth = 0, atlasHeight = 0;                // texels
    float x = 0, y = 0;                                   // pixels
    float width = 0, height = 0;                          // pixels
    float left = 0, top = 0, texWidth = 0, texHeight = 0; // the cut-out, texels
};

class CPWindow : public CPObject {
  public:
    // A window of the state whose records these are, on its owner's screen
    // (none: a window alone). The quad is filled by Load or Setup.
    CPWindow(ObjectRecords& records, CPInterface* owner);
    ~CPWindow() override;

    size_t GetObjectSize() const override { return sizeof(CPWindow); }
    std::string GetTypeName() const override { return "CPWindow"; }

    virtual void SetEnabled(bool enabled);
    // Inside the quad at the window's position, both edges included. The
    // flags are not looked at.
    virtual bool HitTest(float x, float y) const;
    virtual void Setup(const WindowDesc& desc);
    // Reads the next logical line as a window line:
    //   name x,y,width,height,left,top,texWidth,texHeight[,visibility[,mode]]
    // A missing or damaged line still builds the window (missing fields read
    // as empty); the answer says which it was. A mode places the window on
    // the screen size of the settings.
    virtual WindowLineRead Load(CPTextFile& file, float atlasWidth, float atlasHeight,
                                const EngineSettings& settings);
    virtual const MeshVertex* GetVertices() const { return vertices; }
    virtual const uint16_t* GetIndices() const { return indices; }
    virtual void SetVisible(bool visible);
    // The answer of the mouse operations tells the screen whether the look
    // changed and its quads must be rebuilt; a plain window never asks.
    virtual bool OnMouseOver(float x, float y);
    virtual bool OnMouseOut(float x, float y);
    virtual bool OnMouseDown(int button, float x, float y);
    virtual bool OnMouseUp(int button, float x, float y);

    CPInterface* GetOwner() const { return owner; }

    // What the hover walk reads comes first, so that one pass over a screen
    // touches as little memory as it can.
    CPInterface* owner;
    bool visible = true;    // hidden windows are neither drawn nor hovered
    bool enabled = true;    // disabled windows are drawn but not hovered or focused
    D3DXVECTOR2 position;   // screen position of corner 0
    D3DCOLOR colour = 0;    // lens-flare windows only
    MeshVertex vertices[4]; // relative to position: (0, 0), (w, 0), (w, h), (0, h)
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::string name;

  protected:
    // Where its events go: the dispatcher of its screen's context (none
    // without a screen).
    CPCommandDispatcher* Commands() const;
    // Fills the quad: size in pixels, texture rectangle (u, v, du, dv).
    void BuildQuad(float width, float height, float u, float v, float du, float dv);
};

// Moves a position laid out for 1024 x 768 to the real screen, keeping its
// distance to the corner or edge middle the word names ("center", "lu", "ld",
// "ru", "rd", "cd", "cu"); any other word leaves it. The real screen is the
// settings' screen size.
void ApplyWindowAnchor(const EngineSettings& settings, float& x, float& y, const std::string& word);
