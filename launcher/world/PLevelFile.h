#pragma once
// The level file ("Data\Levels\<name>.lvl"), read whole before anything is
// built, and the rules that sort its object records into kinds by name.
//
// Layout, little-endian, no magic or sizes beyond its counts: four floats of
// extents (ignored), a light count L with, when L > 0, 4 + 48 bytes of the
// first light and (L - 1) records of 28 bytes (all ignored), an object count
// and the object records (name, position, rotation quaternion, scale), a path
// count and the path records (name, closed flag, segment count, 12 floats per
// segment). Nothing after the last path is read.
#include "PByteCursor.h"
#include "PPathRecord.h"
#include "PVector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LevelObjectRecord {
    std::string name; // as stored: the text up to the first zero byte
    Vector3 position;
    D3DXQUATERNION rotation;
    Vector3 scale;
};

// One path record, for CPSpline::Build.
struct LevelPathRecord : PathRecord {
    size_t offset = 0; // where the record starts in the file
};

struct LevelFile {
    int32_t lightCount = 0;
    std::vector<LevelObjectRecord> objects;
    std::vector<LevelPathRecord> paths;
};

// Reads a whole level file from the cursor. False, with `out` unchanged and
// the cursor stopped where the fault begins, with why, when a count is
// negative, a count, string or record runs past the data (why: which part,
// "its objects"), a number of an object or path record is not finite (at
// its start; ReadPathRecord reads the paths, and one of no segment reads and
// makes no path), a checkpoint's gate value is not countable
// (GateValueCountable; at the start of its record), or when the file holds
// neither an object nor a path (at byte 0).
bool ReadLevelFile(ByteCursor& in, LevelFile& out);

// The name rules of the object records.
namespace LevelNames {

enum class Kind { Player, Opponent, Marker, Source, LeftPost, RightPost, Scenery, Dropped };

// The full name less its trailing decimal digits.
std::string BaseName(const std::string& fullName);

// What a record builds. For scenery (and for markers) `base` receives the
// base name the record goes on with: a name beginning "che" is cut at its
// first comma (and dropped in single mode) before the other tests.
Kind Classify(const std::string& fullName, bool singleMode, std::string& base);

// The value of a checkpoint gate: the second ","-token of the full name
// (checkpoint07,25 gives 25), 0 without one.
float GateValue(const std::string& fullName);
// The race counts a gate's time left in tenths of a second as an int32: a
// gate value (plus the 9 seconds every gate adds) must stay within that.
constexpr float kLongestGateTime = 200000000.0f;
// Whether a checkpoint name's gate value is a finite number within
// kLongestGateTime either way; names of other objects always are.
bool GateValueCountable(const std::string& fullName);

// A hidden marker's name "chk<number><one character><model>": the number is
// the longest run after "chk" that reads as an int32 (empty when none; it
// then counts 0), one character is skipped, the rest is the model.
struct MarkerName {
    std::string numberText;
    int32_t number = 0;
    std::string model;
};
MarkerName SplitMarker(const std::string& name);

// A source's name: the record's name from its fifth character on; empty
// for a shorter name.
std::string SourceName(const std::string& fullName);

} // namespace LevelNames
