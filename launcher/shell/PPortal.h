#pragma once
// The publisher's web portal that serves the splash and statistics pages. Its
// address is a setting of the launcher program: the built-in one unless
// something sets another (tests point it at a local server).
#include <string>
#include <string_view>

inline constexpr const char* kDefaultPortal = "https://portal.pebbledrivers.example";
inline constexpr const char* kSplashPagePath = "/splash/pebbledrivers/pads.php";
inline constexpr const char* kStatsPagePath = "/stats/pebbledrivers.html";

// The portal's scheme and host (and port) followed by the path; the portal's
// trailing slashes go, as the path brings its own.
std::string PortalAddress(std::string_view portal, std::string_view path);
