/*
 * Gives the race commands their helpers: files beside the host program, the demo data generator
 * run as a child, a track's centreline, and the autopilot. The autopilot keeps the index of the
 * nearest centreline point between calls: each drive first moves it with follow, then steers for a
 * point ahead, slows for the sharpest bend in reach and, when the car stops getting further along
 * the line, backs it out in longer, alternating tries.
 */
#include "demo_drive.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace host {

namespace fs = std::filesystem;

std::string besideHost(const char* relative)
{
    std::error_code ec;
    // When the link cannot be read, `self` is empty and the result is `relative` seen from the
    // current folder.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / relative).lexically_normal().string();
}

double length(Vec a)
{
    return std::sqrt(dot(a, a));
}

std::optional<long> parseWhole(const std::string& s, long lo, long hi)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The empty check is needed because strtol leaves `end` at the start, on the terminator, for
    // "". Leading spaces pass: " 42" gives 42, "42x" gives nothing.
    if (s.empty() || *end != '\0' || v < lo || v > hi)
        return std::nullopt;
    return v;
}

bool generateDemoData(const fs::path& dir, const std::optional<std::string>& passwordFile)
{
    const char* setting = std::getenv("PD_DEMODATA");
    // An empty PD_DEMODATA counts as unset.
    const std::string program = setting && *setting ? setting : besideHost(DEMODATA_DEFAULT_PROGRAM);
    std::vector<std::string> args{program, dir.string()};
    if (passwordFile) {
        args.emplace_back("--password-file");
        args.push_back(*passwordFile);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::printf("generating the demo data in %s\n", dir.c_str());
    // Flushed so that this line comes out before anything the child writes to the same output.
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A child ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::vector<Vec>> readCentreline(const fs::path& path, bool reversed)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<Vec> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Vec p;
        // One bad line rejects the whole file; fields after y are ignored.
        if (!(fields >> p.x >> p.y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        points.push_back(p);
    }
    if (points.size() < 3)
        return std::nullopt;
    if (reversed)
        std::reverse(points.begin() + 1, points.end());
    return points;
}

Vec forwardFromRotation(double rearDegrees)
{
    const double r = rearDegrees * kPi / 180;
    // Example: 0 degrees gives (-1, 0) and 90 degrees gives (0, 1).
    return {-std::cos(r), std::sin(r)};
}

Autopilot::Autopilot(std::vector<Vec> line) : line_(std::move(line))
{
    double total = 0;
    // point(n) wraps to the first point, so the closing segment counts too. A square of side 10
    // gives a total of 40 and a spacing of 10.
    for (std::size_t i = 0; i < line_.size(); ++i)
        total += length(point(i + 1) - point(i));
    spacing_ = std::max(total / static_cast<double>(line_.size()), 1.0);
}

Autopilot::Controls Autopilot::drive(Vec at, Vec forward, double speed, double topSpeed)
{
    follow(at);
    const auto ahead = [&](double distance) {
        // Counts points, not distance: 90 units at a spacing of 10 is 9 points on; point() wraps
        // the index.
        return at_ + static_cast<std::size_t>(std::ceil(distance / spacing_));
    };
    // Steer for the point one look-ahead on: positive steering turns the
    // car clockwise, towards (hy, -hx).
    const Vec target = point(ahead(90 + 8 * speed)) - at;
    const double angle = std::atan2(cross(forward, target), dot(forward, target));
    // The gain of 2.5 reaches full lock at about 0.4 radians off target.
    const double steering = std::clamp(-2.5 * angle, -1.0, 1.0);
    // The sharpest turn of the road within the braking distance.
    double bend = 0;
    const Vec now = direction(at_);
    for (std::size_t i = at_; i <= ahead(150 + 25 * speed); ++i) {
        const Vec d = direction(i);
        bend = std::max(bend, std::fabs(std::atan2(cross(now, d), dot(now, d))));
    }
    // A straight gives the full top speed; a bend of 0.45 pi (81 degrees) or sharper gives the
    // least, 0.55 of it.
    const double wanted = topSpeed * std::clamp(1 - 0.5 * bend / (kPi / 2), 0.55, 1.0);
    const double throttle = std::clamp(0.5 * (wanted - speed), -1.0, 1.0);
    // A car held still (against a wall, or another car) backs away, turning
    // its nose towards the road; the count outlasts the start's countdown.
    if (reversing_ > 0) {
        --reversing_;
        // The first try steers against the steering worked out this frame; later tries keep their
        // fixed lock.
        return {tries_ == 1 ? -steering : reverseSteering_, -1};
    }
    if (progress_ > best_) {
        best_ = progress_;
        stalled_ = 0;
        tries_ = 0;
    } else if (++stalled_ > kStallFrames) {
        backOut(-steering);
        return {reverseSteering_, -1};
    }
    held_ = throttle > 0 && speed < kHeldSpeed ? held_ + 1 : 0;
    // This frame still drives forward; the reversing starts on the next call.
    if (held_ > kHeldFrames)
        backOut(-steering);
    return {steering, throttle};
}

void Autopilot::backOut(double towardsLine)
{
    held_ = 0;
    stalled_ = 0;
    // 45 frames on the first try, 90 on the second, 135 from the third on.
    reversing_ = kReverseFrames * std::min(tries_ + 1, kMostReverseTries);
    reverseSteering_ = tries_ == 0 ? towardsLine : reverseSteering_ > 0 ? -1.0 : 1.0;
    ++tries_;
}

Vec Autopilot::direction(std::size_t i) const
{
    const Vec d = point(i + 1) - point(i);
    const double l = length(d);
    // A zero-length segment, from a repeated point, gives (1, 0) rather than dividing by zero.
    return l > 0 ? Vec{d.x / l, d.y / l} : Vec{1, 0};
}

void Autopilot::follow(Vec at)
{
    const std::size_t n = line_.size();
    std::size_t from = 0, count = n;
    if (started_) {
        // Searches from 10 points behind the last to 59 ahead; adding n keeps the unsigned index
        // from going below zero.
        from = at_ + n - std::min<std::size_t>(10, n);
        count = std::min<std::size_t>(70, n);
    }
    double best = -1;
    const std::size_t was = at_;
    for (std::size_t k = 0; k < count; ++k) {
        const double d = length(point(from + k) - at);
        if (best < 0 || d < best) {
            best = d;
            at_ = (from + k) % n;
        }
    }
    // The step along the line, the short way round.
    if (started_) {
        const auto step = static_cast<long>((at_ + n - was) % n);
        // A step of more than half a lap counts backwards: with n = 100, from 2 to 98 is -4.
        progress_ += step <= static_cast<long>(n / 2) ? step : step - static_cast<long>(n);
    }
    // The first call searches the whole line and adds no progress.
    started_ = true;
}

} // namespace host
