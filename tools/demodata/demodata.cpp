/*
 * Builds the demo data: each circuit's corner polygon becomes a Centreline of straights and arcs,
 * which buildTrackVariant samples into walls, posts, gates, start grids and traffic lanes, then
 * serialises with the big-endian writers into the .col, .ai and .trf files. The car and driver
 * tables are encoded the same way. writeDemoData drives it all: it writes the plain tables, builds
 * every variant of every track, writes each centreline as text, and packs each track's files, the
 * sounds and the music into enciphered archives through writeArchive's staging folder. Geometry
 * and range errors surface as exceptions, which writeDemoData turns into false.
 */
#include "demodata.h"

#include "demo_sounds.h"

#include "pak_archive.h"
#include "pak_cipher.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace demodata {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Circuits are laid out around (0, 0) and moved here, so that every
// coordinate is positive and well away from 0.
constexpr double kOrigin = 3000;
// Sampling distances along the centreline: walls every ~40 units and the host's centreline every
// ~50; stepsFor rounds each to a whole count.
constexpr double kWallSpacing = 40;
constexpr double kCentrelineSpacing = 50;
constexpr double kStartBehind = 70; // first row's centre behind the start gate
// Start rows are 80 apart along the line and the slots sit 50 to either side of it, so the third
// row, holding slots 4 and 5, lies 70 + 160 = 230 behind the gate, inside kStartZone.
constexpr double kStartRow = 80;
constexpr double kStartSide = 50;
// No gate but the start gate this close to it: room for the start grids.
constexpr double kStartZone = 300;

// The corners of each circuit's centreline, in driving order.
using Polygon = std::vector<Point>;
// Coordinates are given before kOrigin is added. Each edge must be longer than the tangent lengths
// of its two corners (300 each at a right angle), else Centreline throws logic_error.
const Polygon kCircuits[kTrackCount][kVariants] = {
    // paris
    {{{0, 0}, {3200, 0}, {3200, 2000}, {0, 2000}},
     {{0, 0}, {3200, 0}, {3200, 1000}, {1800, 1000}, {1800, 2000}, {0, 2000}},
     {{0, 0}, {3600, 0}, {3600, 2000}, {2400, 2000}, {2400, 2800}, {1200, 2800}, {1200, 2000}, {0, 2000}}},
    // london
    {{{0, 0}, {2400, 0}, {3400, 1000}, {2400, 2000}, {0, 2000}, {-800, 1000}},
     {{0, 0}, {3600, 0}, {3600, 2400}, {2400, 2400}, {2400, 1200}, {1200, 1200}, {1200, 2400}, {0, 2400}},
     {{0, 0}, {3000, 0}, {3600, 600}, {3600, 2000}, {0, 2000}}},
    // rome
    {{{0, 0}, {3600, 0}, {1800, 2400}},
     {{0, 0}, {3600, 0}, {3600, 1200}, {2000, 2400}, {0, 2400}},
     {{0, 0}, {4000, 0}, {3200, 2200}, {800, 2200}}},
    // berlin
    {{{0, 0}, {2000, 0}, {2000, 1000}, {3400, 1000}, {3400, 2600}, {0, 2600}},
     {{0, 0}, {3600, 0}, {3600, 1200}, {2400, 1200}, {2400, 2400}, {0, 2400}},
     {{0, 0},
      {1200, 0},
      {1200, -1000},
      {2400, -1000},
      {2400, 0},
      {3600, 0},
      {3600, 1200},
      {2400, 1200},
      {2400, 2200},
      {1200, 2200},
      {1200, 1200},
      {0, 1200}}},
};

Point operator+(Point a, Point b)
{
    return {a.x + b.x, a.y + b.y};
}
Point operator-(Point a, Point b)
{
    return {a.x - b.x, a.y - b.y};
}
Point operator*(Point a, double k)
{
    return {a.x * k, a.y * k};
}
double dot(Point a, Point b)
{
    return a.x * b.x + a.y * b.y;
}
double cross(Point a, Point b)
{
    return a.x * b.y - a.y * b.x;
}
double norm(Point a)
{
    return std::sqrt(dot(a, a));
}
Point unit(Point a)
{
    // Consecutive corners must differ: a zero-length vector has no direction.
    return a * (1 / norm(a));
}
// Rotates a quarter turn anticlockwise, so (1, 0) becomes (0, 1); the code calls that side left,
// and a positive cross product turns towards it.
Point leftOf(Point t)
{
    return {-t.y, t.x};
}
// Whole units, as the binary files store them.
Point rounded(Point p)
{
    return {std::round(p.x), std::round(p.y)};
}

