#pragma once
#include "PByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameFiles;

// Results of loads and saves: 0 on success, the Windows-style E_FAIL otherwise.
inline constexpr int32_t PD_S_OK = 0;
inline constexpr int32_t PD_E_FAIL = static_cast<int32_t>(0x80004005u);

// A whole resource read into memory: a loose file of the game's files under
// its path, or failing that an entry of one of their pack archives
// (PPackRegistry.h). Loose files are unscrambled when the reader is created
// with the scrambled flag; pack entries always are.
//
// The readers advance one cursor (PByteCursor.h) from the front of the data
// and never read past its end: a read that runs out gives what is left and
// zeros (or an empty string), puts the position at the end and marks the
// reader overrun. A string length that is negative or larger than what remains
// is refused the same way, as is anything a reader of the cursor refuses.
class CPResourceFile {
  public:
    CPResourceFile(GameFiles& files, const std::string& path, bool scrambled);
    virtual ~CPResourceFile();

    CPResourceFile(const CPResourceFile&) = delete;
    CPResourceFile& operator=(const CPResourceFile&) = delete;

    // PD_S_OK, or PD_E_FAIL with an empty buffer.
    int32_t Load();

    const uint8_t* GetData() const { return data_.data(); }
    size_t GetSize() const { return size_; }
    const std::string& GetPath() const { return path_; }
    // The game's files the resource is read from, where its readers name
    // what they refuse.
    GameFiles& Files() const { return files_; }

    int32_t Read(void* destination, size_t n);
    int32_t ReadInt();
    float ReadFloat();
    std::string ReadString();

    size_t GetPosition() const { return cursor_.Ok() ? cursor_.Position() : size_; }
    bool Overrun() const { return !cursor_.Ok(); }
    // The cursor the readers advance, for readers of whole records: a copy
    // read on and assigned back takes a record only when all of it reads.
    ByteCursor& Cursor() { return cursor_; }

    // Takes bytes that are already in memory in place of a load, for parsers
    // fed from elsewhere. Both put the reader at the front of the data.
    void SetData(const uint8_t* data, size_t size);

  private:
    int32_t LoadLoose();
    int32_t LoadFromPacks();
    void Allocate(size_t size);
    void Release();

    GameFiles& files_;
    std::vector<uint8_t> data_;
    size_t size_ = 0;
    std::string path_;
    std::string givenPath_; // as the reader gave it, for naming a refusal
    bool scrambled_;
    ByteCursor cursor_;
};

// Finds the first file that matches a pattern whose last component may hold the
// wildcards "*" and "?" ("Data\Textures\grass*.dds"). Only regular files
// count; of several matches the one whose name sorts first is taken.
class CPFileFinder {
  public:
    CPFileFinder(const GameFiles& files, const std::string& pattern);
    virtual ~CPFileFinder();

    // PD_S_OK with the file name of the match in GetFileName(), or PD_E_FAIL.
    int32_t FindFirst();
    const std::string& GetFileName() const { return fileName_; }

  private:
    const GameFiles& files_;
    std::string pattern_;
    std::string fileName_;
};

// True when `name` matches `pattern`, where "*" stands for any run of
// characters and "?" for any one character.
bool MatchWildcard(const std::string& pattern, const std::string& name);
