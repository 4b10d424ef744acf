#pragma once
// What the host's race commands share: the demo data generator, the
// centreline files it writes beside the tracks, and the autopilot that drives
// the followed car along them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

inline constexpr double kPi = 3.14159265358979;

struct Vec {
    double x = 0, y = 0;
};
inline Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y};
}
inline double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y;
}
inline double cross(Vec a, Vec b)
{
    return a.x * b.y - a.y * b.x;
}
double length(Vec a);

// A whole number from lo to hi, or nothing.
std::optional<long> parseWhole(const std::string& s, long lo, long hi);

// `relative` (as the build wrote it, seen from the host program's folder)
// made whole.
std::string besideHost(const char* relative);

// Runs the demo data generator (PD_DEMODATA, else the one built beside the
// host) into `dir` with posix_spawn, handing on the password file (or, through
// the environment, PD_PAK_PASSWORD).
bool generateDemoData(const std::filesystem::path& dir, const std::optional<std::string>& passwordFile);

// "demo/<track>-v<variant>.path": a comment line, then "x y" a line, in the
// forward driving order. Driven the other way round the line runs backwards
// from the start.
std::optional<std::vector<Vec>> readCentreline(const std::filesystem::path& path, bool reversed);

// The car's unit heading from `getCarRot`, which points to the car's rear, in
// degrees.
Vec forwardFromRotation(double rearDegrees);

// Pursues a point of the centreline ahead of the car, further ahead the faster
// it goes, and eases off before bends.
class Autopilot {
  public:
    explicit Autopilot(std::vector<Vec> line);

    struct Controls {
        double steering, throttle;
    };

    // `forward` is the car's unit heading; speed and top speed in units per
    // frame.
    Controls drive(Vec at, Vec forward, double speed, double topSpeed);

  private:
    Vec point(std::size_t i) const { return line_[i % line_.size()]; }
    Vec direction(std::size_t i) const;
    // The nearest point of the line: anywhere at first, then near the last.
    void follow(Vec at);

    // Held below this speed (units per frame) for more than kHeldFrames while
    // asking for speed, the car reverses for kReverseFrames.
    static constexpr double kHeldSpeed = 1;
    static constexpr int kHeldFrames = 180;
    static constexpr int kReverseFrames = 45;
    // A car that moves without getting further along the line for more than
    // kStallFrames (grinding along a wall, pushing another car, hooked on a
    // post, turned round) backs out as well. The first try turns the nose
    // towards the line; each further one without progress backs out longer,
    // up to kMostReverseTries times kReverseFrames, on full lock to the other
    // side from the try before, so that no try takes the car back into the
    // place the one before left it in.
    static constexpr int kStallFrames = 360;
    static constexpr int kMostReverseTries = 3;

    // Starts backing out, given the steering that turns the nose towards the
    // line; the count of tries goes on until the car makes progress again.
    void backOut(double towardsLine);

    std::vector<Vec> line_;
    double spacing_ = 1;
    std::size_t at_ = 0;
    bool started_ = false;
    int held_ = 0;      // frames held still so far
    int reversing_ = 0; // frames of reversing left
    // The steering of the last try backing out, on its first frame.
    double reverseSteering_ = 0;
    long progress_ = 0; // points of the line passed, laps included
    long best_ = 0;     // the furthest progress so far
    int stalled_ = 0;   // frames since progress passed best_
    int tries_ = 0;     // backing out tries since then
};

} // namespace host
