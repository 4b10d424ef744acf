#pragma once

// The program's start on Linux, shared by every window back end: a real run,
// so the shell really starts the game or opens the page. The portal that serves
// the splash and statistics pages can be set with PD_PORTAL (an http or https
// address); anything else is refused and the built-in portal is used. What
// the shell failed to start or open is reported on standard error, after the
// program's name.
int LauncherProgramMain(const char* programName);