// A piece of the centreline: a straight from `from` along `dir`, or an arc
// round `centre` starting at angle `angle0` and turning by `turn` (±1).
struct Piece {
    // Straights use from and dir; arcs use centre, radius, angle0 and turn, with from kept as the
    // arc's start point.
    bool arc = false;
    double length = 0;
    Point from, dir;
    Point centre;
    double radius = 0, angle0 = 0, turn = 0;
};

struct Sample {
    Point at;
    Point tangent; // unit, in the driving direction
};

// The centreline of a rounded polygon, by arc length from the middle of its
// longest straight.
class Centreline {
  public:
    explicit Centreline(const Polygon& corners)
    {
        const std::size_t n = corners.size();
        std::vector<Point> arcStart(n), arcEnd(n);
        std::vector<Piece> arcs(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Point v = corners[i] + Point{kOrigin, kOrigin};
            // a is the direction arriving at corner i and b the one leaving it; phi is the signed
            // turn between them, positive to the left.
            const Point a = unit(corners[i] - corners[(i + n - 1) % n]);
            const Point b = unit(corners[(i + 1) % n] - corners[i]);
            const double phi = std::atan2(cross(a, b), dot(a, b));
            // Tangent length from the vertex to where the arc meets each edge: a right-angle
            // corner gives 300 · tan 45° = 300, so the arc starts 300 before the vertex, ends 300
            // after it and is 300 · π/2 ≈ 471 long.
            const double t = kCornerRadius * std::tan(std::fabs(phi) / 2);
            arcStart[i] = v - a * t;
            arcEnd[i] = v + b * t;
            Piece& arc = arcs[i];
            arc.arc = true;
            arc.turn = phi > 0 ? 1 : -1;
            arc.radius = kCornerRadius;
            // The centre lies one radius towards the side the road turns to, perpendicular to the
            // arriving direction at the arc's start.
            arc.centre = arcStart[i] + (arc.turn > 0 ? leftOf(a) : leftOf(a) * -1) * kCornerRadius;
            const Point r = arcStart[i] - arc.centre;
            arc.angle0 = std::atan2(r.y, r.x);
            arc.length = kCornerRadius * std::fabs(phi);
            arc.from = arcStart[i];
        }
        // Straight i runs from the end of corner i to the start of corner i + 1.
        std::size_t longest = 0;
        std::vector<Piece> straights(n);
        for (std::size_t i = 0; i < n; ++i) {
            Piece& s = straights[i];
            s.from = arcEnd[i];
            const Point d = arcStart[(i + 1) % n] - arcEnd[i];
            s.length = norm(d);
            const Point edge = corners[(i + 1) % n] - corners[i];
            // A straight pointing against its edge means the arcs of its two corners overlap.
            if (dot(d, edge) <= 0)
                throw std::logic_error("circuit corners too close for their arcs");
            s.dir = unit(d);
            // The strict comparison keeps the first of equally long straights: on the paris
            // rectangle, straight 0 (3200 − 600 = 2600) wins over the equal straight 2.
            if (s.length > straights[longest].length)
                longest = i;
        }
        // From the middle of the longest straight, once round.
        Piece fromMiddle = straights[longest];
        fromMiddle.length /= 2;
        fromMiddle.from = straights[longest].from + straights[longest].dir * fromMiddle.length;
        pieces_.push_back(fromMiddle);
        for (std::size_t k = 1; k <= n; ++k) {
            const std::size_t i = (longest + k) % n;
            pieces_.push_back(arcs[i]);
            // The straight after the last arc is the longest one again, already covered by the two
            // halves.
            if (k < n)
                pieces_.push_back(straights[i]);
        }
        Piece toMiddle = straights[longest];
        toMiddle.length /= 2;
        pieces_.push_back(toMiddle);
        // Paris variant 0: 2 · 2600 + 2 · 1400 + 4 · 471.2 ≈ 9885.
        for (const auto& p : pieces_)
            length_ += p.length;
    }

