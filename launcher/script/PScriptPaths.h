#pragma once
#include <string_view>

// A file name from a script stays inside the game folder: it is refused when
// empty, absolute, with a drive, holding ".." or a NUL byte.
bool IsGameFolderPath(std::string_view path);

// An http or https address (the scheme in any case).
bool IsWebLink(std::string_view link);
