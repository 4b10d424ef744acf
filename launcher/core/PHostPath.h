#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct GameFiles;

// Every path the engine builds is Windows-style ("Data\Levels\Town.lvl"). On the
// host it becomes "data/levels/town.lvl": backslashes turn into slashes and the
// whole path is lower-cased. All data on disk is stored in lower case. Every
// open, write, directory search and delete goes through HostPath, under the
// folder of the game's files.
std::string HostPath(const GameFiles& files, std::string_view enginePath);

// A folder that relative engine paths are resolved under (empty: the working
// folder). The root itself is used as given, not lower-cased.
void SetHostRoot(GameFiles& files, std::string root);

// Whether the host path, with every symbolic link on the way followed, ends
// inside the root: the text of a path can stay inside while a link in it
// leads out.
bool StaysInsideHostRoot(const GameFiles& files, std::string_view enginePath);

// Whether the path names a file at all: one that is empty or ends in a folder
// separator names a folder, and what stands there is no file refused.
bool NamesAFile(std::string_view enginePath);

// True only for regular files: on Linux a directory opens like a file.
bool IsRegularFile(const std::string& hostPath);

// fopen of HostPath(enginePath). Opening for reading goes through the door of
// the game's files (crt_read.h): what is there but is not a readable regular
// file is named as refused (PFileRefusals.h) and gives nullptr, as a missing
// file does without a word.
FILE* OpenHostFile(GameFiles& files, std::string_view enginePath, const char* mode);

// Closes a file held in a std::unique_ptr.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