    double length() const { return length_; }

    Sample at(double s) const
    {
        // Wraps any s into [0, length), so negative distances count back from the start, as the
        // forward start grid uses.
        s = std::fmod(s, length_);
        if (s < 0)
            s += length_;
        for (const auto& p : pieces_) {
            // The last piece takes any remainder left by floating-point rounding, clamped to its
            // length.
            if (s <= p.length || &p == &pieces_.back())
                return on(p, std::min(s, p.length));
            s -= p.length;
        }
        return {};
    }

    // The middle of every corner, with its turn (+1 to the left, -1 to the
    // right).
    std::vector<std::pair<double, Sample>> cornerApexes() const
    {
        std::vector<std::pair<double, Sample>> out;
        for (const auto& p : pieces_) {
            if (p.arc)
                out.push_back({p.turn, on(p, p.length / 2)});
        }
        return out;
    }

  private:
    static Sample on(const Piece& p, double s)
    {
        if (!p.arc)
            return {p.from + p.dir * s, p.dir};
        // turn +1 runs anticlockwise; the tangent is the radius direction rotated a quarter turn,
        // flipped for right turns so that it follows the driving direction.
        const double a = p.angle0 + p.turn * s / p.radius;
        const Point r{std::cos(a), std::sin(a)};
        return {p.centre + r * p.radius, Point{-r.y, r.x} * p.turn};
    }

    std::vector<Piece> pieces_;
    double length_ = 0;
};

// ---- byte writers (big-endian) ----

void be(std::vector<uint8_t>& out, uint32_t v, int n)
{
    // Writes the low n bytes of v, most significant first: be(out, 0x1234, 2) gives 0x12 0x34.
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A count: a width byte, then that many bytes.
void count(std::vector<uint8_t>& out, std::size_t v)
{
    // Smallest width that holds v: 300 gives the width byte 2, then 0x01 0x2C.
    const int width = v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
    out.push_back(static_cast<uint8_t>(width));
    be(out, static_cast<uint32_t>(v), width);
}

void coordinate(std::vector<uint8_t>& out, double v)
{
    // The negated test also rejects NaN.
    if (!(v >= 0 && v < 16777216))
        throw std::logic_error("coordinate outside the 24-bit range");
    be(out, static_cast<uint32_t>(std::lround(v)), 3);
}

void point(std::vector<uint8_t>& out, Point p)
{
    coordinate(out, p.x);
    coordinate(out, p.y);
}

void signed32(std::vector<uint8_t>& out, double v)
{
    // Negative values go in two's complement: −1 becomes FF FF FF FF.
    be(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))), 4);
}

// The stored angle: hundredths of (180 − heading in degrees), within a turn.
uint16_t startAngle(double heading)
{
    // Heading 0 stores 18000, heading π/2 stores 9000 and heading π stores 0.
    double a = std::fmod(180 - heading * 180 / kPi, 360);
    if (a < 0)
        a += 360;
    // The modulo maps a value that rounds up to 360.00 back to 0.
    return static_cast<uint16_t>(std::lround(a * 100) % 36000);
}

void startRecords(std::vector<uint8_t>& out, const std::vector<StartPose>& poses)
{
    // After the count, each record is a slot byte, a 6-byte point and a 2-byte angle.
    count(out, poses.size());
    for (const auto& p : poses) {
        out.push_back(p.slot);
        point(out, p.at);
        be(out, startAngle(p.heading), 2);
    }
}

std::vector<StartPose> startGrid(const Centreline& line, double direction)
{
    std::vector<StartPose> poses;
    for (int k = 0; k < kStartSlots; ++k) {
        // Two cars a row, row k / 2: for direction 1, slot 4 sits 70 + 80 · 2 = 230 before s = 0,
        // near the lap's end; direction −1 puts the grid after s = 0 instead.
        const double s = -direction * (kStartBehind + kStartRow * (k / 2));
        const Sample c = line.at(s);
        const Point facing = c.tangent * direction;
        // The side comes from the driving tangent, not from facing, so even slots lie on the same
        // road edge in both grids.
        const Point side = leftOf(c.tangent) * ((k % 2 == 0) ? kStartSide : -kStartSide);
        poses.push_back({static_cast<uint8_t>(k), rounded(c.at + side), std::atan2(facing.y, facing.x)});
    }
    return poses;
}

