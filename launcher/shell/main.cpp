// The launcher program with the headless window back end. It takes no
// arguments: --help is answered, anything else refused before it starts.
#include "PProgram.h"

int main(int argc, char** argv)
{
    if (const int code = LauncherArguments("launcher", argc, argv); code >= 0)
        return code;
    return LauncherProgramMain("launcher");
}
