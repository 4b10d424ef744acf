#pragma once
// The game engine's demo data, one function per family of files. Every file
// is made by our own code; paths are relative to the game folder and lower
// case.
#include <cstdint>
#include <string>
#include <utility>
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

// The interface: the menu, shop and race HUD layouts, "lensflare2.int", the
// fonts "small" and "big" with their atlases, the screens' textures and
// effects, and data/interface/texts.txt with the display texts they name.
std::vector<File> Interface();
// The display texts of the screens (key, text).
const std::vector<std::pair<std::string, std::string>>& InterfaceTexts();

// Writes files under folder (creating their folders), each through a
// temporary file and a rename. False with a message on the first failure.
bool WriteFiles(const std::string& folder, const std::vector<File>& files, std::string* error);
// Every family above.
bool WriteAll(const std::string& folder, std::string* error);

} // namespace gamedata