std::size_t stepsFor(double length, double spacing)
{
    // At least 4 samples; paris variant 0 with spacing 50 gives lround(9885 / 50) = 198.
    return std::max<std::size_t>(4, static_cast<std::size_t>(std::lround(length / spacing)));
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after writing, so both an unopenable path and a failed write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

std::vector<uint8_t> encodeCol(const TrackLayout& t)
{
    std::vector<uint8_t> out;
    // After the count, each wall is two points, 12 bytes; the posts follow with a count of their
    // own.
    count(out, t.walls.size());
    for (const auto& w : t.walls) {
        for (const Point& p : w)
            point(out, p);
    }
    count(out, t.posts.size());
    for (const Point& p : t.posts)
        point(out, p);
    return out;
}

std::vector<uint8_t> encodeAi(const TrackLayout& t)
{
    std::vector<uint8_t> out;
    startRecords(out, t.forward);
    startRecords(out, t.reversed);
    count(out, t.gates.size());
    for (const auto& g : t.gates) {
        for (const Point& p : g)
            point(out, p);
    }
    // The link lists follow the start gate with no count of their own: one list per gate, in gate
    // order.
    be(out, t.startGate, 2);
    for (const auto& links : t.links) {
        count(out, links.size());
        for (uint16_t j : links)
            be(out, j, 2);
    }
    return out;
}

std::vector<uint8_t> encodeTrf(const TrackLayout& t)
{
    std::vector<uint8_t> out;
    count(out, t.trafficNodes.size());
    for (const Point& p : t.trafficNodes)
        point(out, p);
    for (const auto& links : t.trafficLinks) {
        // Unlike the other counts, a node's link count is a single plain byte.
        out.push_back(static_cast<uint8_t>(links.size()));
        for (uint16_t j : links)
            be(out, j, 2);
    }
    return out;
}

TrackVariant buildTrackVariant(int track, int variant)
{
    if (track < 0 || track >= kTrackCount || variant < 0 || variant >= kVariants)
        throw std::out_of_range("no such circuit");
    const Centreline line(kCircuits[track][variant]);
    const double L = line.length();
    const double half = kRoadWidth / 2;
    TrackVariant v;
    TrackLayout& t = v.layout;
    v.lapLength = L;

    // Samples at L · k / n for k < n stop short of L, which is the same point as s = 0.
    const std::size_t nc = stepsFor(L, kCentrelineSpacing);
    for (std::size_t k = 0; k < nc; ++k)
        v.centreline.push_back(line.at(L * k / nc).at);

    // Walls: the two edges of the road.
    const std::size_t nw = stepsFor(L, kWallSpacing);
    std::vector<Point> left, right;
    for (std::size_t k = 0; k < nw; ++k) {
        const Sample c = line.at(L * k / nw);
        left.push_back(rounded(c.at + leftOf(c.tangent) * half));
        right.push_back(rounded(c.at - leftOf(c.tangent) * half));
    }
    // All left-edge segments come first, then all right-edge ones; (k + 1) % nw closes each edge
    // into a loop.
    for (const auto* edge : {&left, &right}) {
        for (std::size_t k = 0; k < nw; ++k)
            t.walls.push_back({(*edge)[k], (*edge)[(k + 1) % nw]});
    }
    // Posts on the inner edge at each corner's apex.
    for (const auto& [turn, apex] : line.cornerApexes())
        t.posts.push_back(rounded(apex.at + leftOf(apex.tangent) * (half * turn)));

    // Gates across the road, each leading to the next; every other one is
    // stored right end first, so that loading has gates to turn round in
    // either direction. The start grid lies between the start gate and its
    // neighbours on either side.
    const std::size_t ng = stepsFor(L - 2 * kStartZone, kGateSpacing) + 2;
    // Gate 0 sits at s = 0; gates 1 to ng − 1 are spread evenly from kStartZone to L − kStartZone,
    // leaving 300 clear on each side of the start. Paris variant 0: stepsFor(9285, 100) = 93, so
    // 95 gates.
    for (std::size_t k = 0; k < ng; ++k) {
        const double s = k == 0 ? 0 : kStartZone + (L - 2 * kStartZone) * double(k - 1) / double(ng - 2);
        const Sample c = line.at(s);
        const Point l = rounded(c.at + leftOf(c.tangent) * half);
        const Point r = rounded(c.at - leftOf(c.tangent) * half);
        t.gates.push_back(k % 2 == 0 ? std::array<Point, 2>{l, r} : std::array<Point, 2>{r, l});
        // Each gate leads to the next; the last wraps to gate 0.
        t.links.push_back({static_cast<uint16_t>((k + 1) % ng)});
    }
    t.startGate = 0;

    t.forward = startGrid(line, 1);
    t.reversed = startGrid(line, -1);

    // Traffic: one lane each way, on the right of its direction, each a loop
    // of its own.
    const std::size_t nt = stepsFor(L, kTrafficSpacing);
    for (std::size_t k = 0; k < nt; ++k) {
        const Sample c = line.at(L * k / nt);
        t.trafficNodes.push_back(rounded(c.at - leftOf(c.tangent) * kLaneOffset));
    }
    for (std::size_t k = 0; k < nt; ++k) {
        // The second lane is sampled backwards from s = L and offset to the forward tangent's
        // left, which is the right of a car driving the other way.
        const Sample c = line.at(L - L * k / nt);
        t.trafficNodes.push_back(rounded(c.at + leftOf(c.tangent) * kLaneOffset));
    }
    for (std::size_t lane = 0; lane < 2; ++lane) {
        for (std::size_t k = 0; k < nt; ++k)
            t.trafficLinks.push_back({static_cast<uint16_t>(lane * nt + (k + 1) % nt)});
    }

    v.col = encodeCol(t);
    v.ai = encodeAi(t);
    v.trf = encodeTrf(t);
    return v;
}

std::vector<CarSpec> demoCars()
{
    // The last value is the engine sound; in sound.pak entries 2 to 4 are the engines, and the van
    // shares sound 4.
    return {
        {"Hornet", 40, 20, 30, 12, 4, 0.25, 0.6, false, 2},
        {"Bulldog", 44, 22, 28, 11.5, 4, 0.28, 0.65, false, 3},
        {"Swallow", 38, 19, 32, 12.5, 4, 0.23, 0.55, false, 4},
        {"Delivery Van", 50, 24, 25, 6, 3, 0.2, 0.6, true, 4},
    };
}

std::vector<uint8_t> encodeCarTable(const std::vector<CarSpec>& cars)
{
    std::vector<uint8_t> out;
    be(out, static_cast<uint32_t>(cars.size()), 2);
    for (const auto& c : cars) {
        // The name's length, then its raw bytes with no terminator.
        be(out, static_cast<uint32_t>(c.name.size()), 2);
        out.insert(out.end(), c.name.begin(), c.name.end());
        for (double v :
             {c.length, c.width, c.turnAngle, c.topSpeed, c.reverseTopSpeed, c.acceleration, c.grip})
            signed32(out, v * 256);
        out.push_back(c.traffic ? 1 : 0);
        be(out, c.engineSound, 2);
    }
    return out;
}

std::vector<ProfileValues> demoProfiles()
{
    // Steady, even and pushing drivers.
    return {
        {0.25, 2.5, 1.0, 100, 90, 0.3, 11, 10, 5, 100, 10, 30, -400, 400, 0.8, 1.0},
        {0.2, 3, 1.0, 100, 100, 0.4, 12, 10, 6, 100, 10, 30, -400, 400, 0.8, 1.0},
        {0.15, 3.5, 1.0, 100, 110, 0.5, 12.5, 10, 7, 100, 10, 30, -500, 300, 0.85, 1.0},
    };
}

std::vector<uint8_t> encodeAiProfiles(const std::vector<ProfileValues>& profiles)
{
    std::vector<uint8_t> out;
    be(out, static_cast<uint32_t>(profiles.size()), 2);
    for (const auto& p : profiles) {
        for (std::size_t k = 0; k < p.size(); ++k)
            signed32(out, (k == 12 || k == 13) ? p[k] + 65536 : p[k] * 65536);
    }
    return out;
}

bool writeArchive(const fs::path& archive, const std::vector<ArchiveEntry>& entries,
                  std::string_view password)
{
    std::error_code ec;
    // The archive writer takes source files by path, so each entry is first written as a file
    // under archive.parts.
    const fs::path staging = archive.string() + ".parts";
    // Clears parts left from an earlier run; only the creation's error code is checked, since it
    // overwrites ec.
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec)
        return false;
    std::vector<engine::PakSourceFile> files;
    bool ok = true;
    // Stops at the first entry that cannot be written, and packing is then skipped.
    for (std::size_t i = 0; i < entries.size() && ok; ++i) {
        // Numbered staging names, so that entries of one name stay apart.
        const fs::path part = staging / std::to_string(i);
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(entries[i].bytes.data()),
                  static_cast<std::streamsize>(entries[i].bytes.size()));
        ok = static_cast<bool>(out);
        files.push_back({part.string(), entries[i].name});
    }
    if (ok) {
        engine::PakCipher cipher;
        cipher.setPassword(password);
        ok = engine::writePakArchive(files, archive.string(), cipher);
    }
    // The staging folder is removed whether or not packing succeeded.
    fs::remove_all(staging, ec);
    return ok;
}

