#pragma once
// A script object that runs one game script: its chunk runs as a coroutine of
// the engine's Lua state, resumed once per frame by the object's task with the
// object's own handle as the first argument. coroutine.yield() waits for the
// next frame; returning, or an error (logged with chunk and line), ends the
// task, and other scripts go on.
#include "PScriptObject.h"

#include <lua.hpp>

#include <string>
#include <vector>

struct LauncherContext;

class CPScriptObject : public ScriptObject {
  public:
    // Files itself in `dispatcher` (may be null) under its name and categories
    // and loads `chunkPath` through the resource files into `L`.
    CPScriptObject(ObjectRecords& records, std::string name, std::vector<std::string> categories,
                   std::string chunkPath, CPCommandDispatcher* dispatcher, lua_State* L);
    ~CPScriptObject() override;

    // True while the script's coroutine is held: from a successful load until
    // the script returns or fails, or the kernel drops the task dead. A chunk
    // that could not be read or compiled (logged) never has one, and its task
    // ends at its first update.
    bool HasCoroutine() const { return threadRef_ != LUA_NOREF; }
    const std::string& GetChunkPath() const { return chunkPath_; }

    void Update() override;
    void End() override;
    // The kernel lets go of a dead task with Release: a dead script gives its
    // coroutine back then (never while it runs).
    void Release() override;
    size_t GetObjectSize() const override { return sizeof(CPScriptObject); }

  private:
    void ReleaseThread();

    std::string chunkPath_;
    lua_State* state_ = nullptr;
    // The context of its state, which tells whether the state is still open.
    LauncherContext* context_ = nullptr;
    lua_State* thread_ = nullptr;
    int threadRef_ = LUA_NOREF;
    bool started_ = false;
    bool resuming_ = false;
};
