#pragma once
// Files a reader refused as damaged or unusable. Each file is named once (the
// first refusal of its path counts), with the reason and where in the file
// the reader stopped ("line 3", "byte 120"), on standard error at once and
// in a list that the start-up program's report reads. The reader's caller
// still gets its usual failure result.
//
// Every reader names what it refuses through these calls only: the place is
// given as a number and worded here, so that the list, the count and the
// wording stay the same for every kind of file.
#include "PByteCursor.h"
#include "PTextFile.h"

#include <cstddef>
#include <string>
#include <vector>

struct GameFiles;

struct FileRefusal {
    std::string path;   // the engine path as the reader was given it
    std::string reason; // what was wrong
    std::string where;  // "line N", "byte N", or empty for the whole file
};

// Names the refused file as a whole unless its path (case-insensitive) was
// named before.
void RefuseFile(GameFiles& files, const std::string& path, const std::string& reason);
// The same at a line (counted from 1; 0 names the whole file).
void RefuseFileAtLine(GameFiles& files, const std::string& path, const std::string& reason, size_t line);
// The same at a byte offset.
void RefuseFileAt(GameFiles& files, const std::string& path, const std::string& reason, size_t byteOffset);
// Names a binary file whose reader stopped the cursor: what the file was
// taken for ("damaged pack archive"), then the reason the reader gave, if
// any, at the byte where the cursor stopped. With no kind the reader's
// reason says it all.
void RefuseFileWhereStopped(GameFiles& files, const std::string& path, const std::string& kind,
                            const ByteCursor& in);
// Names a text file whose reader noted where it found it damaged, with the
// reader's reason at that line; nothing when the reader found it whole.
void RefuseFileWhereStopped(GameFiles& files, const std::string& path, const TextStop& stop);
// Names a file that is there but that its reader refused; a missing file is
// not named (its caller reports it as missing). Something there that is not a
// readable regular file is named with what it is in place of `reason`.
void RefuseFileIfPresent(GameFiles& files, const std::string& path, const std::string& reason);
// Names what is at the path when it is there but is not a readable regular
// file (a folder, a pipe, a device, a loop of links, a file we may not read),
// with what it is; true when it named it.
bool RefuseIfNotReadable(GameFiles& files, const std::string& path);

// Names a text file that holds a zero byte (no text does: a file of zero
// bytes, or one with a block of them written over it, is damage) at the
// first one; true when it does hold one.
bool RefuseZeroByte(GameFiles& files, const std::string& path, const void* data, size_t size);

// Whether the path (case-insensitive) was named.
bool IsFileRefused(const GameFiles& files, const std::string& path);

// Every file named so far, in order.
const std::vector<FileRefusal>& FileRefusals(const GameFiles& files);
// Empties the list; a file refused after it is named again.
void ClearFileRefusals(GameFiles& files);
// One line of text: "<path>: <reason> (<where>)".
std::string DescribeRefusal(const FileRefusal& refusal);

// Files the game looked for and did not find (a texture, an effect, a
// description, a sky file, a sound, a music file, a screen layout), each
// named once (case-insensitive) in the order they were first looked for.
// Something at the path that could not be read is no missing file: it is
// left to the refusals. A stand-by file that replaces a missing one is named
// too when it is missing itself.
void NoteMissingFile(GameFiles& files, const std::string& path);
// Every file named missing so far, in order.
const std::vector<std::string>& MissingFiles(const GameFiles& files);
// Empties the list (with ClearFileRefusals too).
void ClearMissingFiles(GameFiles& files);
