#include "PFrameOutline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>

namespace {

using d3d_standin::CallRecord;
using frame_draws::PositionAt;
using frame_draws::ScreenSpace;
using frame_draws::TextureOffset;

// Each kind's class and fill colour in the outline, in the order of
// DrawKind.
struct KindStyle {
    const char* cssClass;
    const char* colour;
};
constexpr KindStyle kKinds[] = {
    {"sky", "#9cc3ee"},     {"ground", "#b59a6a"},    {"scenery", "#4f9a63"}, {"cars", "#d62728"},
    {"shadows", "#404040"}, {"particles", "#e377c2"}, {"lines", "#17becf"},   {"fade", "#111111"},
    {"blur", "#bcbd22"},    {"interface", "#7b3fb8"}, {"other", "#a0522d"},
};
static_assert(std::size(kKinds) == kDrawKinds, "every draw kind has a class and a colour");

const KindStyle& StyleOf(DrawKind kind)
{
    return kKinds[static_cast<size_t>(kind)];
}

// A corner of a polygon on its way to the screen: its place in clip space
// (screen pixels with w = 1 for vertices given in screen space) and the
// texture coordinates it carries.
struct Corner {
    D3DXVECTOR4 c;
    float u = 0, v = 0;
};

Corner Between(const Corner& a, const Corner& b, float t)
{
    return {a.c + (b.c - a.c) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// The part of a convex polygon on the inner side (f >= 0) of a plane.
template <class Inside> std::vector<Corner> ClipPolygon(const std::vector<Corner>& in, Inside f)
{
    std::vector<Corner> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % in.size()];
        const float fa = f(a), fb = f(b);
        if (fa >= 0)
            out.push_back(a);
        if ((fa >= 0) != (fb >= 0))
            out.push_back(Between(a, b, fa / (fa - fb)));
    }
    return out;
}

// The part of a line on the inner side of a plane; false when none is.
template <class Inside> bool ClipSegment(Corner& a, Corner& b, Inside f)
{
    const float fa = f(a), fb = f(b);
    if (fa < 0 && fb < 0)
        return false;
    if (fa < 0)
        a = Between(a, b, fa / (fa - fb));
    else if (fb < 0)
        b = Between(b, a, fb / (fb - fa));
    return true;
}

// Clips a line (two corners) or a polygon by each plane in turn; false when
// nothing is left.
template <class Plane, size_t N> bool ClipBy(std::vector<Corner>& polygon, const std::array<Plane, N>& planes)
{
    for (const Plane& plane : planes) {
        if (polygon.size() == 2) {
            if (!ClipSegment(polygon[0], polygon[1], plane))
                return false;
        } else {
            polygon = ClipPolygon(polygon, plane);
            if (polygon.size() < 3)
                return false;
        }
    }
    return true;
}

using Plane = float (*)(const Corner&);

// What the device keeps of a clip-space point: in front of the eye, between
// the near and far planes and inside the viewport's sides.
constexpr float kMinW = 1e-5f;
constexpr std::array<Plane, 7> kViewPlanes = {
    [](const Corner& p) { return p.c.w - kMinW; }, [](const Corner& p) { return p.c.z; },
    [](const Corner& p) { return p.c.w - p.c.z; }, [](const Corner& p) { return p.c.w + p.c.x; },
    [](const Corner& p) { return p.c.w - p.c.x; }, [](const Corner& p) { return p.c.w + p.c.y; },
    [](const Corner& p) { return p.c.w - p.c.y; },
};
// Where a drop shadow's texture lies on the ground it is drawn over: the
// texture's square, outside which the footprint leaves the ground as it is.
constexpr std::array<Plane, 4> kTextureSquare = {
    [](const Corner& p) { return p.u; },
    [](const Corner& p) { return 1.0f - p.u; },
    [](const Corner& p) { return p.v; },
    [](const Corner& p) { return 1.0f - p.v; },
};

// Text for the picture, its markup characters escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Where a clip-space point of a draw lands on the screen: through the draw's
// viewport (the whole screen where it has none), or as it is for vertices
// given in screen space.
struct ScreenMap {
    bool screen = false;
    float x = 0, y = 0, width = 0, height = 0;

