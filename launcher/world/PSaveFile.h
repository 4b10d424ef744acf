#pragma once
// The save file of one slot: the profile, the progress and the level time
// records with their ghosts. Little-endian, no header: a text is an int32
// length and its bytes; the saving time is eight uint16 values; each of the
// ten level records is a best time, a reserved int32 and a sample count, and
// only when the count is above 0 the car model and the 32-byte samples.
#include "PByteCursor.h"
#include "PGameData.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A local time as the save stores it; day of week 0 is Sunday.
struct SaveTime {
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
    bool operator==(const SaveTime&) const = default;
};

// True when `a` was taken before `b`: year, month, day, hour, minute,
// second, milliseconds in turn (the day of week plays no part).
bool IsEarlier(const SaveTime& a, const SaveTime& b);

struct SaveFile {
    static constexpr size_t kLevels = 10;
    std::string profileName;
    std::string playerName;
    SaveTime time;
    int32_t racesPassed = 0;
    int32_t points = 0;
    // A record whose ghost is empty stores no car model and no samples.
    std::array<LevelTimeRecord, kLevels> levels;
};

std::vector<uint8_t> WriteSaveFile(const SaveFile& save);

// Reads a whole save from the cursor; every length and count is checked
// against the bytes left. False for a damaged file: the cursor stops where
// the check stopped, and `out` is untouched. On success the cursor is after
// the last record; bytes after it are ignored. A record with a count of 0 or
// less reads as one without samples.
bool ReadSaveFile(ByteCursor& in, SaveFile& out);
// The same over bytes in memory, for callers that need not know where a
// damaged file stopped.
bool ReadSaveFile(std::span<const uint8_t> bytes, SaveFile& out);
