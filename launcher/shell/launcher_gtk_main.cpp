// The launcher program on the desktop: the same entry as the headless
// program, with its windows on the screen.
#include "PProgram.h"

int main()
{
    return LauncherProgramMain();
}
