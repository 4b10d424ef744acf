// gamedata: writes the game engine's demo data into a game folder, with the
// game starter that plays it with the game_runner at RUNNER (else the one on
// PATH).
//   gamedata OUT [--runner RUNNER]
#include "gamedata.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The usage line is shared by the help text and by the error on malformed arguments.
const char* const kUsage = "usage: gamedata OUT [--runner RUNNER]\n";

void Help()
{
    std::printf("%s", kUsage);
    std::printf("Writes the demo game into the game folder OUT (made when missing; files already there\n"
                "with the same names are replaced): the start lists, scripts, screens, levels, meshes,\n"
                "textures, sounds, music and films, and game/pebbledrivers.exe, which plays the folder.\n"
                "\n"
                "  OUT              The game folder to write.\n"
                "  --runner RUNNER  The game_runner that game/pebbledrivers.exe runs (else the one\n"
                "                   on PATH when it starts).\n"
                "  --help           Prints this and exits.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // A --help or -h anywhere wins over every other argument, even a malformed set, and exits with
    // 0.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Help();
            return 0;
        }
    // Only two shapes pass: OUT alone, or OUT --runner RUNNER in that order; anything else exits
    // with 2.
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--runner") == 0)) {
        std::fprintf(stderr, "%sgamedata --help explains them\n", kUsage);
        return 2;
    }
    std::string runner;
    if (argc == 4) {
        // The runner is made absolute against the current directory; on failure this overload
        // returns an empty path without throwing, so runner stays empty, the same value as when
        // --runner is absent.
        std::error_code ec;
        runner = std::filesystem::absolute(argv[3], ec).string();
    }
    std::string error;
    // WriteAll fills error when it fails, and the tool then exits with 1.
    if (!gamedata::WriteAll(argv[1], &error, runner)) {
        std::fprintf(stderr, "gamedata: %s\n", error.c_str());
        return 1;
    }
    std::printf("gamedata: wrote the demo game into %s (its start list data/start.txt; "
                "game/pebbledrivers.exe plays it)\n",
                argv[1]);
    return 0;
}
