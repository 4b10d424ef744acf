// A state's context, as every script function reaches it: from the state, from
// each of its threads, and again after it is set anew.
#include "PLauncherContext.h"
#include "PScriptArgs.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>

namespace {

TEST(ScriptContext, EveryThreadOfAStateReachesTheContextLastSet)
{
    LauncherContext first, second;
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    SetScriptContext(L, first);
    // Held where every thread reaches it at once: the allocator's data.
    void* data = nullptr;
    lua_getallocf(L, &data);
    EXPECT_NE(data, nullptr);
    lua_State* thread = lua_newthread(L);
    EXPECT_EQ(&ScriptContext(L), &first);
    EXPECT_EQ(&ScriptContext(thread), &first);
    // Set anew, the same data carries the new context.
    SetScriptContext(L, second);
    EXPECT_EQ(&ScriptContext(thread), &second);
    void* again = nullptr;
    lua_getallocf(L, &again);
    EXPECT_EQ(again, data);
    // The state still allocates and frees as it did (a sanitizer build
    // checks every block).
    ASSERT_EQ(luaL_dostring(L, "local t = {} for i = 1, 1000 do t[i] = {i} end"), 0);
    lua_close(L);
}

// An allocator of the state's own, with data of its own, is kept: the context
// is then found in the registry.
void* CountingAlloc(void* ud, void* block, size_t, size_t size)
{
    ++*static_cast<long*>(ud);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

TEST(ScriptContext, AStateWithItsOwnAllocatorKeepsIt)
{
    LauncherContext context;
    long calls = 0;
    lua_State* L = lua_newstate(CountingAlloc, &calls);
    ASSERT_NE(L, nullptr);
    const long made = calls;
    SetScriptContext(L, context);
    // The allocator's data is its own: still the count, a few calls more.
    EXPECT_GT(calls, made);
    EXPECT_LT(calls, made + 100);
    const long before = calls;
    EXPECT_EQ(&ScriptContext(lua_newthread(L)), &context);
    EXPECT_GT(calls, before);
    void* data = nullptr;
    EXPECT_EQ(lua_getallocf(L, &data), &CountingAlloc);
    EXPECT_EQ(data, &calls);
    lua_close(L);
}

// A function's end on a state given no context finds no kept calls to run.
TEST(ScriptContext, AFunctionsEndOnAStateWithoutAContextRunsNothing)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    {
        ScriptFunctionScope scope(L);
        scope.End();
    }
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}

} // namespace
