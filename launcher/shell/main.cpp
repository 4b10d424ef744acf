// The launcher program with the headless window back end. Arguments are
// ignored, as the launcher takes none.
#include "PProgram.h"

int main()
{
    return LauncherProgramMain("launcher");
}
