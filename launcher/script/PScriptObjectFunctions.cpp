// Script functions of objects and commands: frame time, references, commands
// and the command queue, handles as text, text splitting, tasks.
#include "PCommand.h"
#include "PGlobals.h"
#include "PHandle.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PMusic.h"
#include "PRender.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptObject.h"
#include "PSoundManager.h"
#include "PTextFile.h"

#include <vector>

namespace script {

int GetDeltaTime(lua_State* L)
{
    // The context clocks' frame time goes back as one number; nothing is read from the script's
    // arguments.
    lua_pushnumber(L, ScriptContext(L).clocks.frameTime);
    return 1;
}

int AddRef(lua_State* L)
{
    // An argument that is no object does nothing; the same holds for Release below.
    if (CPObject* object = ArgObjectBase(L, 1))
        object->AddRef();
    return 0;
}

int Release(lua_State* L)
{
    if (CPObject* object = ArgObjectBase(L, 1))
        object->Release();
    return 0;
}

int DumpObjects(lua_State*)
{
    return 0;
}

int SendCommandByName(lua_State* L)
{
    // All three arguments must be strings; without a command dispatcher the command is dropped
    // silently.
    const std::string target = ArgStrictString(L, 1);
    const std::string command = ArgStrictString(L, 2);
    const std::string params = ArgStrictString(L, 3);
    if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
        dispatcher->SendCommandByName(target, command, params);
    return 0;
}

int SendCommandByCategory(lua_State* L)
{
    const std::string category = ArgStrictString(L, 1);
    const std::string command = ArgStrictString(L, 2);
    const std::string params = ArgStrictString(L, 3);
    if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
        dispatcher->SendCommandByCategory(category, command, params);
    return 0;
}

int SetNextCommand(lua_State* L)
{
    ScriptObject* object = ArgObject<ScriptObject>(L, 1);
    // False both when no object is given and when the object's SetNextCommand gives false, so a
    // script cannot tell these apart.
    lua_pushboolean(L, object && object->SetNextCommand());
    return 1;
}

int GetCurrentCommand(lua_State* L)
{
    ScriptObject* object = ArgObject<ScriptObject>(L, 1);
    const ScriptObjectCommand* current = object ? object->GetCurrentCommand() : nullptr;
    // Returns no value at all, rather than nil, when there is no object or no current command.
    if (!current)
        return 0;
    PushString(L, current->command);
    return 1;
}

int GetCurrentParams(lua_State* L)
{
    ScriptObject* object = ArgObject<ScriptObject>(L, 1);
    const ScriptObjectCommand* current = object ? object->GetCurrentCommand() : nullptr;
    if (!current)
        return 0;
    const int count = static_cast<int>(current->params.size());
    // Each parameter is its own return value; luaL_checkstack raises a script error when the stack
    // cannot grow by that many, instead of overflowing it.
    luaL_checkstack(L, count, "too many command parameters");
    for (const std::string& param : current->params)
        PushString(L, param);
    return count;
}

int PointerToString(lua_State* L)
{
    // The text of the handle as given, whether or not its object still lives.
    PushString(L, std::to_string(ArgHandle(L, 1)));
    return 1;
}

int StringToPointer(lua_State* L)
{
    const std::string text = ArgStrictString(L, 1);
    // A light userdata is a bare pointer that Lua does not collect or check.
    lua_pushlightuserdata(L, ::StringToPointer(text));
    return 1;
}

int CheckString(lua_State* L)
{
    // luaL_checkstring raises a script error unless argument 1 is a string or a number, and turns
    // a number into a string in place.
    luaL_checkstring(L, 1);
    return ReturnTop(L, 1);
}

int SplitString(lua_State* L)
{
    const std::string text = ArgStrictString(L, 1);
    const std::string delimiter = ArgStrictString(L, 2);
    const std::vector<std::string> pieces = SplitTokens(text, delimiter);
    const int count = static_cast<int>(pieces.size());
    // Each piece is its own return value, so splitting into nothing returns no values.
    luaL_checkstack(L, count, "too many pieces");
    for (const std::string& p : pieces)
        PushString(L, p);
    return count;
}

int KillAllTasks(lua_State* L)
{
    if (CPKernel* kernel = ScriptContext(L).kernel)
        kernel->KillAllTasks();
    return 0;
}

int ToInt(lua_State* L)
{
    // ArgInt's whole number goes back as a Lua number.
    lua_pushnumber(L, ArgInt(L, 1));
    return 1;
}

// The screen fade, clamped to [0, 1] by the renderer.
int SetFade(lua_State* L)
{
    const float fade = ArgFloat(L, 1);
    if (PRender* render = ScriptContext(L).render)
        render->SetFade(fade);
    return 0;
}

// Plays "Data\Music\<name>" looping; the music task is not started here.
int PlayMusic(lua_State* L)
{
    std::string name;
    if (!ArgString(L, 1, name))
        return 0;
    if (CPMusic* music = ScriptContext(L).music)
        music->Play(name, true);
    return 0;
}

} // namespace script
