// engine_host: loads the race library and drives it through its exports, as
// the game does.
//
//     engine_host [--lib PATH] <command> [arguments]
//
// The library is taken from --lib, else from PD_ENGINE_LIBRARY, else from the
// build that made this program (found from this program's own folder).
#include "commands.h"
#include "demo_drive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void usage(FILE* out)
{
    std::fprintf(out, "usage: engine_host [--lib PATH] <command> [arguments]\n\ncommands:\n");
    for (const auto& c : registeredCommands())
        std::fprintf(out, "%s\n", c.usage);
}

} // namespace

int main(int argc, char** argv)
{
    std::string library = host::besideHost(ENGINE_DEFAULT_LIBRARY);
    if (const char* env = std::getenv("PD_ENGINE_LIBRARY"))
        library = env;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--lib") == 0) {
        library = argv[i + 1];
        i += 2;
    }
    if (i >= argc || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        usage(i >= argc ? stderr : stdout);
        return i >= argc ? kExitUsage : kExitOk;
    }
    const Command* command = nullptr;
    for (const auto& c : registeredCommands()) {
        if (std::strcmp(c.name, argv[i]) == 0)
            command = &c;
    }
    if (!command) {
        std::fprintf(stderr, "engine_host: unknown command '%s'\n", argv[i]);
        usage(stderr);
        return kExitUsage;
    }
    try {
        EngineApi engine(library);
        // Once after loading, as the game starts the library.
        engine.number("randInit");
        return command->run(engine, CommandArgs(argv + i + 1, argv + argc));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "engine_host: %s\n", ex.what());
        return kExitFailed;
    }
}
