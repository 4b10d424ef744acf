/*
 * Starts the launcher on Linux. LauncherArguments checks the command line, and LauncherProgramMain
 * builds the core state with its config store and picks the portal from PD_PORTAL. It then runs
 * WinMain with shell spawning switched on, and afterwards walks the shell's recorded requests to
 * report each failure on standard error.
 */
#include "PProgram.h"

#include <cstdio>
#include <cstring>

#include "PConfig.h"
#include "PCoreParts.h"
#include "PLauncher.h"
#include "PPortal.h"
#include "PStateOwner.h"
#include "win_api.h"
#include "win_shell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

int LauncherArguments(const char* programName, int argc, char** argv)
{
    // Only argv[1] is looked at; anything after it is ignored, so "--help x" still prints the
    // help.
    if (argc <= 1)
        return -1;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf(
            "usage: %s   (run it from the game's folder; it takes no arguments)\n"
            "Shows the start window, then starts game/pebbledrivers.exe (not waiting for it)\n"
            "or opens the statistics page with xdg-open, and ends.\n"
            "\n"
            "  --help            Prints this and exits.\n"
            "\n"
            "Settings read from the environment:\n"
            "  PD_SCRIPTED_USER  What the person at the screen does, actions separated by ';' or\n"
            "                    line breaks: \"click ID\" (refused on a hidden or disabled\n"
            "                    control), \"command ID\" (the control's command, even when hidden),\n"
            "                    \"check ID STATE\" (0 clear, 1 checked, 2 indeterminate) and "
            "\"close\".\n"
            "                    Without it nobody acts: the window fails and the statistics page\n"
            "                    is opened. \"click 1000\" clicks Start Game, \"click 1002\" Exit.\n"
            "  PD_PORTAL         The web portal (an http or https address) of the splash and\n"
            "                    statistics pages; the built-in one otherwise.\n",
            programName);
        return 0;
    }
    std::fprintf(stderr, "%s: %s: not an option (the launcher takes none; %s --help says more)\n",
                 programName, argv[1], programName);
    return 2;
}

int LauncherProgramMain(const char* programName)
{
    // Fresh, and taken down once the report below has read the shell's record.
    CoreState state;
    // The settings store the start window saves through exists before the
    // window opens.
    state.Provide(StatePart::kConfig, MakeEngineConfig(state.Context().settings), &CoreParts::config);
    std::string portal = kDefaultPortal;
    // An unset or empty PD_PORTAL keeps the built-in portal without a message.
    if (const char* given = std::getenv("PD_PORTAL"); given && *given) {
        const std::string_view p = given;
        if (p.starts_with("http://") || p.starts_with("https://"))
            portal = given;
        else
            std::fprintf(stderr, "PD_PORTAL: not an http or https address; using the built-in portal\n");
    }
    SetShellSpawning(true);
    // WinMain always returns 0, so this is the program's result whatever the shell did.
    const int result =
        WinMain(state.Context(), portal, GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);

    // The launcher goes on as if what it started had started; the person who
    // ran it learns here why nothing came up.
    for (const ShellRequest& r : ShellRequests()) {
        const std::string failure = ShellFailureText(r);
        // An empty text marks a request that succeeded.
        if (failure.empty())
            continue;
        std::string hint;
        const bool address = PlanShellOpen(r.verb, r.file, "", "").searchPath;
        // The folder hint is added only for a file not found whose plan has no searchPath and
        // whose name is relative, e.g. game\pebbledrivers.exe run from another folder.
        if (r.result == ERROR_FILE_NOT_FOUND && !address && !r.file.starts_with("/")) {
            std::error_code ec;
            // The error_code form does not throw; if the current folder cannot be read, the hint
            // names an empty path.
            hint = " in " + std::filesystem::current_path(ec).string() +
                   " (run the launcher from the game's folder)";
        }
        std::fprintf(stderr, "%s: %s%s\n", programName, failure.c_str(), hint.c_str());
    }
    return result;
}
