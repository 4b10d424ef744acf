#pragma once
// The game engine's demo data, one function per family of files. Every file
// is made by our own code; paths are relative to the game folder and lower
// case.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

struct File {
    std::string path; // e.g. "data/sounds/hit1.wav"
    std::vector<uint8_t> bytes;
};

// A sound effect of the demo set with the mode it is loaded in (0 plain,
// 1 3D; 3D sounds are mono 16-bit).
struct SoundEntry {
    std::string name; // file name in data/sounds
    int mode = 0;
};
const std::vector<SoundEntry>& DemoSounds();

// Sound effects (data/sounds), music as WAV (data/music).
std::vector<File> Sounds();
std::vector<File> Music();

// An uncompressed RIFF AVI film: BI_RGB frames of 24 or 32 bits whose pixels
// are FilmPixel, optionally with 16-bit mono PCM audio of a tone.
struct FilmFormat {
    uint32_t width = 320;
    uint32_t height = 240;
    uint16_t bits = 24;
    uint32_t frames = 4;
    uint32_t usPerFrame = 100000;
    bool audio = false;
};
// The known colour 0x00RRGGBB of pixel (x, y) of a frame, y from the top.
uint32_t FilmPixel(uint32_t x, uint32_t y, uint32_t frame);
std::vector<uint8_t> MakeAvi(const FilmFormat& format);

// The two demo films (data/video): 320 x 240 24-bit with sound, 256 x 256
// 32-bit without.
std::vector<File> Films();

// A level file's records: objects (name, position, rotation quaternion,
// scale) and paths (name, closed flag, segments of 12 floats in the file's
// order: start, end, control leaving the start, control entering the end).
struct LevelObject {
    std::string name;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};
using LevelSegment = std::array<float, 12>;
struct LevelPath {
    std::string name;
    bool closed = true;
    std::vector<LevelSegment> segments;
};
struct LevelSpec {
    int32_t lightCount = 0; // the light block is written with dummy values
    std::vector<LevelObject> objects;
    std::vector<LevelPath> paths;
};
std::vector<uint8_t> MakeLevel(const LevelSpec& level);
// The records of "level1" (a ring road of radius 200) or "level2" (an oval
// over a slope).
LevelSpec DemoLevel(int number);

// The demo levels with what they pull (data/levels, data/meshes,
// data/descriptions), a mission ("mission1"), data/player.dat and
// data/coeff.dat.
std::vector<File> Levels();
// Small level files for the loader's tests (data/levels/fx_*.lvl), read with
// the assets of Levels().
std::vector<File> LevelFixtures();

// Writes files under folder (creating their folders), each through a
// temporary file and a rename. False with a message on the first failure.
bool WriteFiles(const std::string& folder, const std::vector<File>& files, std::string* error);
// Every family above.
bool WriteAll(const std::string& folder, std::string* error);

} // namespace gamedata
