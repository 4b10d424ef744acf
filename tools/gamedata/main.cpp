// gamedata: writes the game engine's demo data into a game folder.
//   gamedata OUT
#include "gamedata.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gamedata OUT\n");
        return 2;
    }
    std::string error;
    if (!gamedata::WriteAll(argv[1], &error)) {
        std::fprintf(stderr, "gamedata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
