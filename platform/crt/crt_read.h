#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one way the game's files are opened for reading. Only a regular file
// that we may read opens; anything else at the path (a folder, a named pipe,
// a socket, a device, a loop of symbolic links, a file we may not read) is
// refused before a byte is read, and the open never waits: a named pipe with
// no writer or a device is turned away at once. A path with nothing behind it
// is missing, which is not a refusal.
enum class FileOpen {
    kOpened,
    kMissing,
    kRefused,
};

// Opens `path` for reading: kOpened with `fd` set (blocking reads, closed on
// exec); kMissing when nothing is there (nor any folder on the way); kRefused
// with `why`, worded for a refusal line ("a directory, not a file").
FileOpen OpenFileForReading(const std::string& path, int& fd, std::string& why);

// Reads the whole file through OpenFileForReading into `bytes` (replaced
// only on kOpened). A file of more than `cap` bytes is refused by what it
// holds, not by what it claims: the memory taken grows with the bytes read.
FileOpen ReadWholeFile(const std::string& path, size_t cap, std::vector<uint8_t>& bytes, std::string& why);

// Why the file at `path` would be refused, or "" when it opens or is missing.
std::string WhyNotReadable(const std::string& path);
