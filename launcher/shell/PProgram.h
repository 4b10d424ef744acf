#pragma once

// The program's start on Linux, shared by every window back end: a real run,
// so the shell really starts the game or opens the page. The portal that serves
// the splash and statistics pages can be set with PD_PORTAL (an http or https
// address); anything else is refused and the built-in portal is used. What
// the shell failed to start or open is reported on standard error, after the
// program's name.
int LauncherProgramMain(const char* programName);

// The program takes no arguments: --help (or -h) is answered (exit 0), any
// other argument refused on standard error (exit 2). -1 when there are none
// and the program goes on.
int LauncherArguments(const char* programName, int argc, char** argv);
