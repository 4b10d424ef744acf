#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameFiles;

// Builds a whole file in memory and writes it in one piece on Save, optionally
// scrambled so that CPResourceFile with the scrambled flag reads it back.
// Nothing reaches the disk before Save; a writer destroyed unsaved writes
// nothing.
class CPFileWriter {
  public:
    // The path is kept as given; it is mapped to the host, under the game's
    // files, only when saving.
    CPFileWriter(const GameFiles& files, const std::string& path, bool scrambled);
    virtual ~CPFileWriter();

    int32_t Write(const void* data, size_t n);
    int32_t WriteInt(int32_t value);           // 4 bytes, little-endian
    int32_t WriteString(const std::string& s); // int32 length, then the bytes, no terminator

    // Replaces the file with the buffer (scrambled when flagged) through
    // ReplaceHostFile: PD_S_OK, or PD_E_FAIL when the file could not be opened
    // for writing or written whole, in which case the old file stays as it was. The buffer itself is left
    // plain, so saving twice writes the same bytes twice.
    int32_t Save();

    const std::vector<uint8_t>& GetBuffer() const { return buffer_; }
    const std::string& GetPath() const { return path_; }
    // Why the last Save failed ("Permission denied", "Is a directory"); empty
    // after one that succeeded.
    const std::string& GetError() const { return error_; }

  private:
    const GameFiles& files_;
    std::vector<uint8_t> buffer_;
    std::string path_;
    bool scrambled_;
    std::string error_;
};

// Writes `size` bytes to a new file beside `hostPath`, flushes it to disk and
// renames it over `hostPath`. A file that would not open for writing (read-only,
// a folder) is refused; an existing file keeps its permissions, and a symbolic
// link is written through to its file (the save slots refuse a link that
// leads out of the game folder before they get here). On any failure the old file is
// untouched and the result is false.
bool ReplaceHostFile(const std::string& hostPath, const uint8_t* data, size_t size);