std::vector<ArchiveEntry> trackEntries(int track, const std::vector<TrackVariant>& variants)
{
    const std::string name = kTrackNames[track];
    std::vector<ArchiveEntry> entries;
    for (const auto& v : variants) {
        entries.push_back({name + ".col", v.col});
        entries.push_back({name + ".trf", v.trf});
        entries.push_back({name + ".ai", v.ai});
    }
    return entries;
}

bool writeDemoData(const fs::path& out, std::string_view password, const Options& options)
{
    try {
        // Filesystem and write exceptions, and the geometry's logic_error, all end in the catch
        // below as false; files already written are left in place.
        for (const char* dir : {"game", "demo", "profile", "tmp"})
            fs::create_directories(out / dir);
        writeBytes(out / "game" / "car.pro", encodeCarTable(demoCars()));
        writeBytes(out / "game" / "ai.pro", encodeAiProfiles(demoProfiles()));
        for (int t = 0; t < kTrackCount; ++t) {
            std::vector<TrackVariant> variants;
            for (int v = 0; v < kVariants; ++v) {
                variants.push_back(buildTrackVariant(t, v));
                writeText(out / "demo" / (std::string(kTrackNames[t]) + "-v" + std::to_string(v) + ".path"),
                          centrelineText(variants.back().centreline));
            }
            // A track's archive holds all three variants in order, so entries 3V..3V+2 are variant
            // V's files.
            if (!writeArchive(out / "game" / (std::string(kTrackNames[t]) + ".pak"),
                              trackEntries(t, variants), password))
                return false;
        }
        // The music archive is written only if the sound archive succeeded.
        return writeArchive(out / "game" / "sound.pak", soundEntries(), password) &&
               writeArchive(out / "game" / "music.pak", musicEntries(options.musicMs), password);
    } catch (const std::exception&) {
        return false;
    }
}

std::string centrelineText(const std::vector<Point>& points)
{
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    out << "# centreline in driving order from the start gate: x y\n";
    out.setf(std::ios::fixed);
    // Centreline samples are not rounded, so they keep two decimals: 4600 prints as 4600.00.
    out.precision(2);
    for (const Point& p : points)
        out << p.x << ' ' << p.y << '\n';
    return out.str();
}

std::optional<std::vector<Point>> readCentreline(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    in.imbue(std::locale::classic());
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        // Blank and '#' lines are skipped anywhere in the file, not only at its head.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        Point p;
        // A line that does not begin with two numbers rejects the whole file; anything after them
        // is ignored.
        if (!(fields >> p.x >> p.y))
            return std::nullopt;
        points.push_back(p);
    }
    // A file with only comments gives an empty vector, not nullopt.
    return points;
}

} // namespace demodata
