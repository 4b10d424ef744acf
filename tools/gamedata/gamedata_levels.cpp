// The demo levels: "level1", a ring road, and "level2", an oval over a slope,
// with the meshes, object descriptions and car descriptions they pull (the
// stand-by "wrong.rdf" and the cars' "shadow.rdf" are the meshes family's), a
// mission, player.dat and coeff.dat; and the small level files the loader's
// tests read.
#include "gamedata.h"
#include "gamedata_bytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gamedata {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kArc = 0.5523f; // control offset of a quarter circle, times R

void PutString(std::vector<uint8_t>& out, const std::string& s)
{
    PutI32(out, static_cast<int32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
std::vector<uint8_t> Text(const std::string& s)
{
    return {s.begin(), s.end()};
}

// ---- meshes -------------------------------------------------------------

// The levels' meshes are written by the mesh family's writer.
using Mesh = MeshFrame;

struct Box {
    float centre[3];
    float half[3];
};

// An axis box as 8 vertices and 12 triangles.
Mesh BoxMesh(float hx, float hy, float hz, float cz = 0)
{
    return BoxGeometry(0, 0, cz, hx, hy, hz);
}

// A plain mesh file of one node without children.
std::vector<uint8_t> PlainMeshFile(const std::string& node, const Mesh& mesh, const std::vector<Box>& boxes)
{
    MeshNode n;
    n.name = node;
    n.vertices = mesh.vertices;
    n.indices = mesh.indices;
    for (const Box& b : boxes)
        n.boxes.push_back({b.centre[0], b.centre[1], b.centre[2], b.half[0], b.half[1], b.half[2]});
    return MakeMeshFile(MeshLayout::kPlain, {n});
}

// A box shape record of the given sizes at base.
ShapeRecord BoxShape(float sx, float h, float sy, const float base[3], float mass)
{
    ShapeRecord r;
    r.sizeX = sx;
    r.height = h;
    r.sizeY = sy;
    for (int i = 0; i < 3; ++i)
        r.position[i] = base[i];
    r.mass = mass;
    return r;
}

// A car: a p3d body with physics and one box shape, and four wheel nodes
// w0..w3 (front wheels 0 and 1).
std::vector<uint8_t> CarMeshFile()
{
    constexpr float kHalfX = 0.9f, kHalfY = 2.0f, kHalfZ = 0.5f;
    const float origin[3] = {0, 0, 0};
    const float base[3] = {0, 0, 0.1f};
    MeshNode body;
    body.name = "body";
    body.physics =
        BoxShape(2 * kHalfX, 2 * kHalfZ, 2 * kHalfY, origin, 40.0f); // what the demo suspension carries
    const Mesh hull = BoxMesh(kHalfX, kHalfY, kHalfZ, kHalfZ);
    body.vertices = hull.vertices;
    body.indices = hull.indices;
    // Each corner's normal points out of the box, so that the top faces
    // the sky's light and the bottom the ground.
    for (MeshVertexRecord& v : body.vertices) {
        const float n[3] = {v.x / kHalfX, v.y / kHalfY, (v.z - kHalfZ) / kHalfZ};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        v.nx = n[0] / length, v.ny = n[1] / length, v.nz = n[2] / length;
    }
    body.shapes = {BoxShape(2 * kHalfX, 2 * kHalfZ, 2 * kHalfY, base, 1.0f)};
    const float wheels[4][2] = {{-kHalfX, -1.4f}, {kHalfX, -1.4f}, {-kHalfX, 1.4f}, {kHalfX, 1.4f}};
    for (int w = 0; w < 4; ++w) {
        MeshNode wheel;
        wheel.name = "w" + std::to_string(w);
        wheel.position[0] = wheels[w][0];
        wheel.position[1] = wheels[w][1];
        wheel.position[2] = 0.35f;
        wheel.physics = BoxShape(0.3f, 0.7f, 0.7f, origin, 0.0f);
        const Mesh tyre = BoxMesh(0.15f, 0.35f, 0.35f);
        wheel.vertices = tyre.vertices;
        wheel.indices = tyre.indices;
        body.children.push_back(wheel);
    }
    return MakeMeshFile(MeshLayout::kP3d, {body});
}

// The chase camera uses a preset's stored angle as radians (the loader's
// first pitch reads it as degrees): the cameras' angles are small.
std::string CarXml(bool opponent)
{
    std::string xml =
        "<physics debug=\"false\">\n"
        "  <geometry><wheels count=\"4\" x=\"0.1\" y=\"0.4\" length=\"1.5\" radius=\"0.35\" "
        "front_min_radius=\"0.3\""
        " back_min_radius=\"0.3\" width=\"0.3\" fixed=\"none\"/></geometry>\n"
        "  <params>\n"
        "    <wheels spring1=\"140\" spring2=\"150\" damping=\"150\"/>\n"
        "    <speed max_front_speed=\"30\" max_rear_speed=\"15\" angle=\"30\"/>\n"
        "    <acceleration front=\"25\" back=\"20\" brake=\"100\" accel_front=\"1\" accel_back=\"1\""
        " speed_front=\"1\" speed_back=\"1\"/>\n"
        "    <friction front=\"100\" back=\"240\" slide=\"0.9\"/>\n"
        "    <inertion yaw=\"0\" pitch=\"0.1\"/>\n"
        "  </params>\n"
        "</physics>\n";
    if (opponent)
        xml += "<camera distance=\"8\" height=\"2.5\" angle=\"0.3\" min=\"3\" max=\"9\"/>\n";
    else
        xml += "<camera distance=\"11\" height=\"1.5\" angle=\"0.1\" angle_div=\"1\" distance_div=\"20\" "
               "blur=\"0.1\""
               " fov=\"55\" fov_div=\"1\"/>\n"
               "<camera2 distance=\"9\" height=\"3\" angle=\"0.35\" angle_div=\"2\" distance_div=\"20\" "
               "blur=\"0.2\""
               " fov=\"60\"/>\n"
               "<camera3 distance=\"0.5\" height=\"1.2\" blur=\"0.3\"/>\n";
    // The drop shadow's soft square has no detail that smaller levels would
    // keep from shimmering: one level serves.
    xml += "<render><shadow name=\"car_shadow.dds,nomip\"/></render>\n";
    return xml;
}

// ---- level files ----------------------------------------------------------

// A placement turned by `angle` about Z.
LevelObject Placed(const std::string& name, float x, float y, float z, float angle)
{
    LevelObject o;
    o.name = name;
    o.position[0] = x, o.position[1] = y, o.position[2] = z;
    o.rotation[2] = std::sin(angle / 2);
    o.rotation[3] = std::cos(angle / 2);
    return o;
}

// Scenery rotations are conjugated on load: store the conjugate of the turn.
// A piece on a slope is turned by `angle` about Z, then tipped by `tilt`
// about the world's Y: its up (+Z) becomes (sin tilt, 0, cos tilt).
LevelObject Scenery(const std::string& name, float x, float y, float z, float angle, float tilt = 0)
{
    LevelObject o = Placed(name, x, y, z, angle);
    const float sy = std::sin(angle / 2), cy = std::cos(angle / 2);
    const float st = std::sin(tilt / 2), ct = std::cos(tilt / 2);
    // The tip after the turn; its conjugate stored.
    o.rotation[0] = -st * sy;
    o.rotation[1] = -st * cy;
    o.rotation[2] = -ct * sy;
    o.rotation[3] = ct * cy;
    return o;
}

// A car at angle phi on a circle of radius r, facing the way the angle grows
// (from +X towards +Y): its forward axis is -Y, so it is turned by phi + pi.
// The world is left-handed: seen from above (Z towards the eye) X runs right
// and Y down, so a growing angle turns clockwise, and a car driving that way
// turns right.
LevelObject CarOnCircle(const std::string& name, float r, float phi)
{
    return Placed(name, r * std::cos(phi), r * std::sin(phi), 0.0f, phi + kPi);
}

// One segment in the file's order: start, end, control leaving the start,
// control entering the end.
LevelSegment Segment(const float p0[3], const float p3[3], const float c1[3], const float c2[3])
{
    LevelSegment s;
    for (int i = 0; i < 3; ++i) {
        s[i] = p0[i];
        s[3 + i] = p3[i];
        s[6 + i] = c1[i];
        s[9 + i] = c2[i];
    }
    return s;
}

// An arc of radius r around (cx, cy) from angle a over a quarter turn of
// growing angle (clockwise seen from above).
LevelSegment QuarterArc(float cx, float cy, float r, float a)
{
    const float b = a + kPi / 2;
    const float p0[3] = {cx + r * std::cos(a), cy + r * std::sin(a), 0};
    const float p3[3] = {cx + r * std::cos(b), cy + r * std::sin(b), 0};
    const float c1[3] = {p0[0] - kArc * r * std::sin(a), p0[1] + kArc * r * std::cos(a), 0};
    const float c2[3] = {p3[0] + kArc * r * std::sin(b), p3[1] - kArc * r * std::cos(b), 0};
    return Segment(p0, p3, c1, c2);
}

LevelSegment Straight(const float a[3], const float b[3])
{
    const float c1[3] = {a[0] + (b[0] - a[0]) / 3, a[1] + (b[1] - a[1]) / 3, a[2] + (b[2] - a[2]) / 3};
    const float c2[3] = {a[0] + 2 * (b[0] - a[0]) / 3, a[1] + 2 * (b[1] - a[1]) / 3,
                         a[2] + 2 * (b[2] - a[2]) / 3};
    return Segment(a, b, c1, c2);
}

LevelPath Circle(const std::string& name, float r)
{
    LevelPath p;
    p.name = name;
    p.closed = true;
    for (int q = 0; q < 4; ++q)
        p.segments.push_back(QuarterArc(0, 0, r, q * kPi / 2));
    return p;
}

// An oval: straights along y at x = +-r, half circles around (0, +-h).
LevelPath Oval(const std::string& name, float r, float h)
{
    LevelPath p;
    p.name = name;
    p.closed = true;
    const float a[3] = {r, -h, 0}, b[3] = {r, h, 0}, c[3] = {-r, h, 0}, d[3] = {-r, -h, 0};
    p.segments.push_back(Straight(a, b));
    p.segments.push_back(QuarterArc(0, h, r, 0));
    p.segments.push_back(QuarterArc(0, h, r, kPi / 2));
    p.segments.push_back(Straight(c, d));
    p.segments.push_back(QuarterArc(0, -h, r, kPi));
    p.segments.push_back(QuarterArc(0, -h, r, 3 * kPi / 2));
    return p;
}

// The road: a band of quads between two outlines of the same point count,
// closed into a ring, with heights from `height`.
template <class Outline, class Height> Mesh Band(int points, Outline outline, Height height)
{
    Mesh m;
    // The texture runs across the road (u) and along it (v, a repeat per
    // point).
    for (int i = 0; i < points; ++i) {
        float inner[2], outer[2];
        outline(i, inner, outer);
        MeshVertexRecord a{inner[0], inner[1], height(inner[0], inner[1])};
        MeshVertexRecord b{outer[0], outer[1], height(outer[0], outer[1])};
        a.u0 = 0, b.u0 = 1;
        a.v0 = b.v0 = static_cast<float>(i);
        m.vertices.push_back(a);
        m.vertices.push_back(b);
    }
    for (int i = 0; i < points; ++i) {
        const auto a = static_cast<uint16_t>(2 * i), b = static_cast<uint16_t>(2 * i + 1);
        const auto c = static_cast<uint16_t>(2 * ((i + 1) % points)), d = static_cast<uint16_t>(c + 1);
        for (uint16_t k : {a, b, d, a, d, c})
            m.indices.push_back(k);
    }
    return m;
}

// The oval's centre line point at parameter t in [0, 1).
void OvalPoint(float r, float h, float t, float offset, float out[2])
{
    const float straight = 2 * h, arc = kPi * r, total = 2 * straight + 2 * arc;
    float s = t * total;
    const float rr = r + offset;
    if (s < straight) {
        out[0] = rr, out[1] = -h + s;
        return;
    }
    s -= straight;
    if (s < arc) {
        const float a = s / r;
        out[0] = rr * std::cos(a), out[1] = h + rr * std::sin(a);
        return;
    }
    s -= arc;
    if (s < straight) {
        out[0] = -rr, out[1] = h - s;
        return;
    }
    s -= straight;
    const float a = kPi + s / r;
    out[0] = rr * std::cos(a), out[1] = -h + rr * std::sin(a);
}

std::string Rdf(const std::string& content, const std::string& description = {})
{
    std::string text = "object = " + content + "\n";
    if (!description.empty())
        text += "description = " + description + "\n";
    return text;
}

LevelContent Level1()
{
    LevelContent level;
    level.objects.push_back(CarOnCircle("player", 200, -0.03f));
    for (int i = 0; i < 5; ++i)
        level.objects.push_back(CarOnCircle("enemy" + std::to_string(i + 1), i % 2 ? 204.0f : 196.0f,
                                            -0.07f - 0.035f * static_cast<float>(i)));
    // Across the track at angle 0: the inner post is on the right of the race,
    // which turns right all the way round.
    level.objects.push_back(Placed("stolb_start_left", 190, 0, 0, 0));
    level.objects.push_back(Placed("stolb_start_right", 210, 0, 0, 0));
    const char* gates[4] = {"checkpoint01,20", "checkpoint02,15", "checkpoint03,15", "checkpoint_a04,10"};
    for (int g = 0; g < 4; ++g) {
        const float phi = kPi / 4 + static_cast<float>(g) * kPi / 2;
        level.objects.push_back(Scenery(gates[g], 200 * std::cos(phi), 200 * std::sin(phi), 0, phi));
    }
    level.objects.push_back(Scenery("arrow_blue01", 0, 200, 0, kPi));
    level.objects.push_back(Scenery("arrow_blue_b02", 0, -200, 0, 0));
    level.objects.push_back(Scenery("chk1_flag", -200, 0, 0, 0));
    level.objects.push_back(Scenery("chk2_flag", 200, 40, 0, 0));
    level.objects.push_back(Placed("src_well", 0, 0, 0, 0));
    level.objects.push_back(Scenery("cone01", 185, -20, 0, 0.3f));
    level.objects.push_back(Scenery("cone02", 215, -20, 0, 0));
    // Along the ring: the road's pieces (flat tiles, 20 wide), posts on both
    // edges and trees further out, for the chase camera to see.
    for (int i = 0; i < kRoadTiles; ++i) {
        const float phi = 2 * kPi * static_cast<float>(i) / kRoadTiles;
        level.objects.push_back(
            Scenery("road" + std::to_string(i + 1), 200 * std::cos(phi), 200 * std::sin(phi), 0, phi));
    }
    for (int i = 0; i < kRoadsidePosts; ++i) {
        const float phi =
            2 * kPi * (static_cast<float>(i / 2) + 0.5f * static_cast<float>(i % 2)) / (kRoadsidePosts / 2);
        const float r = i % 2 ? 213.0f : 187.0f;
        level.objects.push_back(
            Scenery("post" + std::to_string(i + 1), r * std::cos(phi), r * std::sin(phi), 0, phi));
    }
    for (int i = 0; i < kRoadsideTrees; ++i) {
        const float phi = 2 * kPi * (static_cast<float>(i / 2) + 0.25f + 0.5f * static_cast<float>(i % 2)) /
                          (kRoadsideTrees / 2);
        const float r = i % 2 ? 224.0f : 176.0f;
        level.objects.push_back(
            Scenery("tree" + std::to_string(i + 1), r * std::cos(phi), r * std::sin(phi), 0, phi));
    }
    // A see-through glass banner over the road, high above the cars, where
    // the chase camera sees it against the sky in the second lap.
    level.objects.push_back(
        Scenery("banner01", 200 * std::cos(kBannerAngle), 200 * std::sin(kBannerAngle), 0, kBannerAngle));
    level.paths.push_back(Circle("c_path", 200));
    level.paths.push_back(Circle("left", 192));
    level.paths.push_back(Circle("right", 208));
    return level;
}

// The road slopes up towards +x: 3 units over the oval's width.
constexpr float kLevel2Slope = 0.01f;
float Level2Height(float x, float)
{
    return kLevel2Slope * (x + 160.0f);
}

LevelContent Level2()
{
    constexpr float r = 150, h = 150;
    LevelContent level;
    // The cars stand on the sloping road (the loader drops them from 2 units
    // above their spots), on the east straight behind the start line.
    level.objects.push_back(Placed("player", r, -h + 20, Level2Height(r, 0), kPi));
    for (int i = 0; i < 7; ++i) {
        const float x = i % 2 ? r + 5.0f : r - 5.0f;
        level.objects.push_back(Placed("enemy" + std::to_string(i + 1), x,
                                       -h + 10.0f - 8.0f * static_cast<float>(i), Level2Height(x, 0), kPi));
    }
    level.objects.push_back(Placed("stolb_start_left", r - 10, -h + 30, 0, 0));
    level.objects.push_back(Placed("stolb_start_right", r + 10, -h + 30, 0, 0));
    // A gate on each straight and at each bend's apex, in the order of the
    // counter-clockwise race, standing on the road across it: a quarter of
    // the ring (about 385 units, 14 s of a lap) each, with the seconds to
    // reach the next one.
    const struct {
        const char* name;
        float x, y, angle;
    } gates[4] = {{"checkpoint01,20", r, 0, 0},
                  {"checkpoint02,15", 0, h + r, kPi / 2},
                  {"checkpoint03,15", -r, 0, kPi},
                  {"checkpoint_a04,15", 0, -h - r, -kPi / 2}};
    for (const auto& g : gates)
        level.objects.push_back(Scenery(g.name, g.x, g.y, Level2Height(g.x, 0), g.angle));
    level.objects.push_back(Scenery("cone01", r + 15, 0, 0, 0));
    // The road's pieces along the oval, each on an embankment down to the
    // land below the slope, turned so that the road runs along the oval and
    // tipped to lie on the slope: on the bends, where the road climbs,
    // neighbouring pieces meet at one height.
    for (int i = 0; i < kLevel2RoadTiles; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / kLevel2RoadTiles;
        float at[2], ahead[2], behind[2];
        OvalPoint(r, h, t, 0, at);
        OvalPoint(r, h, t + 0.001f, 0, ahead);
        OvalPoint(r, h, t - 0.001f, 0, behind);
        const float outward = std::atan2(-(ahead[0] - behind[0]), ahead[1] - behind[1]);
        level.objects.push_back(Scenery("bank" + std::to_string(i + 1), at[0], at[1],
                                        Level2Height(at[0], at[1]), outward, -std::atan(kLevel2Slope)));
    }
    level.paths.push_back(Oval("c_path", r, h));
    level.paths.push_back(Oval("left", r - 8, h));
    level.paths.push_back(Oval("right", r + 8, h));
    return level;
}

// The gate's texture: red on its left half, white and clear chequers of
// two texels on its right half.
std::vector<uint8_t> GateTexture()
{
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 32, 0, 32, 8};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool chequer = x >= 16, clear = chequer && (x / 2 + y / 2) % 2;
            const uint32_t c =
                chequer ? (clear ? 0x00000000u : 0xFF000000u | kGateChequer) : 0xFF000000u | kGateRed;
            for (int shift : {0, 8, 16, 24})
                out.push_back(static_cast<uint8_t>(c >> shift));
        }
    return out;
}

