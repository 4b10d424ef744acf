#pragma once
// The game engine's demo data, one function per family of files. Every file
// is made by our own code; paths are relative to the game folder and lower
// case.
#include <array>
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

// Sound effects (data/sounds: the cars' engine main.wav, skid vizg.wav and
// nitro.wav beside the listed ones) and music (data/music: menu.wav, three
// seconds that loop, and race.ogg, Ogg Vorbis), made in gamedata_sounds.cpp.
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
struct LevelContent {
    int32_t lightCount = 0; // the light block is written with dummy values
    std::vector<LevelObject> objects;
    std::vector<LevelPath> paths;
};
std::vector<uint8_t> MakeLevel(const LevelContent& level);
// The records of "level1" (a ring road of radius 200) or "level2" (an oval
// over a slope).
LevelContent DemoLevel(int number);
// The scenery level1 places along its ring after its eight first pieces:
// road tiles, posts on the road's edges and trees.
constexpr int kRoadTiles = 64;
constexpr int kRoadsidePosts = 48;
constexpr int kRoadsideTrees = 24;
// The road tiles level2 places along its oval, on embankments.
constexpr int kLevel2RoadTiles = 78;
// The first level's glass banner over the road: where it stands on the ring
// (radians, the way the race goes), its width's half and its glass's lower
// and upper edges above the road; its glass lets through half of what lies
// behind it and lays yellow over the rest (kBannerTint, ARGB).
constexpr float kBannerAngle = 1.26f;
constexpr float kBannerHalfWidth = 6.0f, kBannerBottom = 11.0f, kBannerTop = 14.0f;
constexpr uint32_t kBannerTint = 0x80FFFF00u;
// A checkpoint gate across the road: its half width and height, the half
// thickness of its posts and beam (red: kGateRed), and the lower edge of
// the chequered banner under the beam, whose clear squares the alpha test
// cuts out (kGateChequer is the other squares' colour).
constexpr float kGateHalfWidth = 10.0f, kGateHeight = 8.0f, kGatePost = 0.3f, kGateBannerBottom = 5.6f;
constexpr uint32_t kGateRed = 0xD02020u, kGateChequer = 0xF8F8F8u;

// The demo levels with what they pull (data/levels, data/meshes,
// data/descriptions), a mission ("mission1"), data/player.dat and
// data/coeff.dat.
std::vector<File> Levels();
// Small level files for the loader's tests (data/levels/fx_*.lvl), read with
// the assets of Levels().
std::vector<File> LevelFixtures();

// Mesh, description, animation, effect and texture files of the game engine.
// A 48-byte vertex as mesh files store it.
struct MeshVertexRecord {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 1;
    uint32_t diffuse = 0x12345678; // the loader overwrites it
    uint32_t specular = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
// A 52-byte shape record: kind 0 box, 1 cylinder.
struct ShapeRecord {
    int32_t kind = 0;
    float sizeX = 0, height = 0, sizeY = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    float diameter = 0;
    float mass = 0;
};
struct MeshFrame {
    std::vector<MeshVertexRecord> vertices;
    std::vector<uint16_t> indices;
};
// A vertex animation: its frames and the frame duration in 1/2400 s.
struct VertexAnimation {
    float duration = 240;
    std::vector<MeshFrame> frames;
};
// One node of a mesh file; each layout writes the fields it has.
struct MeshNode {
    std::string name;
    std::vector<MeshVertexRecord> vertices;  // plain and p3d
    std::vector<uint16_t> indices;           // plain and p3d
    std::vector<std::array<float, 6>> boxes; // plain: centre, half extents
    float position[3] = {0, 0, 0};           // p3d and animated placement
    float rotation[4] = {0, 0, 0, 1};
    ShapeRecord physics;             // p3d and animated
    ShapeRecord box;                 // animated
    std::vector<ShapeRecord> shapes; // p3d and animated
    VertexAnimation animation;       // animated
    std::vector<MeshNode> children;
};
enum class MeshLayout { kPlain, kP3d, kAnimated };
std::vector<uint8_t> MakeMeshFile(MeshLayout layout, const std::vector<MeshNode>& roots);
void AppendVertexAnimation(std::vector<uint8_t>& out, const VertexAnimation& animation);
// The eight corners and twelve triangles of a box.
MeshFrame BoxGeometry(float cx, float cy, float cz, float hx, float hy, float hz);

// A track of a part-animation file: per key its time and a row-vector 4x4
// matrix (row by row; the fourth column is not stored).
struct PartKey {
    float time = 0.5f;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct PartTrack {
    std::string name;
    std::vector<PartKey> keys;
};
std::vector<uint8_t> MakePartAnimationFile(const std::vector<PartTrack>& tracks);

// An image of w x h in "tga" or "jpg", of a colour pattern.
std::vector<uint8_t> MakeImage(const std::string& format, int w, int h);

// Object descriptions and mesh files (data/meshes), part animations
// (data/animations), effects (data/effects) and textures (data/textures).
std::vector<File> Meshes();
std::vector<File> Animations();
std::vector<File> Effects();
std::vector<File> Textures();
// Images in the further formats the engine reads (data/textures): sample.png
// of 40 x 24 and sample.dds of 64 x 16.
std::vector<File> ImageFormats();

// The sky of the demo levels (data/clouds/skyscape1.txt and skyscape2.txt
// with their cloud sets, cloud files and cloud-layer table), the textures
// and effects they name, and the lightning's sound.
std::vector<File> Sky();
// Damaged sky files for the tests, beside the demo sky: skyscape101.txt to
// skyscape111.txt are not drawn, skyscape112.txt to skyscape117.txt have no
// weather, skyscape120.txt has a cloud naming a centre it lacks and
// skyscape121.txt a start keyframe past its last.
std::vector<File> BrokenSkies();

// The interface: the menu, shop and race HUD layouts, "lensflare2.int", the
// fonts "small" and "big" with their atlases, the screens' textures and
// effects, and data/interface/texts.txt with the display texts they name.
std::vector<File> Interface();
// The display texts of the screens (key, text).
const std::vector<std::pair<std::string, std::string>>& InterfaceTexts();

// The game's start list (data/start.txt, and data/continue.txt for a run
// that continues from a save), the shop's catalogues (data/shop.txt), the
// demo scripts (data/scripts) and the key bindings they rebind (actions.cfg).
std::vector<File> Scripts();

// game/pebbledrivers.exe, what the launcher's "Start Game" runs: a shell
// script that plays the game folder it lies in with the game engine's
// start-up program, the one at runnerPath when that is an executable file,
// else the game_runner found on PATH.
File GameStarter(const std::string& runnerPath);

// Writes files under folder (creating their folders), each through a
// temporary file and a rename. False with a message on the first failure.
bool WriteFiles(const std::string& folder, const std::vector<File>& files, std::string* error);
// Every family above, and the game starter (executable) for runnerPath.
bool WriteAll(const std::string& folder, std::string* error, const std::string& runnerPath = {});

} // namespace gamedata
