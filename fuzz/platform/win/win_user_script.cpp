// The scripted user's text: any bytes either fail cleanly or give actions
// whose ids and states are in range.
#include "win_user_script.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto actions = ParseUserScript(text, &error);
    if (!actions) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const UserAction& a : *actions) {
        if (a.control < -32768 || a.control > 65535 || a.state > 2)
            std::abort();
    }
    return 0;
}