// A gate across the road (local x), 20 wide and 8 high: two posts and a
// beam in the gate texture's red (its left half), and under the beam a
// chequered banner cut out of its right half by the alpha test. Its part
// box, which a car passes through, is the whole gate.
Mesh GateMesh()
{
    Mesh gate;
    auto add = [&gate](const Mesh& part, float u0, float u1, float v1) {
        const auto base = static_cast<uint16_t>(gate.vertices.size());
        for (MeshVertexRecord v : part.vertices) {
            v.u0 = v.u0 > 0 ? u1 : u0;
            v.v0 = v.v0 > 0 ? v1 : 0.0f;
            gate.vertices.push_back(v);
        }
        for (uint16_t i : part.indices)
            gate.indices.push_back(static_cast<uint16_t>(base + i));
    };
    for (float x : {-kGateHalfWidth + kGatePost, kGateHalfWidth - kGatePost})
        add(BoxGeometry(x, 0, kGateHeight / 2, kGatePost, kGatePost, kGateHeight / 2), 0.1f, 0.1f, 0.5f);
    add(BoxGeometry(0, 0, kGateHeight - kGatePost, kGateHalfWidth, kGatePost, kGatePost), 0.1f, 0.1f, 0.5f);
    // The banner: a pane from post to post, two chequers high.
    Mesh pane;
    const float x = kGateHalfWidth - 2 * kGatePost, top = kGateHeight - 2 * kGatePost;
    for (const auto& [px, pz, u, v] : {std::array{-x, kGateBannerBottom, 0.0f, 0.0f},
                                       {x, kGateBannerBottom, 1.0f, 0.0f},
                                       {x, top, 1.0f, 1.0f},
                                       {-x, top, 0.0f, 1.0f}})
        pane.vertices.push_back({px, 0, pz, 0, -1, 0, 0xFFFFFFFF, 0, u, v});
    pane.indices = {0, 1, 2, 0, 2, 3};
    add(pane, 0.5f, 1.0f, 0.125f);
    return gate;
}

