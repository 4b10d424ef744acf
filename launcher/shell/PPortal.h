#pragma once
// The publisher's web portal that serves the splash and statistics pages. Its
// address is a setting: the built-in one unless something sets another (tests
// point it at a local server).
#include <string>
#include <string_view>

inline constexpr const char* kDefaultPortal = "https://portal.pebbledrivers.example";
inline constexpr const char* kSplashPagePath = "/splash/pebbledrivers/pads.php";
inline constexpr const char* kStatsPagePath = "/stats/pebbledrivers.html";

// Sets the scheme and host (and port), kept without a trailing slash.
void SetPortal(std::string schemeAndHost);
void ResetPortal();

// The portal's address followed by the path.
std::string PortalAddress(std::string_view path);