    ScreenMap(const D3DVIEWPORT9& vp, bool screenSpace, float screenWidth, float screenHeight)
        : screen(screenSpace), x(vp.Width ? static_cast<float>(vp.X) : 0.0f),
          y(vp.Height ? static_cast<float>(vp.Y) : 0.0f),
          width(vp.Width ? static_cast<float>(vp.Width) : screenWidth),
          height(vp.Height ? static_cast<float>(vp.Height) : screenHeight)
    {
    }
    std::pair<float, float> operator()(const D3DXVECTOR4& c) const
    {
        if (screen)
            return {c.x, c.y};
        return {x + (c.x / c.w + 1.0f) * 0.5f * width, y + (1.0f - c.y / c.w) * 0.5f * height};
    }
};

// Where a vertex format keeps the first texture coordinates; -1 for none.
// A draw's captured vertices as corners: in clip space through the draw's
// transform, screen-space ones as they are.
std::vector<Corner> Corners(const uint8_t* vertices, uint32_t stride, uint32_t count, DWORD fvf,
                            const D3DXMATRIX& transform)
{
    const bool screen = ScreenSpace(fvf);
    const int texture = TextureOffset(fvf);
    std::vector<Corner> corners(count);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* at = vertices + size_t{v} * stride;
        Corner& k = corners[v];
        if (screen) {
            float xyzw[4];
            std::memcpy(xyzw, at, sizeof xyzw);
            k.c = {xyzw[0], xyzw[1], xyzw[2], 1.0f};
        } else {
            const D3DXVECTOR3 p = PositionAt(vertices, stride, v);
            D3DXVec3Transform(&k.c, &p, &transform);
        }
        if (texture >= 0 && static_cast<uint32_t>(texture) + 8 <= stride) {
            std::memcpy(&k.u, at + texture, sizeof k.u);
            std::memcpy(&k.v, at + texture + 4, sizeof k.v);
        }
    }
    return corners;
}

// How light a surface reads: full facing the eye, darker as it turns away,
// in steps of a tenth so that runs of one surface share their colour.
float Shade(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    const D3DXVECTOR3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0f))
        return 1.0f;
    const float facing = std::fabs(n.z) / length;
    return std::round((0.55f + 0.45f * facing) * 10.0f) / 10.0f;
}

// A colour "#rrggbb" scaled by the shade.
std::string Shaded(const char* colour, float shade)
{
    unsigned rgb = 0;
    std::sscanf(colour + 1, "%6x", &rgb);
    char out[8];
    const auto scale = [&](unsigned channel) {
        return static_cast<unsigned>(std::lround(static_cast<float>(channel) * shade));
    };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", scale((rgb >> 16) & 0xFF) & 0xFF,
                  scale((rgb >> 8) & 0xFF) & 0xFF, scale(rgb & 0xFF) & 0xFF);
    return out;
}

constexpr const char* kFollowedColour = "#ff8c00";

// The order the picture paints in: the sky, the ground and road, the car
// shadows on it, then the solid world far to near, lines, the screen-space
// quads and the interface, each in draw order but the solid world.
enum Layer : int {
    kSkyLayer,
    kGroundLayer,
    kShadowLayer,
    kSolidLayer,
    kLineLayer,
    kScreenLayer,
    kInterfaceLayer
};

Layer LayerOf(DrawKind kind, bool screen)
{
    switch (kind) {
    case DrawKind::Sky:
        return kSkyLayer;
    case DrawKind::GroundAndRoad:
        return kGroundLayer;
    case DrawKind::CarShadows:
        return kShadowLayer;
    case DrawKind::Lines:
        return kLineLayer;
    case DrawKind::Fade:
    case DrawKind::Blur:
        return kScreenLayer;
    case DrawKind::Interface:
        return kInterfaceLayer;
    default:
        return screen ? kScreenLayer : kSolidLayer;
    }
}

