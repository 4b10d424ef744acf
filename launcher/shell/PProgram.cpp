#include "PProgram.h"

#include "PLauncher.h"
#include "PPortal.h"
#include "win_api.h"
#include "win_shell.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int LauncherProgramMain()
{
    if (const char* portal = std::getenv("PD_PORTAL"); portal && *portal) {
        const std::string_view p = portal;
        if (p.starts_with("http://") || p.starts_with("https://"))
            SetPortal(portal);
        else
            std::fprintf(stderr, "PD_PORTAL: not an http or https address; using the built-in portal\n");
    }
    SetShellSpawning(true);
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
