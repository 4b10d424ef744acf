// The program's default window back end: headless, with the scripted user
// read from the environment variable PD_SCRIPTED_USER (see ParseUserScript).
// Without a script, or with one that cannot be read, the user does nothing
// and the first dialog fails with -1. What the user could not do is said on
// standard error.
#include "win_backend.h"
#include "win_headless.h"

#include <cstdio>
#include <cstdlib>

WinBackend& DefaultWinBackend()
{
    static HeadlessWin backend;
    static const bool scripted = [] {
        backend.SetNotes(
            [](const std::string& note) { std::fprintf(stderr, "PD_SCRIPTED_USER: %s\n", note.c_str()); });
        const char* text = std::getenv("PD_SCRIPTED_USER");
        if (!text) {
            std::fprintf(stderr, "PD_SCRIPTED_USER: not set, so nobody acts in the windows\n");
            return false;
        }
        std::string error;
        auto actions = ParseUserScript(text, &error);
        if (!actions) {
            std::fprintf(stderr, "PD_SCRIPTED_USER: %s\n", error.c_str());
            return false;
        }
        backend.Queue(std::move(*actions));
        return true;
    }();
    (void)scripted;
    return backend;
}
