// The shell's plan for a request of any bytes (verb, file and parameters
// separated by NUL): only http and https addresses and documents (by their
// absolute path) go to the opener, and a program is always the file itself,
// never a command line.
#include "win_shell.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t nul = i < 2 ? rest.find('\0') : std::string_view::npos;
        parts[i] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const ShellLaunch plan = PlanShellOpen(parts[0], parts[1], parts[2], "");
    if (plan.error) {
        if (plan.error > 32 || !plan.argv.empty())
            std::abort();
        return 0;
    }
    if (plan.argv.empty())
        std::abort();
    if (plan.searchPath) {
        if (plan.argv.size() != 2 || plan.argv[0] != kAddressOpener)
            std::abort();
        const bool address = StartsNoCase(parts[1], "http:") || StartsNoCase(parts[1], "https:");
        // Anything else the opener gets is a document named by its absolute path.
        if (address ? plan.argv[1] != parts[1] : plan.argv[1].empty() || plan.argv[1][0] != '/')
            std::abort();
    } else if (plan.argv[0] != parts[1]) {
        std::abort();
    }
    return 0;
}
