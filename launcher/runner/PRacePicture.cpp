#include "PRacePicture.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace {

// The box the race's points lie in.
struct Extent {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    void Grow(const TrailPoints& points)
    {
        for (const auto& [x, y] : points) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
};

// The race seen from above as SVG: the world's x to the right and its y
// downwards, as the left-handed world the cameras look at is.
struct TopView {
    TopView(float left, float top, float margin) : minX(left), minY(top), pad(margin)
    {
        svg.setf(std::ios::fixed);
        svg.precision(1);
    }
    std::string Point(float x, float y) const
    {
        std::ostringstream p;
        p.setf(std::ios::fixed);
        p.precision(1);
        p << (x - minX + pad) << ',' << (y - minY + pad);
        return p.str();
    }
    // A circle's centre, as its cx and cy attributes' values.
    std::string Centre(float x, float y) const
    {
        std::string p = Point(x, y);
        return p.replace(p.find(','), 1, "\" cy=\"");
    }
    void Polyline(const TrailPoints& points, const char* colour, float width, bool closed)
    {
        if (points.empty())
            return;
        svg << "<" << (closed ? "polygon" : "polyline") << " fill=\"none\" stroke=\"" << colour
            << "\" stroke-width=\"" << width << "\" stroke-linejoin=\"round\" points=\"";
        for (const auto& [x, y] : points)
            svg << Point(x, y) << ' ';
        svg << "\"/>\n";
    }

    float minX, minY, pad;
    std::ostringstream svg;
};

// How each car's trail is drawn.
struct TrailStyle {
    const char* colour;
    float width;
};

// The cars in the key's order (race order, then traffic), each with its
// colour and width. Trails lie one over another where the cars drove the
// same line: the player's goes on top, thinnest, and every other one is
// wider the lower it lies, so that its edges show beside those above it.
std::map<std::string, TrailStyle> TrailStyles(const std::vector<std::string>& keyed)
{
    static const char* const kColours[] = {"#d22", "#22d", "#d90", "#909", "#0aa", "#7a4", "#a55", "#666"};
    std::map<std::string, TrailStyle> styles;
    size_t c = 0;
    for (const std::string& name : keyed)
        styles[name].colour = name == "player" ? "#000" : kColours[c++ % std::size(kColours)];
    // The lowest first: the key's last car at the bottom.
    size_t level = 0;
    for (size_t k = keyed.size(); k-- > 0;)
        if (keyed[k] != "player")
            styles[keyed[k]].width = 1.5f + 1.5f * static_cast<float>(keyed.size() - 1 - level++);
    if (styles.count("player"))
        styles["player"].width = 1.5f;
    return styles;
}

void DrawHead(TopView& view, float width, float height)
{
    view.svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
             << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    view.svg << "<rect width=\"100%\" height=\"100%\" fill=\"#f4f1e8\"/>\n";
    view.svg << "<defs><marker id=\"head\" markerWidth=\"8\" markerHeight=\"8\" refX=\"6\" refY=\"4\" "
                "orient=\"auto\"><path d=\"M0 0L8 4L0 8z\" fill=\"#000\"/></marker></defs>\n";
}

// The track, each car's trail ending in a dot where the car stopped, the
// widest trail lowest and the player's on top, and the gates over them all
// (outlined, so that they show on any trail).
void DrawTrails(TopView& view, const RaceTrails& t, const std::vector<std::string>& keyed,
                const std::map<std::string, TrailStyle>& styles)
{
    view.Polyline(t.track, "#888888", 6.0f, true);
    std::vector<std::string> painted(keyed.rbegin(), keyed.rend());
    std::stable_partition(painted.begin(), painted.end(), [](const std::string& n) { return n != "player"; });
    for (const std::string& name : painted) {
        const auto found = t.cars.find(name);
        if (found == t.cars.end() || found->second.empty())
            continue;
        const TrailStyle& style = styles.at(name);
        view.svg << "<g data-car=\"" << name << "\">";
        view.Polyline(found->second, style.colour, style.width, false);
        view.svg << "<circle r=\"" << std::max(3.0f, style.width / 2 + 1.5f) << "\" fill=\"" << style.colour
                 << "\" stroke=\"#fff\" cx=\""
                 << view.Centre(found->second.back().first, found->second.back().second) << "\"/></g>\n";
    }
    for (const auto& [x, y] : t.gates)
        view.svg << "<circle r=\"4\" fill=\"#2a7\" stroke=\"#fff\" cx=\"" << view.Centre(x, y) << "\"/>\n";
}

// The way the race goes: an arrow along the player's trail from where it
// first stands 30 units from its start.
void DrawRaceWay(TopView& view, const std::map<std::string, TrailPoints>& cars)
{
    const auto player = cars.find("player");
    if (player == cars.end() || player->second.empty())
        return;
    const TrailPoints& p = player->second;
    auto away = [&](size_t from, float distance) {
        size_t k = from;
        while (k + 1 < p.size() &&
               std::hypot(p[k].first - p[from].first, p[k].second - p[from].second) < distance)
            ++k;
        return k;
    };
    const size_t tail = away(0, 30.0f), tip = away(tail, 40.0f);
    if (tip > tail)
        view.svg << "<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"2\" marker-end=\"url(#head)\" "
                    "points=\""
                 << view.Point(p[tail].first, p[tail].second) << ' '
                 << view.Point(p[tip].first, p[tip].second) << "\"/>\n";
}

// The key below the picture (from y on): the track, the gates, then each
// car's trail with its place; the first `placed` cars of keyed have one,
// the first `handedOut` of them from the race itself, the rest are traffic.
void DrawKey(TopView& view, float y, float row, const std::vector<std::string>& keyed, size_t placed,
             size_t handedOut, const std::map<std::string, TrailStyle>& styles)
{
    std::ostringstream& svg = view.svg;
    svg << "<text x=\"10\" y=\"" << y << "\">seen from above; each trail ends in a dot where its car "
        << "stopped;</text>\n";
    y += row;
    svg << "<text x=\"10\" y=\"" << y << "\">where trails run together, each lies over the wider one "
        << "below it</text>\n";
    y += row;
    svg << "<path stroke=\"#888888\" stroke-width=\"6\" d=\"M10 " << y - 4 << "h24\"/><text x=\"40\" y=\""
        << y << "\">track</text>";
    svg << "<circle r=\"4\" fill=\"#2a7\" stroke=\"#fff\" cx=\"130\" cy=\"" << y - 4
        << "\"/><text x=\"140\" y=\"" << y << "\">gate</text>";
    svg << "<path stroke=\"#000\" stroke-width=\"2\" marker-end=\"url(#head)\" d=\"M210 " << y - 4
        << "h24\"/><text x=\"240\" y=\"" << y << "\">the way the race goes</text>\n";
    y += row;
    svg << "<text x=\"10\" y=\"" << y << "\">places (* handed out by the race, the rest by the distance "
        << "driven):</text>\n";
    static const char* const kOrdinals[] = {"1st", "2nd", "3rd"};
    for (size_t k = 0; k < keyed.size(); ++k) {
        y += row;
        const std::string& name = keyed[k];
        const TrailStyle& style = styles.at(name);
        const std::string place = k >= placed ? std::string("traffic")
                                  : k < 3     ? kOrdinals[k]
                                              : std::to_string(k + 1) + "th";
        svg << "<path stroke=\"" << style.colour << "\" stroke-width=\"" << style.width << "\" d=\"M10 "
            << y - 4 << "h24\"/><text x=\"40\" y=\"" << y << "\">" << place << (k < handedOut ? "*" : "")
            << " " << name << (name == "player" ? " (the player's car)" : "") << "</text>\n";
    }
}

} // namespace

