#pragma once
// The one Lua state of the engine. Scripts get the base library (with
// coroutines), table, string, math, io and os; no debug and no package
// library. dofile and loadfile read through CPResourceFile, so engine paths
// ("Data\Scripts\menu.lua") work and scripts inside packs are found.
#include "PSaveFile.h"

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LauncherContext;
struct ScriptParts;
class CPLevel;
class CPObject;
struct HudIndex;

// The engine's Lua state and what its scripts made, held by whoever opens the
// scripts (the game runner hands it to its process state).
//
// The rule of the whole script layer: one script function at a time. Every
// registered function runs through Guarded (PScriptArgs.h), and a script
// function called while another one runs (from a finalizer at an allocation
// in it) is kept and runs once that one is done, so no function ever sees the
// game change under what it holds.
class ScriptState {
  public:
    // Opens the state, opens the libraries and registers every script
    // function. The state carries `context` to every script function
    // (ScriptContext) and is filed there (LauncherContext::scripts) while it
    // is open. State() is null when Lua could make no state.
    explicit ScriptState(LauncherContext& context);
    // Unfiles the state and closes it (a finalizer that runs as it closes may
    // still make levels and load objects, which it holds too); then the levels
    // its scripts made go, then the objects they loaded, newest first: a later
    // one may refer to an earlier one.
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    lua_State* State() const { return L_; }
    // Objects the scripts loaded and hold by handle: they live as long as the
    // state's holder.
    void Keep(std::unique_ptr<CPObject> object);
    // Every level InitLevel made, oldest first; the running one is among them
    // unless something else made it.
    std::vector<std::unique_ptr<CPLevel>>& Levels() { return levels_; }
    // The levels go, newest first.
    void DeleteLevels();
    // The scripts' default camera: the newest alone is held, the one it
    // replaces goes.
    void KeepDefaultCamera(std::unique_ptr<CPObject> camera);
    // The HUD's elements of the screens the scripts draw a HUD on.
    HudIndex& Hud() { return *hud_; }
    // Where the saves' local time comes from; empty, the system clock.
    // Tests put a source of their own in.
    const std::function<SaveTime()>& LocalTimeSource() const { return localTime_; }
    void SetLocalTimeSource(std::function<SaveTime()> source) { localTime_ = std::move(source); }

  private:
    LauncherContext& context_;
    lua_State* L_ = nullptr;
    std::unique_ptr<HudIndex> hud_;
    std::vector<std::unique_ptr<CPLevel>> levels_;
    std::vector<std::unique_ptr<CPObject>> objects_;
    std::unique_ptr<CPObject> defaultCamera_;
    std::function<SaveTime()> localTime_;
};

// Hands `object` to the owner of L's state to hold; the object, or null (and
// the object gone) when no one owns the state.
CPObject* KeepScriptObject(lua_State* L, std::unique_ptr<CPObject> object);

// Loads a script chunk through the resource files, named "@<path>" so that
// error messages give the path and line. 0, or a Lua error code with the
// message on the stack (LUA_ERRFILE when the file cannot be read).
int LoadScriptChunk(lua_State* L, const std::string& path);

// Adds what went wrong in scripts (failed chunks, errors, our own exceptions)
// to the scripts' log (ScriptParts::scriptLog); each line is written to
// standard error as well.
void ScriptLog(ScriptParts& scripts, const std::string& line);
// The same for the context of L's state; a state given none writes the line
// to standard error alone.
void ScriptLog(lua_State* L, const std::string& line);
