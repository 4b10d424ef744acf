/*
 * Checks on names and links that scripts pass in: a game-folder path is refused unless it is
 * relative and has no drive, NUL or "..".
 */
#include "PScriptPaths.h"

#include "win_shell.h"

bool IsGameFolderPath(std::string_view path)
{
    // An empty name, or one rooted at either slash, is refused.
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false;
    if (path.find('\0') != std::string_view::npos || path.find("..") != std::string_view::npos)
        return false;
    return true;
}

bool IsWebLink(std::string_view link)
{
    return StartsNoCase(link, "http://") || StartsNoCase(link, "https://");
}
