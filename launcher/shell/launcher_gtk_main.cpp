// The launcher program on the desktop: the same entry and arguments as the
// headless program, with its windows on the screen. Without a display it stops at once
// and says so, before the launcher runs (which would otherwise go on as if the
// player had closed the window, and open the statistics page).
#include "PProgram.h"
#include "gtk_win.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (const int code = LauncherArguments("launcher_gtk", argc, argv); code >= 0)
        return code;
    const GtkWin* desktop = CurrentGtkWin();
    if (!desktop || !desktop->Available()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "launcher_gtk: cannot open display%s%s\n", display && *display ? " " : "",
                     display && *display ? display : "");
        return 1;
    }
    return LauncherProgramMain("launcher_gtk");
}
