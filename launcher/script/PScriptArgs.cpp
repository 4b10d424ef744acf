#include "PScriptArgs.h"

#include "PScriptState.h"

#include <cmath>
#include <limits>

int32_t ToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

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
