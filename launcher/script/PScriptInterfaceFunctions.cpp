// Script functions of interface screens: texts of text elements and the
// locking of buttons.
#include "PFont.h"
#include "PGlobals.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PTextTable.h"

namespace script {

namespace {
// The element's text replaced and laid out again in its own font.
void ReplaceText(lua_State* L, const std::string& text)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    std::string name;
    if (!screen || !ArgString(L, 2, name))
        return;
    TextElementDesc* element = screen->FindText(name);
    if (!element)
        return;
    element->text = text;
    if (CPFontManager* fonts = ScriptContext(L).fonts)
        fonts->BuildText(element->textObject, element->x, element->y, element->fontName, element->text);
}

// The element of a screen's window table for a button name, or null.
CPWindow* ButtonOf(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    std::string name;
    if (!screen || !ArgString(L, 2, name))
        return nullptr;
    return screen->FindWindow(name);
}
} // namespace

int SetText(lua_State* L)
{
    if (ScriptContext(L).appClosing)
        return 0;
    std::string text;
    if (ArgString(L, 3, text))
        ReplaceText(L, text);
    return 0;
}

int SetTextString(lua_State* L)
{
    if (ScriptContext(L).appClosing)
        return 0;
    std::string key;
    TextTable* table = ScriptContext(L).texts;
    if (table && ArgString(L, 3, key))
        ReplaceText(L, table->GetText(key));
    return 0;
}

int LockButton(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    CPWindow* element = ButtonOf(L);
    if (!element)
        return 0;
    element->SetEnabled(false);
    if (screen->hoveredWindow == element) {
        element->OnMouseOut(0, 0);
        screen->hoveredWindow = nullptr;
    }
    return 0;
}

int UnlockButton(lua_State* L)
{
    if (CPWindow* element = ButtonOf(L))
        element->SetEnabled(true);
    return 0;
}

} // namespace script
