// engine_host: loads the race library and drives it through its exports, as
// the game does.
//
//     engine_host [--lib PATH] <command> [arguments]
//
// The library is taken from --lib, else from PD_ENGINE_LIBRARY, else from the
// build that made this program (found from this program's own folder).
#include "commands.h"
#include "demo_drive.h"
#include "terminal_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void usage(FILE* out)
{
    std::fprintf(out, "usage: engine_host [--lib PATH] <command> [arguments]\n"
                      "Loads the race library and drives it through its exports, as the game does.\n"
                      "  --lib PATH  The race library to load, else PD_ENGINE_LIBRARY, else the one\n"
                      "              built beside this program.\n"
                      "  --help      Prints this and exits (after a command: that command's help).\n"
                      "\ncommands:\n");
    for (const auto& c : registeredCommands())
        std::fprintf(out, "%s\n", c.usage);
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line, so that a run ended from outside leaves every line it
    // printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    for (int k = i + 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::printf("usage: engine_host [--lib PATH] %s ...\n%s\n", command->name, command->usage);
            return kExitOk;
        }
    // The library seeds its random numbers from PD_ENGINE_SEED when it is a
    // number it can use, and quietly from the clock otherwise.
    if (const char* seed = std::getenv("PD_ENGINE_SEED");
        seed && *seed && (*seed < '0' || *seed > '9' || !host::parseWhole(seed, 0, 0xFFFFFFFFL))) {
        std::fprintf(stderr, "engine_host: PD_ENGINE_SEED=%s: not a whole number from 0 to 4294967295\n",
                     host::escaped(seed).c_str());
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
