#include "PScriptPaths.h"

namespace {
bool StartsNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}
} // namespace

bool IsGameFolderPath(std::string_view path)
{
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
