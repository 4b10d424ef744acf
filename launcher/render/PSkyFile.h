#pragma once
// The text files of the sky (the sky file, the cloud-layer table, cloud sets
// and cloud files) live in the clouds folder and are read the same way: one
// logical line after the other, the first word of each a free label, then the
// values separated by blanks. A value a line lacks, or a line past the end of
// the file, reads as 0 or an empty name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameFiles;

class SkyTextFile {
  public:
    // Reads from the game's files, and names what it refuses or misses there.
    explicit SkyTextFile(GameFiles& files) : files_(files) {}

    // Reads "Data\Clouds\<name>" whole. False when the name is not a plain
    // file name of that folder or the file cannot be read; and, naming the
    // file, when it holds a zero byte or no line.
    bool Open(const std::string& name);
    // After a failed Open: whether the file was not there to read at all
    // (a file that was read and refused is named already).
    bool Missing() const { return missing_; }

    // Moves to the next line (an empty one past the end).
    void NextLine();
    int32_t Int(size_t value) const;
    float Real(size_t value) const;
    const std::string& Name(size_t value) const;
    // Whether the current line gives that value.
    bool Has(size_t value) const { return value < values_.size(); }

    // Lines not read yet: a count a file announces must fit in them.
    size_t LinesLeft() const { return next_ < lines_.size() ? lines_.size() - next_ : 0; }
    // Lines read so far, among the file's lines that hold text.
    size_t LinesRead() const { return next_; }
    // Whether a line was asked for past the end of the file.
    bool RanOut() const { return ranOut_; }
    // Where the reader stands: the number of the current line in the file
    // (the last line once it ran out), 0 before any line.
    size_t Line() const;
    // Names the file opened as refused, with the reason and Line(); text
    // given with SetText names nothing.
    void Refuse(const std::string& reason) const;

    // Builds the reader over text already in memory.
    void SetText(const std::string& text);

  private:
    GameFiles& files_;
    std::vector<std::string> lines_;
    std::vector<int32_t> lineNumbers_; // of each line in the file
    std::string path_;                 // the engine path opened
    bool missing_ = false;
    size_t next_ = 0;
    bool ranOut_ = false;
    std::vector<std::string> values_; // of the current line, label dropped
};

// True for a name that stays inside the folder it is looked up in: not
// empty, no folder separators, no "..", no drive and no NUL.
bool IsPlainFileName(const std::string& name);
// True for a path below the game folder: relative, no "..", no drive, no NUL.
bool IsGameFolderFile(const std::string& path);