Mesh Level1Road()
{
    constexpr int kPoints = 128;
    return Band(
        kPoints,
        [](int i, float inner[2], float outer[2]) {
            const float a = 2 * kPi * static_cast<float>(i) / kPoints;
            inner[0] = 190 * std::cos(a), inner[1] = 190 * std::sin(a);
            outer[0] = 210 * std::cos(a), outer[1] = 210 * std::sin(a);
        },
        [](float, float) { return 0.0f; });
}

Mesh Level2Road()
{
    constexpr int kPoints = 160;
    return Band(
        kPoints,
        [](int i, float inner[2], float outer[2]) {
            const float t = static_cast<float>(i) / kPoints;
            OvalPoint(150, 150, t, -12, inner);
            OvalPoint(150, 150, t, 12, outer);
        },
        Level2Height);
}

void Add(std::vector<File>& files, const std::string& path, std::vector<uint8_t> bytes)
{
    files.push_back({path, std::move(bytes)});
}

// The level files, the levels' descriptions, their roads and the ground.
void AddTracks(std::vector<File>& files)
{
    Add(files, "data/levels/level1.lvl", MakeLevel(Level1()));
    Add(files, "data/levels/level2.lvl", MakeLevel(Level2()));

    // Level meshes, roads and the ground.
    Add(files, "data/meshes/level1.rdf", Text(Rdf("empty")));
    Add(files, "data/meshes/level2.rdf", Text(Rdf("empty")));
    const std::string road = "[road]\neffectfile=simple.fx\ntexturefile1=asphalt.tga\n";
    Add(files, "data/meshes/road_phys1.rdf", Text(Rdf("road_phys1.msh") + road));
    Add(files, "data/meshes/road_phys1.msh", PlainMeshFile("road", Level1Road(), {}));
    Add(files, "data/meshes/road_phys2.rdf", Text(Rdf("road_phys2.msh") + road));
    Add(files, "data/meshes/road_phys2.msh", PlainMeshFile("road", Level2Road(), {}));
    Add(files, "data/meshes/land.rdf",
        Text(Rdf("land.msh") + "[land]\neffectfile=simple.fx\ntexturefile1=turf.tga\n"));
    Add(files, "data/meshes/land.msh", PlainMeshFile("land", BoxMesh(1, 1, 0), {}));
    // An animated prop (its animation file is the renderer's demo data).
    Add(files, "data/meshes/windmill.rdf", Text(Rdf("anim;idle,windmill.anm")));
}

