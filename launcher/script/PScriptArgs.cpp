#include "PScriptArgs.h"

#include "PScriptState.h"

bool ArgString(lua_State* L, int index, std::string& out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    size_t length = 0;
    const char* s = lua_tolstring(L, index, &length);
    out.assign(s, length);
    return true;
}

void LogScriptException(const char* what)
{
    ScriptLog(std::string("script function failed: ") + (what ? what : ""));
}
