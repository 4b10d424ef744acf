/*
 * Lua-callable functions that act on interface screens and on the windows, texts, edit boxes and
 * cursors inside them. Most take the screen as argument 1 and an element name as argument 2, then
 * look the element up in that screen's tables through small helpers. When the screen or element is
 * missing they do nothing, or the getters push -1, -1. Text is redrawn through the context's font
 * manager, and edit boxes are laid out again after each change to their typed text. Both SetCursor
 * bodies end up in SelectCursor.
 */
#include "PScriptScreenFunctions.h"

#include "PFont.h"
#include "PGlobals.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptPaths.h"
#include "PScriptState.h"
#include "PTextTable.h"

#include <algorithm>
#include <memory>

namespace script {

namespace {

// Both activation functions pass this same value, so every screen activated from a script gets one
// order.
constexpr int32_t kScreenOrder = 450;

// The screen of argument 1 and the element name of argument 2; null when
// either is missing.
CPInterface* ScreenAndName(lua_State* L, std::string& name)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    // The short-circuit reads argument 2 only when argument 1 is a screen.
    return screen && ArgString(L, 2, name) ? screen : nullptr;
}

CPWindow* WindowArg(lua_State* L)
{
    std::string name;
    CPInterface* screen = ScreenAndName(L, name);
    return screen ? screen->FindWindow(name) : nullptr;
}

TextElementDesc* TextArg(lua_State* L)
{
    std::string name;
    CPInterface* screen = ScreenAndName(L, name);
    return screen ? screen->FindText(name) : nullptr;
}

CPEditBox* EditBoxArg(lua_State* L)
{
    std::string name;
    CPInterface* screen = ScreenAndName(L, name);
    if (!screen)
        return nullptr;
    // Edit boxes are read straight from the screen's table, so a name that is not filed gives
    // null.
    const auto it = screen->editBoxTable.find(name);
    return it == screen->editBoxTable.end() ? nullptr : it->second;
}

void BuildText(lua_State* L, const CPObjectRef& textObject, float x, float y, const std::string& font,
               const std::string& text)
{
    // Without a font manager in the context, nothing is redrawn and no error is raised.
    if (CPFontManager* fonts = ScriptContext(L).fonts)
        fonts->BuildText(textObject, x, y, font, text);
}

int PushPosition(lua_State* L, double x, double y)
{
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    // Returns the count of Lua results, so callers can return it directly.
    return 2;
}

int GetWindowPosition(lua_State* L)
{
    if (const CPWindow* window = WindowArg(L))
        return PushPosition(L, window->position.x, window->position.y);
    // A missing screen or window gives -1, -1, which a script cannot tell apart from a window
    // really placed there.
    return PushPosition(L, -1.0, -1.0);
}

// SetFont and SetFontString: the text in the given font at the element's
// place, leaving its stored font and text.
void ShowInFont(lua_State* L, const std::string& text)
{
    std::string font;
    TextElementDesc* element = TextArg(L);
    // The font comes from argument 3. The element's stored fontName and text stay as they were, so
    // a later SetTextPosition redraws with those stored values.
    if (element && ArgString(L, 3, font))
        BuildText(L, element->textObject, element->x, element->y, font, text);
}

bool IsAsciiAlphaNumeric(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

void SelectCursor(CPInterface& screen, const std::string& name)
{
    // The old cursor is hidden before the swap so it does not stay on screen beside the new one.
    if (screen.cursorObject)
        screen.cursorObject->SetVisible(false);
    const auto found = screen.cursorTable.find(name);
    screen.cursorObject = found == screen.cursorTable.end() ? nullptr : found->second;
    // The name is kept even when it is not filed, so GetCursor returns the requested name while no
    // cursor shows.
    screen.cursorName = name;
    if (CPGameObject* cursor = screen.cursorObject) {
        cursor->SetVisible(true);
        cursor->SetPosition({screen.mousePoint.x, screen.mousePoint.y, 0.0f});
        cursor->UpdateTransform();
    }
}

// ----- screens -----

// The screen lives as long as the script state; a name that would leave the
// game folder makes none and gives a null handle.
int CreateInterface(lua_State* L)
{
    std::string name;
    const bool named = ArgString(L, 1, name);
    const int32_t number = ArgInt(L, 2);
    // The number is read even when the call fails early and gives a null handle.
    if (!named || !IsGameFolderPath(name)) {
        PushObject(L, nullptr);
        return 1;
    }
    LauncherContext& context = ScriptContext(L);
    auto screen = std::make_unique<CPInterface>(context, context, context);
    screen->AddRef();
    screen->AddRef();
    screen->Release();
    screen->Load(name, number);
    PushObject(L, KeepScriptObject(L, std::move(screen)));
    return 1;
}

int ActivateInterface(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        screen->Activate(kScreenOrder);
    return 0;
}

int SilentActivateInterface(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        screen->SilentActivate(kScreenOrder);
    return 0;
}

int UpdateInterface(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        screen->Update();
    return 0;
}

int UpdateInterfaceBuffers(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        screen->UpdateBuffers();
    return 0;
}

int IMenuRight(lua_State* L)
{
    MenuRightAll(ScriptContext(L));
    return 0;
}

int IMenuLeft(lua_State* L)
{
    MenuLeftAll(ScriptContext(L));
    return 0;
}

// ----- windows and buttons -----

int SetWindowVisible(lua_State* L)
{
    if (CPWindow* window = WindowArg(L))
        window->SetVisible(lua_toboolean(L, 3) != 0);
    return 0;
}

int SetWindowPosition(lua_State* L)
{
    if (CPWindow* window = WindowArg(L))
        window->position = D3DXVECTOR2(ArgFloat(L, 3), ArgFloat(L, 4));
    return 0;
}

// Pixel centres: the window's corner half a pixel up and left of the point.
int SetWindowPositionShop(lua_State* L)
{
    // For example, 100, 50 puts the corner at 99.5, 49.5.
    if (CPWindow* window = WindowArg(L))
        window->position = D3DXVECTOR2(ArgFloat(L, 3) - 0.5f, ArgFloat(L, 4) - 0.5f);
    return 0;
}

int GetWindowPosition1(lua_State* L)
{
    return GetWindowPosition(L);
}

int GetWindowPosition2(lua_State* L)
{
    return GetWindowPosition(L);
}

int SetWindowSize(lua_State* L)
{
    CPWindow* window = WindowArg(L);
    if (!window)
        return 0;
    const float w = ArgFloat(L, 3);
    const float h = ArgFloat(L, 4);
    // The position is left alone; only the four vertices around it change. For example, w 200 and
    // h 100 make vertex 2 (200, 100).
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        window->vertices[i].x = corners[i][0];
        window->vertices[i].y = corners[i][1];
        window->vertices[i].z = 0.0f;
    }
    return 0;
}

int DeselectCurrentButton(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    if (!screen || !screen->hoveredWindow)
        return 0;
    for (CPButton* button : screen->buttonList) {
        // Only a hovered window that is one of the screen's buttons is cleared; any other hovered
        // window stays hovered.
        if (button == screen->hoveredWindow) {
            button->OnMouseOut(0, 0);
            screen->hoveredWindow = nullptr;
            break;
        }
    }
    return 0;
}

// ----- texts and fonts -----

int SetFont(lua_State* L)
{
    std::string text;
    // Argument 4 is the literal text here, while SetFontString treats its argument 4 as a key into
    // the text table.
    if (ArgString(L, 4, text))
        ShowInFont(L, text);
    return 0;
}

int SetFontString(lua_State* L)
{
    std::string key;
    TextTable* table = ScriptContext(L).texts;
    if (table && ArgString(L, 4, key))
        ShowInFont(L, table->GetText(key));
    return 0;
}

int SetTextPosition(lua_State* L)
{
    TextElementDesc* element = TextArg(L);
    if (!element)
        return 0;
    element->x = ArgFloat(L, 3);
    element->y = ArgFloat(L, 4);
    // Redraws with the stored font and text, replacing whatever an earlier SetFont showed.
    BuildText(L, element->textObject, element->x, element->y, element->fontName, element->text);
    return 0;
}

int GetTextPosition(lua_State* L)
{
    if (const TextElementDesc* element = TextArg(L))
        return PushPosition(L, element->x, element->y);
    return PushPosition(L, -1.0, -1.0);
}

// ----- edit boxes -----

int SetEditBoxText(lua_State* L)
{
    std::string text;
    CPEditBox* box = EditBoxArg(L);
    if (!box || !ArgString(L, 3, text))
        return 0;
    // Text set here is neither filtered nor upper-cased, unlike typed keys. It is cut at
    // maxLength, and a negative maxLength clamps to 0 and empties it. For example, maxLength 8
    // turns "ABCDEFGHIJ" into "ABCDEFGH".
    box->typedText = text.substr(0, static_cast<size_t>(std::max<int32_t>(box->maxLength, 0)));
    box->Layout(ScriptContext(L).fonts);
    return 0;
}

// One key typed. Letters and digits are the ASCII ones of the key's low byte,
// upper-cased; the space and backspace are told by the whole code. Two codes
// of the low byte (0xA8, 0xB8) are never typed, whatever the box.
int EditBoxProcessKey(lua_State* L)
{
    const int32_t key = ArgInt(L, 3);
    const int low = key & 0xFF;
    // These codes are dropped before the box is even looked up.
    if (low == 0xA8 || low == 0xB8)
        return 0;
    CPEditBox* box = EditBoxArg(L);
    if (!box)
        return 0;
    // Compared as int64 so that a negative maxLength simply means there is no room.
    const bool room = static_cast<int64_t>(box->typedText.size()) < box->maxLength;
    if (IsAsciiAlphaNumeric(low)) {
        if (room)
            box->typedText += static_cast<char>(low >= 'a' && low <= 'z' ? low - 'a' + 'A' : low);
    } else if (key == 32) {
        if (!room)
            return 0;
        box->typedText += ' ';
    } else if (key == 8) {
        // Backspace works even when the box is full.
        if (!box->typedText.empty())
            box->typedText.pop_back();
    } else {
        // Other keys return early, so the box is not laid out again.
        return 0;
    }
    box->Layout(ScriptContext(L).fonts);
    return 0;
}

int EditBoxTextLength(lua_State* L)
{
    // Without a screen the function returns no result at all, while a missing box gives 0.
    if (!ArgObject<CPInterface>(L, 1))
        return 0;
    const CPEditBox* box = EditBoxArg(L);
    lua_pushnumber(L, box ? static_cast<double>(box->typedText.size()) : 0.0);
    return 1;
}

int GetEditBoxText(lua_State* L)
{
    // Without a screen there is no result, while a missing box gives an empty text.
    if (!ArgObject<CPInterface>(L, 1))
        return 0;
    const CPEditBox* box = EditBoxArg(L);
    PushString(L, box ? box->typedText : std::string());
    return 1;
}

// ----- the cursor -----

int SetCursor1(lua_State* L)
{
    std::string name;
    auto* screen = ArgObject<CPInterface>(L, 1);
    if (screen && ArgString(L, 2, name))
        SelectCursor(*screen, name);
    return 0;
}

int SetCursor2(lua_State* L)
{
    // The name is read before the screen is checked.
    const std::string name = ArgStrictString(L, 2);
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        SelectCursor(*screen, name);
    return 0;
}

int GetCursor(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    if (!screen)
        return 0;
    PushString(L, screen->cursorName);
    return 1;
}

} // namespace script