// The polygon's corners on the screen; empty when it is too small to see.
std::vector<std::pair<float, float>> OnScreen(const std::vector<Corner>& polygon, const ScreenMap& map)
{
    std::vector<std::pair<float, float>> points;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Corner& k : polygon) {
        const auto [x, y] = map(k.c);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        points.emplace_back(x, y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (points.size() < 2 || (maxX - minX < 0.05f && maxY - minY < 0.05f))
        points.clear();
    return points;
}

void AppendOutline(std::string& d, const std::vector<std::pair<float, float>>& points, bool closed)
{
    char number[64];
    for (size_t k = 0; k < points.size(); ++k) {
        std::snprintf(number, sizeof number, "%c%.1f %.1f", k ? 'L' : 'M',
                      static_cast<double>(points[k].first), static_cast<double>(points[k].second));
        d += number;
    }
    if (closed)
        d += 'Z';
}

// The picture's head: its size (the screen, then the legend's rows), the
// style of each kind and the screen's frame.
std::string SvgHead(int screenWidth, int screenHeight, int pictureHeight)
{
    char number[64];
    std::string svg;
    std::snprintf(number, sizeof number, "%d", screenWidth);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::string(number) + "\" height=\"";
    std::snprintf(number, sizeof number, "%d", pictureHeight);
    svg += std::string(number) + "\">\n<style>\n";
    svg += "path { stroke-width: 0.5; stroke-linejoin: round; stroke-opacity: 0.6; }\n";
    for (const KindStyle& kind : kKinds)
        svg += std::string(".") + kind.cssClass + " { stroke: " + Shaded(kind.colour, 0.6f) + "; }\n";
    svg += "path.lines { fill: none; stroke: #17becf; stroke-width: 1; stroke-opacity: 1; }\n"
           "path.blur { fill: none; }\n.fade { fill-opacity: 0.3; }\n.shadows { fill-opacity: 0.6; }\n"
           ".interface { fill-opacity: 0.35; }\n"
           ".cars[data-car=\"followed\"] { stroke: #000000; stroke-width: 0.8; }\n"
           "text { font-family: sans-serif; font-size: 12px; }\n</style>\n";
    std::snprintf(number, sizeof number, "%d\" height=\"%d", screenWidth, screenHeight);
    svg += "<clipPath id=\"screen\"><rect width=\"" + std::string(number) + "\"/></clipPath>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<rect width=\"" + std::string(number) + "\" fill=\"#f7f7f2\" stroke=\"#000000\"/>\n";
    return svg;
}

// The legend: a swatch and the name of each kind in rows, then a row that
// tells the followed car and names the frame.
std::string SvgLegend(float width, int top, int kindRows, int rowHeight, const std::string& caption)
{
    char number[96];
    std::string svg;
    const size_t perRow = (kDrawKinds + kindRows - 1) / kindRows;
    const float column = width / static_cast<float>(perRow);
    auto swatch = [&](const char* cssClass, const char* fill, float x, int y) {
        std::snprintf(number, sizeof number,
                      "\" fill=\"%s\" x=\"%.1f\" y=\"%d\" width=\"16\" height=\"10\"/>", fill,
                      static_cast<double>(x), y - 5);
        svg += std::string("<rect class=\"") + cssClass + number;
    };
    for (size_t k = 0; k < kDrawKinds; ++k) {
        const float x = 6.0f + column * static_cast<float>(k % perRow);
        const int y = top + rowHeight * static_cast<int>(k / perRow) + rowHeight / 2;
        swatch(kKinds[k].cssClass, kKinds[k].colour, x, y);
        std::snprintf(number, sizeof number, "<text x=\"%.1f\" y=\"%d\">", static_cast<double>(x + 20),
                      y + 4);
        svg += std::string(number) + DrawKindName(static_cast<DrawKind>(k)) + "</text>\n";
    }
    const int lastRow = top + rowHeight * kindRows + rowHeight / 2;
    swatch("cars", kFollowedColour, 6.0f, lastRow);
    std::snprintf(number, sizeof number, "<text x=\"26\" y=\"%d\">", lastRow + 4);
    svg += std::string(number) + "the followed car (other cars in the cars' colour)";
    if (!caption.empty())
        svg += "; " + Escaped(caption);
    svg += "</text>\n";
    return svg;
}

} // namespace

// One polygon (or line) of the picture, with what it is and where it goes
// in the painting order.
struct FrameOutline::Path {
    DrawKind kind;
    const char* car; // "followed", "other" or none
    int layer;
    float depth;  // from 0 (near plane) to 1 (far plane)
    size_t order; // the order it was drawn in
    std::string fill;
    std::string d;
};

std::string FrameOutline::Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight,
                              const std::string& caption) const
{
    std::vector<Path> paths;
    for (const Draw& draw : draws)
        Outline(record, draw, static_cast<float>(screenWidth), static_cast<float>(screenHeight), &paths);
    // The painting order: layer by layer, the solid world far to near, the
    // rest as drawn.
    std::stable_sort(paths.begin(), paths.end(), [](const Path& a, const Path& b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        if (a.layer == kSolidLayer && a.depth != b.depth)
            return a.depth > b.depth;
        return a.order < b.order;
    });

    // The picture, one path for each run of polygons of one look; the legend
    // below it.
    constexpr int kLegendRows = 4, kKindRows = 3, kRowHeight = 18;
    const int legendTop = screenHeight + 6;
    std::string svg = SvgHead(screenWidth, screenHeight, legendTop + kLegendRows * kRowHeight + 6);
    svg += "<g clip-path=\"url(#screen)\">\n";
    for (size_t i = 0; i < paths.size();) {
        const Path& first = paths[i];
        std::string d;
        size_t j = i;
        for (; j < paths.size() && paths[j].kind == first.kind && paths[j].car == first.car &&
               paths[j].fill == first.fill;
             ++j)
            d += paths[j].d;
        svg += std::string("<path class=\"") + StyleOf(first.kind).cssClass + "\"";
        if (first.car)
            svg += std::string(" data-car=\"") + first.car + "\"";
        svg += " fill=\"" + first.fill + "\" d=\"" + d + "\"/>\n";
        i = j;
    }
    svg += "</g>\n";
    svg += SvgLegend(static_cast<float>(screenWidth), legendTop, kKindRows, kRowHeight, caption);
    svg += "</svg>\n";
    return svg;
}

