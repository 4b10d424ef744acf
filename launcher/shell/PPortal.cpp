/*
 * Joins portal and path after dropping the portal's trailing slashes: "a//" and "/b" give "a/b".
 */
#include "PPortal.h"

std::string PortalAddress(std::string_view portal, std::string_view path)
{
    while (!portal.empty() && portal.back() == '/')
        portal.remove_suffix(1);
    return std::string(portal) + std::string(path);
}
