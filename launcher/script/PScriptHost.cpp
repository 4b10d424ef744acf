/*
 * Runs one script chunk per object as a Lua coroutine. The constructor loads the chunk, moves it
 * onto a new thread and anchors that thread in the registry. Update resumes the thread once per
 * call and passes the object itself only on the first resume; a return or an error ends the
 * object. ReleaseThread drops the registry reference. End and Release put it off while resuming_
 * is set, so the coroutine is never unreferenced from inside its own resume.
 */
#include "PScriptHost.h"

#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptState.h"

CPScriptObject::CPScriptObject(ObjectRecords& records, std::string name, std::vector<std::string> categories,
                               std::string chunkPath, CPCommandDispatcher* dispatcher, lua_State* L)
    : ScriptObject(records, std::move(name), std::move(categories), dispatcher),
      chunkPath_(std::move(chunkPath)), state_(L), context_(L ? &ScriptContext(L) : nullptr)
{
    if (!state_)
        return;
    if (LoadScriptChunk(state_, chunkPath_) != 0) {
        const char* message = lua_tostring(state_, -1);
        ScriptLog(*context_,
                  "script " + GetName() + ": " + (message ? message : "cannot load " + chunkPath_));
        lua_pop(state_, 1);
        return;
    }
    thread_ = lua_newthread(state_);
    // lua_newthread pushes the thread above the chunk. Swapping them leaves the chunk on top for
    // lua_xmove and the thread below it, where luaL_ref pops it.
    lua_insert(state_, -2);        // thread below the chunk
    lua_xmove(state_, thread_, 1); // the chunk becomes the coroutine's body
    threadRef_ = luaL_ref(state_, LUA_REGISTRYINDEX);
}

CPScriptObject::~CPScriptObject()
{
    ReleaseThread();
}

void CPScriptObject::ReleaseThread()
{
    // A state closed before its scripts took their coroutines with it.
    if (threadRef_ != LUA_NOREF && state_ && context_->scripts == state_)
        luaL_unref(state_, LUA_REGISTRYINDEX, threadRef_);
    threadRef_ = LUA_NOREF;
    thread_ = nullptr;
}

void CPScriptObject::End()
{
    ScriptObject::End();
    if (!resuming_)
        ReleaseThread();
}

void CPScriptObject::Release()
{
    ScriptObject::Release();
    if (IsDead() && !resuming_)
        ReleaseThread();
}

void CPScriptObject::Update()
{
    if (!thread_) {
        End();
        return;
    }
    int args = 0;
    if (!started_) {
        started_ = true;
        PushObject(thread_, this);
        args = 1;
    }
    resuming_ = true;
    const int status = lua_resume(thread_, args);
    resuming_ = false;
    if (status == LUA_YIELD) {
        lua_settop(thread_, 0);
        // A script that ended itself during the resume kept its thread until now, because End
        // skipped the release while resuming_ was set.
        if (IsDead()) // stopped itself
            ReleaseThread();
        return;
    }
    if (status != 0) {
        const char* message = lua_tostring(thread_, -1);
        ScriptLog(*context_, "script " + GetName() + ": " + (message ? message : "error without a message"));
    }
    End();
}
