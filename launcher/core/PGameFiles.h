#pragma once
// The game's files as one process state sees them: the folder they are under,
// the files its readers refused or did not find, and the pack archives
// searched for what is not there as a loose file. Each state has its own; the
// readers are handed it by whoever made them.
#include "PFileRefusals.h"
#include "PPackRegistry.h"

#include <set>
#include <string>
#include <vector>

struct GameFiles {
    // Where the game's files are (SetHostRoot); empty, the working folder.
    // Set by the program's entry as the engine starts.
    std::string hostRoot;

    // The refused files in the order they were named, and the lower-cased
    // paths named so far.
    std::vector<FileRefusal> refusals;
    std::set<std::string> refusedPaths;
    // The files looked for and not found, in the order they were first
    // looked for, and their lower-cased paths.
    std::vector<std::string> missing;
    std::set<std::string> missingPaths;

    // The registered pack archives, searched in registration order.
    std::vector<PackEntry> packs;
};