// The scenery the levels place: props, gates, the glass banner and the road
// tiles.
void AddScenery(std::vector<File>& files)
{
    // Props, each a mesh with one part box. A boost arrow lies flat on the
    // road, but its box reaches 2 units up: a car takes the boost when its
    // centre (about 0.9 above the road) is in the box. The roadside posts
    // are chequered red and white, the trees green.
    const struct {
        const char* name;
        float hx, hy, hz;
        float boxHz = 0;               // the part box's half height where it is not the mesh's
        const char* texture = nullptr; // the stand-by material without one
    } props[] = {{"cone", 0.3f, 0.3f, 0.5f},
                 {"flag", 0.2f, 0.2f, 2.0f},
                 {"chest", 0.5f, 0.4f, 0.4f},
                 {"arrow_blue", 3.0f, 3.0f, 0.2f, 1.0f},
                 {"arrow_blue_b", 3.0f, 3.0f, 0.2f, 1.0f},
                 {"post", 0.12f, 0.12f, 0.6f, 0, "gate.tga"},
                 {"tree", 1.0f, 1.0f, 2.5f, 0, "turf.tga"}};
    for (const auto& p : props) {
        const std::string name = p.name;
        const float boxHz = p.boxHz > 0 ? p.boxHz : p.hz;
        const std::string material =
            p.texture ? "[" + name + "]\neffectfile=simple.fx\ntexturefile1=" + p.texture + "\n" : "";
        Add(files, "data/meshes/" + name + ".rdf", Text(Rdf(name + ".msh") + material));
        Add(files, "data/meshes/" + name + ".msh",
            PlainMeshFile(name, BoxMesh(p.hx, p.hy, p.hz, p.hz), {{{0, 0, boxHz}, {p.hx, p.hy, boxHz}}}));
    }

    // The gates, with their texture and alpha-tested effect.
    const std::string gate =
        Rdf("checkpoint.msh") + "[checkpoint]\neffectfile=gate.fx\ntexturefile1=gate.tga\n";
    Add(files, "data/meshes/checkpoint.rdf", Text(gate));
    Add(files, "data/meshes/checkpoint_a.rdf", Text(gate));
    Add(files, "data/meshes/checkpoint.msh",
        PlainMeshFile("checkpoint", GateMesh(),
                      {{{0, 0, kGateHeight / 2}, {kGateHalfWidth, 1.0f, kGateHeight / 2}}}));
    Add(files, "data/textures/gate.tga", GateTexture());

    // The banner: a pane of tinted glass across the road (local x), drawn by
    // the fixed-function stage; it has no part box.
    Add(files, "data/meshes/banner.rdf", Text(Rdf("banner.msh") + "[banner]\neffectfile=glass.fx\n"));
    // Tinted glass: the factor's colour laid over what lies behind by the
    // factor's alpha, unlit, from both sides, hiding nothing.
    char tint[11];
    std::snprintf(tint, sizeof tint, "0x%08X", kBannerTint);
    Add(files, "data/effects/glass.fx",
        Text("technique Main { pass P0 { Lighting = false; FogEnable = false; CullMode = None; "
             "AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false; "
             "ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; "
             "AlphaArg1[0] = TFactor; TextureFactor = " +
             std::string(tint) + "; } }\n"));
    Mesh pane;
    for (const auto& [x, z] : {std::pair{-kBannerHalfWidth, kBannerBottom},
                               {kBannerHalfWidth, kBannerBottom},
                               {kBannerHalfWidth, kBannerTop},
                               {-kBannerHalfWidth, kBannerTop}})
        pane.vertices.push_back({x, 0, z});
    pane.indices = {0, 1, 2, 0, 2, 3};
    Add(files, "data/meshes/banner.msh", PlainMeshFile("banner", pane, {}));

    // A piece of the ring road: a flat tile level with the road it lies on.
    Add(files, "data/meshes/road.rdf",
        Text(Rdf("road.msh") + "[road]\neffectfile=simple.fx\ntexturefile1=roadside.tga\n"));
    Add(files, "data/meshes/road.msh",
        PlainMeshFile("road", BoxMesh(10.0f, 10.0f, 0.02f), {{{0, 0, 0}, {10.0f, 10.0f, 0.02f}}}));
    // The same on an embankment 4 units deep.
    Add(files, "data/meshes/bank.rdf",
        Text(Rdf("bank.msh") + "[bank]\neffectfile=simple.fx\ntexturefile1=roadside.tga\n"));
    Add(files, "data/meshes/bank.msh",
        PlainMeshFile("bank", BoxMesh(10.0f, 10.0f, 2.01f, -1.99f), {{{0, 0, 0}, {10.0f, 10.0f, 0.02f}}}));
}