void FrameOutline::Outline(const d3d_standin::Recorder& record, const Draw& draw, float width, float height,
                           std::vector<Path>* paths) const
{
    const std::vector<CallRecord>& calls = record.Calls();
    if (draw.call >= calls.size() || draw.stride == 0 || draw.pieceCount == 0)
        return;
    const CallRecord& r = calls[draw.call];
    const uint32_t count = r.data_size / draw.stride;
    const frame_draws::Primitives primitives = frame_draws::ReadPrimitives(record, r, count);
    const bool screen = ScreenSpace(draw.fvf);
    const uint8_t* vertices = record.Data(r.data_offset);
    const D3DXMATRIX world = StateAt(record, draw.worldAt, start_.world);
    const D3DXMATRIX worldView = world * StateAt(record, draw.viewAt, start_.view);
    const std::vector<Corner> corners =
        Corners(vertices, draw.stride, count, draw.fvf,
                worldView * StateAt(record, draw.projectionAt, start_.projection));
    const ScreenMap map(StateAt(record, draw.viewportAt, start_.viewport), screen, width, height);
    // Screen-space vertices are clipped to the screen's rectangle.
    const std::array<std::function<float(const Corner&)>, 4> screenSides = {
        [](const Corner& p) { return p.c.x; }, [width](const Corner& p) { return width - p.c.x; },
        [](const Corner& p) { return p.c.y; }, [height](const Corner& p) { return height - p.c.y; }};

    const size_t size = primitives.Size();
    for (size_t p = 0; p + size <= primitives.vertices.size(); p += size) {
        // The piece the primitive's first vertex belongs to; a piece that did
        // not reach the device (or none) is drawn as other.
        const size_t at = PieceOf(draw, primitives.vertices[p]);
        const Piece* piece = at < pieces.size() ? &pieces[at] : nullptr;
        const bool reached = piece && piece->reached;
        const DrawKind kind = reached ? piece->kind : DrawKind::Other;
        const char* car = reached && kind == DrawKind::Cars && piece->car
                              ? (piece->car == followed_ ? "followed" : "other")
                              : nullptr;
        std::vector<Corner> polygon;
        for (size_t k = 0; k < size; ++k)
            polygon.push_back(corners[primitives.vertices[p + k]]);
        if (reached && piece->footprint && size == 3 && !ClipBy(polygon, kTextureSquare))
            continue;
        if (!(screen ? ClipBy(polygon, screenSides) : ClipBy(polygon, kViewPlanes)))
            continue;
        const auto points = OnScreen(polygon, map);
        if (points.empty())
            continue;
        float shade = 1.0f;
        if (!screen && size == 3)
            shade = Shade(
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p]), worldView),
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p + 1]), worldView),
                TransformPoint(PositionAt(vertices, draw.stride, primitives.vertices[p + 2]), worldView));
        float depth = 0;
        for (const Corner& k : polygon)
            depth += screen ? k.c.z : k.c.z / k.c.w;
        Path path{kind,
                  car,
                  LayerOf(kind, screen),
                  depth / static_cast<float>(polygon.size()),
                  paths->size(),
                  size == 2 ? std::string("none")
                            : Shaded(car && car[0] == 'f' ? kFollowedColour : StyleOf(kind).colour, shade),
                  {}};
        AppendOutline(path.d, points, size > 2);
        paths->push_back(std::move(path));
    }
}

size_t FrameOutline::PieceOf(const Draw& draw, uint32_t vertex) const
{
    for (size_t i = draw.firstPiece; i < size_t{draw.firstPiece} + draw.pieceCount; ++i)
        if (vertex >= pieces[i].firstVertex && vertex - pieces[i].firstVertex < pieces[i].vertexCount)
            return i;
    return pieces.size();
}
