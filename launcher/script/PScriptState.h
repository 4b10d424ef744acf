#pragma once
// The one Lua state of the engine. Scripts get the base library (with
// coroutines), table, string, math, io and os; no debug and no package
// library. dofile and loadfile read through CPResourceFile, so engine paths
// ("Data\Scripts\menu.lua") work and scripts inside packs are found.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

struct LauncherContext;

// Creates the state (replacing an earlier one), opens the libraries and
// registers every script function.
//
// The rule of the whole script layer: one script function at a time. Every
// registered function runs through Guarded (PScriptArgs.h), and a script
// function called while another one runs (from a finalizer at an allocation
// in it) is kept and runs once that one is done, so no function ever sees the
// game change under what it holds.
// The state carries `context` to every script function (ScriptContext).
lua_State* CreateScriptState(LauncherContext& context);
void DestroyScriptState();

class CPObject;
// Objects the scripts loaded and hold by handle: they live until the state
// is destroyed.
void KeepScriptObject(std::unique_ptr<CPObject> object);

// Loads a script chunk through the resource files, named "@<path>" so that
// error messages give the path and line. 0, or a Lua error code with the
// message on the stack (LUA_ERRFILE when the file cannot be read).
int LoadScriptChunk(lua_State* L, const std::string& path);

// What went wrong in scripts (failed chunks, errors, our own exceptions),
// oldest first; each line is written to standard error as well.
void ScriptLog(const std::string& line);
const std::vector<std::string>& ScriptLogLines();
void ClearScriptLog();
