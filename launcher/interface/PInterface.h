#pragma once
// An interface screen (a menu, the race HUD, a dialog): a game object whose
// mesh holds one quad per visible window and button, one material and one
// index list, so the whole screen is one draw batch; its texts and mouse
// cursor hang below it as child objects.
//
// Layout file "Data\Interface\<name>1024.int", logical lines:
//   receiver                       name of the script object that hears "window" and "button"
//   texture,atlasWidth,atlasHeight
//   tag,on|off,dx,dy,dz,r,g,b[,smooth]   the screen light; "smooth" picks interface2.fx
// then blocks opened by a keyword line (compared lower-cased):
//   window     one window line (a window named "cursor" becomes the mouse cursor)
//   button     three window lines: normal, over, pressed
//   textedit   name x,y,font,maxLength[,anchor[,initialText]]
//   text       name font,x,y,textKey[,anchor]
#include "PButton.h"
#include "PCoreParts.h"
#include "PGameObject.h"
#include "PInterfaceParts.h"
#include "PRenderParts.h"
#include "PTextFile.h"
#include "PWindow.h"
#include "d3d9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPCommandDispatcher;
class CPRenderObject;
class InputBindings;
struct CoreParts;
struct InterfaceParts;
struct RenderParts;

class CPInterface : public CPGameObject {
  public:
    // A screen of the state of these parts: it draws through the renderer's,
    // lays out text with the interface's fonts and the core's texts, sends
    // commands through the core's dispatcher and joins the interface's
    // screens.
    CPInterface(CoreParts& core, RenderParts& render, InterfaceParts& ui);
    ~CPInterface() override;

    std::string GetTypeName() const override { return "CPInterface - " + GetName(); }

    // Active, the hover evaluated at the mouse position of the input
    // bindings, then the game object's activation (in the screen's context
    // by the short form).
    void Activate(CoreParts& core, int32_t order) override;
    void Activate(int32_t order) { Activate(core_, order); }
    void Deactivate() override;
    // Reads the layout "<name>1024.int"; number gives the material type
    // 200 + number. A missing file leaves the screen empty; a damaged one is
    // named as refused and still read as far as it goes.
    virtual void Load(const std::string& name, int32_t number);
    // Queues the screen's light and the screen with its visible children
    // (texts, cursor) in the renderer's render queue for this frame.
    virtual void Update();
    // Active without a mouse pass.
    virtual void SilentActivate(int32_t order);

    // Reads layout text already in memory, as Load does with the file's, and
    // tells whether it was whole: three header lines; every window, button,
    // text and edit-box block with its definition lines; every window line
    // with its eight finite numbers, on an atlas of positive size; texts and
    // edit boxes with their fields and finite places.
    TextStop LoadText(const std::string& name, int32_t number, const char* text, size_t size);
    // Rebuilds the quads from the visible windows and buttons, in draw order.
    void UpdateBuffers();

    // Mouse and menu input.
    void OnMouseMove(float x, float y);
    void MoveMouseTo(float x, float y);
    void MenuRight();
    void MenuLeft();
    // Hands a press or release to the hovered element; the quads are rebuilt
    // when its look changed. True when an element took it.
    bool MouseButton(int button, bool down, float x, float y);

    CPRenderObject* GetMesh() const { return renderObject; }
    // The text element's object by name, or null.
    TextElementDesc* FindText(const std::string& name);
    CPWindow* FindWindow(const std::string& name);

    D3DXVECTOR2 mousePoint;
    CPRenderObject* renderObject = nullptr; // the screen's mesh, also its drawable
    std::unordered_map<std::string, CPWindow*> windowTable;
    std::vector<CPWindow*> drawList;   // file order: drawing and hover order
    std::vector<CPButton*> buttonList; // file order: menu order
    std::unordered_map<std::string, CPEditBox*> editBoxTable;
    CPWindow* hoveredWindow = nullptr;
    std::unordered_map<std::string, TextElementDesc> textTable;
    D3DLIGHT9 light{};
    bool lightOn = false;
    CPGameObject* cursorObject = nullptr;
    std::unordered_map<std::string, CPGameObject*> cursorTable;
    bool active = false;
    std::string cursorName;

    // The parts the screen was made with.
    CoreParts& Core() const { return core_; }
    RenderParts& Render() const { return render_; }

  protected:
    // Takes ownership of an element (windows, buttons, edit boxes).
    template <class T> T* Keep(std::unique_ptr<T> element)
    {
        T* raw = element.get();
        elements_.push_back(std::move(element));
        return raw;
    }
    // A new child game object of render type mesh, owned by the screen.
    CPGameObject* MakeMeshChild(const std::string& name);

  private:
    WindowLineRead ReadWindowBlock(CPTextFile& file, const std::string& texture, float atlasWidth,
                                   float atlasHeight);
    WindowLineRead ReadButtonBlock(CPTextFile& file, float atlasWidth, float atlasHeight);
    WindowLineRead ReadTextEditBlock(CPTextFile& file);
    WindowLineRead ReadTextBlock(CPTextFile& file);
    void Hover(float x, float y, bool keepPlainWindow);
    int FindButton(const CPWindow* window, bool fromBack) const;

    CoreParts& core_;
    RenderParts& render_;
    InterfaceParts& ui_;
    std::vector<std::unique_ptr<CPObject>> elements_;
};

// Every screen (and lens flare) made in the parts' state, in construction
// order. Screens enter on construction and leave on destruction; the list
// holds no references.
const std::vector<CPInterface*>& InterfaceList(const InterfaceParts& parts);

// Sends "mouse_move" with the point as fractions of the settings' screen to
// the category "interface" through the core's dispatcher (none: not sent),
// then moves the mouse on every screen of the parts.
void InterfaceMouseMove(const CoreParts& core, const InterfaceParts& parts, float x, float y);
void MenuRightAll(const InterfaceParts& parts);
void MenuLeftAll(const InterfaceParts& parts);

// What the input side hands the interface.
struct InterfaceInputEvent {
    enum Kind { kMouseMove, kMouseDown, kMouseUp, kKeyDown };
    Kind kind = kMouseMove;
    float x = 0, y = 0; // screen pixels (mouse events)
    int button = 0;     // 0 is the primary button
    int key = 0;        // key code (kKeyDown)
};
// The one entry of the input side: a mouse move is stored in the core's
// input bindings (when there are) and moves the mouse on every screen; a
// press or release goes to the hovered element of each active screen; a key
// is sent as "key_down" with its code to the category "interface" through
// the core's dispatcher.
void InterfaceInput(const CoreParts& core, const InterfaceParts& parts, const InterfaceInputEvent& event);
