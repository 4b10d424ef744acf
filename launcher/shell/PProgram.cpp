#include "PProgram.h"

#include "PConfig.h"
#include "PLauncher.h"
#include "PPortal.h"
#include "PProcessState.h"
#include "win_api.h"
#include "win_shell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

int LauncherProgramMain(const char* programName)
{
    // Fresh, and taken down once the report below has read the shell's record.
    ProcessState state;
    // The settings store the start window saves through exists before the
    // window opens.
    state.Provide(StatePart::kConfig, MakeEngineConfig(), &LauncherContext::config);
    if (const char* portal = std::getenv("PD_PORTAL"); portal && *portal) {
        const std::string_view p = portal;
        if (p.starts_with("http://") || p.starts_with("https://"))
            SetPortal(portal);
        else
            std::fprintf(stderr, "PD_PORTAL: not an http or https address; using the built-in portal\n");
    }
    SetShellSpawning(true);
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);

    // The launcher goes on as if what it started had started; the person who
    // ran it learns here why nothing came up.
    for (const ShellRequest& r : ShellRequests()) {
        const std::string failure = ShellFailureText(r);
        if (failure.empty())
            continue;
        std::string hint;
        const bool address = PlanShellOpen(r.verb, r.file, "", "").searchPath;
        if (r.result == ERROR_FILE_NOT_FOUND && !address && !r.file.starts_with("/")) {
            std::error_code ec;
            hint = " in " + std::filesystem::current_path(ec).string() +
                   " (run the launcher from the game's folder)";
        }
        std::fprintf(stderr, "%s: %s%s\n", programName, failure.c_str(), hint.c_str());
    }
    return result;
}
