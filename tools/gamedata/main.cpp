// gamedata: writes the game engine's demo data into a game folder, with the
// game starter that plays it with the game_runner at RUNNER (else the one on
// PATH).
//   gamedata OUT [--runner RUNNER]
#include "gamedata.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--runner") == 0)) {
        std::fprintf(stderr, "usage: gamedata OUT [--runner RUNNER]\n");
        return 2;
    }
    std::string runner;
    if (argc == 4) {
        std::error_code ec;
        runner = std::filesystem::absolute(argv[3], ec).string();
    }
    std::string error;
    if (!gamedata::WriteAll(argv[1], &error, runner)) {
        std::fprintf(stderr, "gamedata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
