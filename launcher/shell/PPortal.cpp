#include "PPortal.h"

#include "PProcessState.h"

namespace {
std::string& Portal()
{
    static std::string portal = kDefaultPortal;
    return portal;
}

const StateReset kPortalReset(StatePart::kPortal, ResetPortal);
} // namespace

void SetPortal(std::string schemeAndHost)
{
    while (!schemeAndHost.empty() && schemeAndHost.back() == '/')
        schemeAndHost.pop_back();
    Portal() = std::move(schemeAndHost);
}

void ResetPortal()
{
    Portal() = kDefaultPortal;
}

std::string PortalAddress(std::string_view path)
{
    return Portal() + std::string(path);
}