std::vector<std::string> RaceOrder(std::vector<std::string> placed,
                                   std::vector<std::pair<int32_t, std::string>> byProgress)
{
    // A stable insertion sort: a race has a handful of cars, and this runs
    // every frame.
    for (size_t i = 1; i < byProgress.size(); ++i)
        for (size_t j = i; j > 0 && byProgress[j - 1].first < byProgress[j].first; --j)
            std::swap(byProgress[j - 1], byProgress[j]);
    placed.reserve(placed.size() + byProgress.size());
    for (auto& [progress, name] : byProgress)
        placed.push_back(std::move(name));
    return placed;
}

std::string RacePictureSvg(const RaceTrails& t)
{
    Extent extent;
    extent.Grow(t.track);
    extent.Grow(t.gates);
    for (const auto& [name, points] : t.cars)
        extent.Grow(points);
    if (extent.minX > extent.maxX)
        extent = {-1, -1, 1, 1};

    // Every racing car in race order, then the cars that drove without
    // racing (traffic), without a place.
    std::vector<std::string> keyed = t.order;
    for (const auto& [name, points] : t.cars)
        if (std::find(keyed.begin(), keyed.end(), name) == keyed.end())
            keyed.push_back(name);
    const std::map<std::string, TrailStyle> styles = TrailStyles(keyed);

    constexpr float kRow = 18.0f;
    const float pad = 20.0f, w = RacePictureWidth(extent.minX, extent.maxX, pad),
                h = extent.maxY - extent.minY + 2 * pad;
    const float keyRows = 4.0f + static_cast<float>(keyed.size());
    TopView view(extent.minX, extent.minY, pad);
    DrawHead(view, w, h + kRow * keyRows + 10);
    DrawTrails(view, t, keyed, styles);
    DrawRaceWay(view, t.cars);
    DrawKey(view, h + kRow, kRow, keyed, t.order.size(), t.handedOut, styles);
    view.svg << "</svg>\n";
    return view.svg.str();
}
