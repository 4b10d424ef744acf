#pragma once
// Script functions of interface screens: creating and activating them, their
// windows, texts, fonts, edit boxes and mouse cursor.
#include <lua.hpp>

#include <string>

class CPInterface;

namespace script {

// Screens.
int CreateInterface(lua_State* L);
int ActivateInterface(lua_State* L);
int SilentActivateInterface(lua_State* L);
int UpdateInterface(lua_State* L);
int UpdateInterfaceBuffers(lua_State* L);
int IMenuRight(lua_State* L);
int IMenuLeft(lua_State* L);

// Windows and buttons. GetWindowPosition stands in two tables with a body of
// its own in each; both behave alike.
int SetWindowVisible(lua_State* L);
int SetWindowPosition(lua_State* L);
int SetWindowPositionShop(lua_State* L);
int GetWindowPosition1(lua_State* L);
int GetWindowPosition2(lua_State* L);
int SetWindowSize(lua_State* L);
int DeselectCurrentButton(lua_State* L);

// Texts and fonts.
int SetFont(lua_State* L);
int SetFontString(lua_State* L);
int SetTextPosition(lua_State* L);
int GetTextPosition(lua_State* L);

// Edit boxes.
int SetEditBoxText(lua_State* L);
int EditBoxProcessKey(lua_State* L);
int EditBoxTextLength(lua_State* L);
int GetEditBoxText(lua_State* L);

// The cursor. SetCursor stands in two tables: the first body reads the name
// as it comes, the second insists on a text.
int SetCursor1(lua_State* L);
int SetCursor2(lua_State* L);
int GetCursor(lua_State* L);

// Hides the screen's cursor, makes the one filed under name current (a name
// not filed leaves none) and puts it at the mouse.
void SelectCursor(CPInterface& screen, const std::string& name);

} // namespace script
