// The launcher program with the headless window back end. It takes no
// arguments: --help is answered, anything else refused before it starts.
#include "PProgram.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1)
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::printf(
                "usage: launcher   (run it from the game's folder; it takes no arguments)\n"
                "Shows the start window, headless, then starts game/pebbledrivers.exe (not waiting for it)\n"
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
                "                    statistics pages; the built-in one otherwise.\n");
            return 0;
        }
    if (argc > 1) {
        std::fprintf(stderr,
                     "launcher: %s: not an option (the launcher takes none; launcher --help says more)\n",
                     argv[1]);
        return 2;
    }
    return LauncherProgramMain("launcher");
}