// The cars and their descriptions.
void AddCars(std::vector<File>& files)
{
    // Cars: the player's (also as the demo's opponent model) and the
    // opponents of level1 (tvr) and level2 (viper), one description per index.
    Add(files, "data/meshes/racer.p3d", CarMeshFile());
    Add(files, "data/descriptions/democar.xml", Text(CarXml(false)));
    Add(files, "data/descriptions/opponent.xml", Text(CarXml(true)));
    std::string paint = "[body]\neffectfile=simple.fx\ntexturefile1=paint.tga\n";
    for (int w = 0; w < 4; ++w)
        paint += "[w" + std::to_string(w) + "]\neffectfile=simple.fx\ntexturefile1=tyre.tga\n";
    Add(files, "data/meshes/democar.rdf", Text(Rdf("racer.p3d", "democar.xml") + paint));
    Add(files, "data/meshes/democar_enemy.rdf", Text(Rdf("racer.p3d", "democar.xml") + paint));
    for (int i = 1; i <= 5; ++i)
        Add(files, "data/meshes/tvr" + std::to_string(i) + "_enemy.rdf",
            Text(Rdf("racer.p3d", "opponent.xml") + paint));
    for (int i = 1; i <= 7; ++i)
        Add(files, "data/meshes/viper" + std::to_string(i) + "_enemy.rdf",
            Text(Rdf("racer.p3d", "opponent.xml") + paint));
}

} // namespace

