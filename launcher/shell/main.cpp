// The program's start on Linux: a real run, so the shell really starts the
// game or opens the page. Arguments are ignored, as the launcher takes none.
#include "PLauncher.h"
#include "win_api.h"
#include "win_shell.h"

int main()
{
    SetShellSpawning(true);
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
