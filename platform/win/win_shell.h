#pragma once
// The shell's "open": ShellExecuteA records every request, and when spawning
// is on (a real run) starts the program, or hands the address or the document
// (a regular file without execute permission whose name does not end in
// ".exe", by its absolute path) to the desktop's opener. Nothing goes through
// a command shell: the program is started with posix_spawn and an argument
// vector, and it inherits no descriptor but the standard input, output and
// error. Addresses must be http or https.
#include "win_types.h"

#include <string>
#include <string_view>
#include <vector>

struct ShellRequest {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show = 0;
    INT_PTR result = 0; // above 32 on success, else the error
};

// What the shell would start for a request: an error (at most 32), or the
// argument vector and the folder to start it in.
struct ShellLaunch {
    INT_PTR error = 0;
    bool searchPath = false; // argv[0] is looked up in PATH (the opener)
    std::vector<std::string> argv;
    std::string directory;
};

// ASCII comparisons that ignore case, as the shell compares verbs and schemes.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsNoCase(std::string_view s, std::string_view prefix);

// The program that opens http and https addresses and documents.
inline constexpr const char* kAddressOpener = "xdg-open";

ShellLaunch PlanShellOpen(std::string_view verb, std::string_view file, std::string_view parameters,
                          std::string_view directory);

// Off by default, so that nothing is started unless the program asks for it.
void SetShellSpawning(bool on);
bool ShellSpawning();

const std::vector<ShellRequest>& ShellRequests();
void ClearShellRequests();

// Why a request failed, for a person: "cannot start game/x.exe: no such
// file", "cannot open http://...: xdg-open not found"; empty when it
// succeeded.
std::string ShellFailureText(const ShellRequest& request);

// Collects the programs started earlier that have ended; returns how many are
// still running. The launcher never waits for them.
int ReapShellChildren();
// Waits for the started programs to end, at most `limitMs` milliseconds in
// all, woken by each program's exit; returns how many are still running.
int WaitShellChildren(int limitMs);