std::vector<uint8_t> MakeLevel(const LevelContent& level)
{
    std::vector<uint8_t> out;
    for (float f : {3000.0f, 3000.0f, 3000.0f, 3000.0f})
        PutF32(out, f);
    PutI32(out, level.lightCount);
    if (level.lightCount > 0) {
        PutI32(out, 0);
        for (int i = 0; i < 12; ++i)
            PutF32(out, i % 4 == 0 ? 1.0f : 0.5f);
        for (int32_t l = 1; l < level.lightCount; ++l)
            for (int i = 0; i < 7; ++i)
                PutF32(out, 7.0f);
    }
    PutI32(out, static_cast<int32_t>(level.objects.size()));
    for (const LevelObject& o : level.objects) {
        PutString(out, o.name);
        for (float f : o.position)
            PutF32(out, f);
        for (float f : o.rotation)
            PutF32(out, f);
        for (float f : o.scale)
            PutF32(out, f);
    }
    PutI32(out, static_cast<int32_t>(level.paths.size()));
    for (const LevelPath& p : level.paths) {
        PutString(out, p.name);
        PutI32(out, p.closed ? 1 : 0);
        PutI32(out, static_cast<int32_t>(p.segments.size()));
        for (const LevelSegment& s : p.segments)
            for (float f : s)
                PutF32(out, f);
    }
    return out;
}

