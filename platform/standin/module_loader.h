#pragma once
// Modules a program opens only when it needs what they hold (the painter,
// the mixer), so that a run that needs none maps none of their libraries.
// A module sits in one of the program's library folders (its run path names
// the module's folder) and shows nothing but its entry.
#include <string>

namespace standin {

// Loads the module `file` (a file name, no folder) from the first of the
// program's library folders that holds it and returns the address of its
// `entry`. Null, with *error naming `what` ("the painter's module"), when no
// folder holds it, it does not load or it has no such entry. The module stays
// loaded: what it makes may live as long as the program.
void* OpenModuleEntry(const char* what, const char* file, const char* entry, std::string* error);

// Whether the module (or library) `file` is loaded in this process, found
// by its soname.
bool ModuleLoaded(const char* file);

} // namespace standin
