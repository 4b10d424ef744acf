#pragma once
// The game's start list ("data\start.txt"): what the runner loads before the
// first frame and the scripted user that plays the person at the screen.
//
//   [packs]     one archive per line, registered in order
//   [fonts]     one font name per line ("Data\Fonts\<name>.fnt")
//   [sounds]    name,mode          mode 0 plain, 1 3D
//   [scripts]   name,categories,chunk   categories separated by blanks, may be empty
//   [input]     frame,move,x,y     the mouse to pixel (x, y)
//               frame,press[,button] / frame,release[,button]   at the mouse
//               frame,key,code     a key press
//
// Comments ("//", "/* */") and blank lines are ignored; names are engine
// paths and must stay inside the game folder.
#include "PTextFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameFiles;

struct StartScript {
    std::string name;
    std::vector<std::string> categories;
    std::string chunk;
};

struct StartInput {
    enum Kind { kMove, kPress, kRelease, kKey };
    int32_t frame = 0;
    Kind kind = kMove;
    float x = 0, y = 0;
    int32_t value = 0; // the button, or the key code
};

struct StartSound {
    std::string name;
    int mode = 0;
};

struct StartList {
    std::vector<std::string> packs;
    std::vector<std::string> fonts;
    std::vector<StartSound> sounds;
    std::vector<StartScript> scripts;
    std::vector<StartInput> input; // in frame order (stable)
};

// Reads a start list. A bad line gives false, leaves `out` as it was and
// stops `stop` at the line (from 1) with what is wrong with it.
bool ParseStartList(const char* text, size_t size, StartList& out, TextStop& stop);
// The same over the file at an engine path (loose or in a pack).
bool LoadStartList(GameFiles& files, const std::string& path, StartList& out, std::string* error);