LevelContent DemoLevel(int number)
{
    return number == 2 ? Level2() : Level1();
}

std::vector<File> Levels()
{
    std::vector<File> files;
    AddTracks(files);
    AddScenery(files);
    AddCars(files);
    // The campaign files: a mission of level1 with its source, the player's
    // car set-up and the difficulty factors.
    Add(files, "data/levels/mission1",
        Text("// value a b c enemies bonus% bonuses\n"
             "10 1 2 3 tvr,30;democar,70 50 bonus_remont,50;glow3,50\n"
             "20 2 3 4 tvr,100 25 glow4,100\n"
             "sources\n"
             "well enemy 1 5 tvr,100\n"));
    Add(files, "data/player.dat", Text("mgun\nnone\nnone\nnone\nnone\nnone\nnone\nnone\n0\nnone\nnone\n"));
    Add(files, "data/coeff.dat", Text("1\n1\n1\n1\n"));
    return files;
}

std::vector<File> LevelFixtures()
{
    std::vector<File> files;
    const auto add = [&files](const std::string& name, const LevelContent& level) {
        Add(files, "data/levels/" + name + ".lvl", MakeLevel(level));
    };

    LevelContent noPlayer = Level1();
    std::erase_if(noPlayer.objects, [](const LevelObject& o) { return o.name == "player"; });
    add("fx_noplayer", noPlayer);

    // Two "c_path": the later (radius 150) is the track path.
    LevelContent twoTracks = Level1();
    twoTracks.paths.push_back(Circle("c_path", 150));
    add("fx_twotracks", twoTracks);

    // No side paths and no start posts.
    LevelContent bare = Level1();
    std::erase_if(bare.paths, [](const LevelPath& p) { return p.name != "c_path"; });
    std::erase_if(bare.objects, [](const LevelObject& o) { return o.name.rfind("stolb", 0) == 0; });
    add("fx_bare", bare);

    // The name forms: numbered player records (the last wins), a numbered
    // start post, "che" scenery, gates with and without a value, markers with
    // and without a number, sources (the later of a name wins, a short one
    // has no name) and an unrolled scale.
    LevelContent names;
    names.lightCount = 2; // only the block's size matters
    names.objects = {
        Placed("player1", 1, 2, 3, 0),
        Placed("player02", 10, 20, 0, kPi / 2),
        Placed("stolb_start_left3", -5, 0, 0, 0),
        Placed("stolb_start_right", 5, 0, 0, 0),
        Scenery("chest01", 30, 0, 0, kPi / 2),
        Scenery("checkpoint05", 40, 0, 0, 0),
        Scenery("checkpoint06,30", 50, 0, 0, 0),
        Scenery("chk12_flag", 60, 0, 0, kPi / 2),
        Scenery("chk_flag", 61, 0, 0, 0),
        Placed("src_well", 70, 0, 0, 0),
        Placed("src_well", 71, 0, 0, 0),
        Placed("src", 72, 0, 0, 0),
        Scenery("windmill01", 90, 0, 0, 0),
        Scenery("..\\meshes\\cone01", 91, 0, 0, 0), // a name that would leave its folder
        Scenery("chk3_..\\cone", 92, 0, 0, 0),
        Placed("enemy1", 80, 0, 0, 0),
        Placed("enemy2", 80, 10, 0, 0),
    };
    names.objects.back().scale[0] = 2; // cars ignore the scale
    names.paths.push_back(Circle("c_path", 100));
    add("fx_names", names);

    // Truncated: the header and a count that runs past the data.
    const std::vector<uint8_t> whole = MakeLevel(Level1());
    Add(files, "data/levels/fx_truncated.lvl",
        std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    return files;
}

} // namespace gamedata
