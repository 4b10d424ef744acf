// Meshes, object descriptions, part animations, effects and textures of the
// game engine's demo data.
#include "gamedata.h"
#include "gamedata_bytes.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gamedata {

namespace {

void PutName(std::vector<uint8_t>& out, const std::string& name)
{
    char field[260] = {};
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
    out.insert(out.end(), field, field + sizeof field);
}
void PutVertices(std::vector<uint8_t>& out, const std::vector<MeshVertexRecord>& vertices)
{
    PutI32(out, static_cast<int32_t>(vertices.size()));
    for (const MeshVertexRecord& v : vertices) {
        for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz})
            PutF32(out, f);
        PutU32(out, v.diffuse);
        PutU32(out, v.specular);
        for (float f : {v.u0, v.v0, v.u1, v.v1})
            PutF32(out, f);
    }
}
void PutIndices(std::vector<uint8_t>& out, const std::vector<uint16_t>& indices)
{
    PutI32(out, static_cast<int32_t>(indices.size()));
    for (uint16_t i : indices) {
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(i >> 8));
    }
}
void PutShape(std::vector<uint8_t>& out, const ShapeRecord& s)
{
    PutI32(out, s.kind);
    for (float f : {s.sizeX, s.height, s.sizeY, s.position[0], s.position[1], s.position[2], s.rotation[0],
                    s.rotation[1], s.rotation[2], s.rotation[3], s.diameter, s.mass})
        PutF32(out, f);
}
void PutPlacement(std::vector<uint8_t>& out, const MeshNode& n)
{
    for (float f : n.position)
        PutF32(out, f);
    for (float f : n.rotation)
        PutF32(out, f);
}
// What the placed layouts begin a node with: its name, where it stands and
// its physics shape.
void PutPlacedHead(std::vector<uint8_t>& out, const MeshNode& n)
{
    PutName(out, n.name);
    PutPlacement(out, n);
    PutShape(out, n.physics);
}
void PutShapes(std::vector<uint8_t>& out, const std::vector<ShapeRecord>& shapes)
{
    PutI32(out, static_cast<int32_t>(shapes.size()));
    for (const ShapeRecord& s : shapes)
        PutShape(out, s);
}

void PutNode(std::vector<uint8_t>& out, MeshLayout layout, const MeshNode& n)
{
    switch (layout) {
    case MeshLayout::kPlain:
        PutI32(out, 0);
        PutName(out, n.name);
        PutVertices(out, n.vertices);
        PutIndices(out, n.indices);
        PutI32(out, static_cast<int32_t>(n.boxes.size()));
        for (const auto& b : n.boxes) {
            uint8_t record[96] = {};
            std::memcpy(record, b.data(), 12);
            std::memcpy(record + 16, b.data() + 3, 12);
            out.insert(out.end(), record, record + sizeof record);
        }
        break;
    case MeshLayout::kP3d:
        PutI32(out, 0);
        PutPlacedHead(out, n);
        PutVertices(out, n.vertices);
        PutIndices(out, n.indices);
        PutShapes(out, n.shapes);
        break;
    case MeshLayout::kAnimated:
        PutPlacedHead(out, n);
        PutShape(out, n.box);
        AppendVertexAnimation(out, n.animation);
        PutShapes(out, n.shapes);
        break;
    }
    PutI32(out, static_cast<int32_t>(n.children.size()));
    for (const MeshNode& c : n.children)
        PutNode(out, layout, c);
}

File Text(const std::string& path, const std::string& text)
{
    return {path, std::vector<uint8_t>(text.begin(), text.end())};
}

// A mesh effect: shared light parameters, a parameter naming the file, its
// textures, the shaders that draw with them, and a technique. `states` are
// fixed-function pass states put before the shaders.
std::string EffectText(const std::string& marker, int textures, bool time = false,
                       const std::string& states = {})
{
    std::string s = "shared float4x4 g_mViewInv;\nshared float4 g_vLight;\nshared float4 g_vLightColor;\n"
                    "shared float4x4 g_mWorldViewProjection;\nshared float4x4 g_mViewProjection;\n"
                    "shared float4x4 g_mWorldView;\nshared float4 g_vAmbient;\nshared float4 g_vCameraPos;\n"
                    "float " +
                    marker + ";\n";
    if (time)
        s += "float time;\n";
    for (int i = 0; i < textures; ++i)
        s += "texture tex" + std::to_string(i) + ";\n";
    if (textures > 0)
        s += "sampler s0 = sampler_state { Texture = <tex0>; MinFilter = LINEAR; MagFilter = LINEAR; "
             "MipFilter = LINEAR; };\n";
    // The mesh vertex: position, normal, diffuse and specular colours, two
    // texture coordinates. Lit by the sun's direction over the ambient.
    s += "struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
         "VsOut Vs(float4 pos : POSITION, float3 normal : NORMAL, float4 colour : COLOR0, float2 uv : "
         "TEXCOORD0)\n"
         "{\n"
         "    VsOut o;\n"
         "    o.pos = mul(pos, g_mWorldViewProjection);\n"
         "    float lit = saturate(dot(normal, -g_vLight.xyz));\n"
         "    o.colour = float4(colour.rgb * saturate(g_vAmbient.rgb + g_vLightColor.rgb * lit), colour.a);\n"
         "    o.uv = uv;\n"
         "    return o;\n"
         "}\n";
    s += textures > 0
             ? "float4 Ps(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * "
               "colour; }\n"
             : "float4 Ps(float4 colour : COLOR0) : COLOR { return colour; }\n";
    s += "technique Main { pass P0 { " + states +
         "VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n";
    return s;
}

// The ground's effect: the level's colour map (tex0, laid once over the
// ground by the first texture coordinates) times its detail map (tex1,
// repeated by the second) at twice its brightness, lit by the sun. Each is
// sampled from its nearest mip level: the colour map lies magnified over
// nearly all of the ground, and a blend of two levels of either changes a
// pixel by a few steps at most, for a second fetch of each.
std::string TerrainEffect()
{
    return "shared float4x4 g_mWorldViewProjection;\nshared float4 g_vLight;\nshared float4 g_vLightColor;\n"
           "shared float4 g_vAmbient;\nfloat terrain2;\ntexture tex0;\ntexture tex1;\n"
           "sampler s0 = sampler_state { Texture = <tex0>; MinFilter = LINEAR; MagFilter = LINEAR; "
           "MipFilter = POINT; };\n"
           "sampler s1 = sampler_state { Texture = <tex1>; MinFilter = LINEAR; MagFilter = LINEAR; "
           "MipFilter = POINT; };\n"
           "struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; "
           "float2 detail : TEXCOORD1; };\n"
           "VsOut Vs(float4 pos : POSITION, float3 normal : NORMAL, float4 colour : COLOR0, "
           "float2 uv : TEXCOORD0, float2 detail : TEXCOORD1)\n"
           "{\n"
           "    VsOut o;\n"
           "    o.pos = mul(pos, g_mWorldViewProjection);\n"
           "    float lit = saturate(dot(normal, -g_vLight.xyz));\n"
           "    o.colour = float4(colour.rgb * saturate(g_vAmbient.rgb + g_vLightColor.rgb * lit), "
           "colour.a);\n"
           "    o.uv = uv;\n"
           "    o.detail = detail;\n"
           "    return o;\n"
           "}\n"
           "float4 Ps(float4 colour : COLOR0, float2 uv : TEXCOORD0, float2 detail : TEXCOORD1) : COLOR\n"
           "{\n"
           "    return tex2D(s0, uv) * tex2D(s1, detail) * colour * 2;\n"
           "}\n"
           "technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
           "Ps(); } }\n";
}

MeshNode Node(const std::string& name, const MeshFrame& geometry)
{
    MeshNode n;
    n.name = name;
    n.vertices = geometry.vertices;
    n.indices = geometry.indices;
    return n;
}

ShapeRecord Box(float sx, float h, float sy, float x, float y, float z, float mass)
{
    ShapeRecord s;
    s.sizeX = sx;
    s.height = h;
    s.sizeY = sy;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    s.mass = mass;
    return s;
}

// Frames of a box that grows and moves along x from frame to frame.
VertexAnimation Stride(float reach, float height)
{
    VertexAnimation a;
    a.duration = 240; // 0.1 s
    for (int k = 0; k < 3; ++k)
        a.frames.push_back(BoxGeometry(reach * static_cast<float>(k - 1), 0, height, 0.3f, 0.2f, height));
    return a;
}

std::vector<uint8_t> WalkerFile(float reach)
{
    MeshNode hips;
    hips.name = "Hips";
    hips.physics = Box(0.6f, 1.0f, 0.4f, 0, 0, 0, 70);
    hips.box = Box(0.6f, 1.8f, 0.4f, 0, 0, 0, 1);
    hips.animation = Stride(reach / 4, 1.0f);
    hips.shapes = {Box(0.6f, 1.0f, 0.4f, 0, 0, 0.8f, 1)};
    MeshNode legs;
    legs.name = "Legs";
    legs.animation = Stride(reach, 0.4f);
    hips.children.push_back(legs);
    return MakeMeshFile(MeshLayout::kAnimated, {hips});
}

} // namespace

MeshFrame BoxGeometry(float cx, float cy, float cz, float hx, float hy, float hz)
{
    MeshFrame f;
    for (int i = 0; i < 8; ++i) {
        MeshVertexRecord v;
        v.x = cx + ((i & 1) ? hx : -hx);
        v.y = cy + ((i & 2) ? hy : -hy);
        v.z = cz + ((i & 4) ? hz : -hz);
        v.u0 = (i & 1) ? 1.0f : 0.0f;
        v.v0 = (i & 2) ? 1.0f : 0.0f;
        f.vertices.push_back(v);
    }
    f.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return f;
}

void AppendVertexAnimation(std::vector<uint8_t>& out, const VertexAnimation& a)
{
    PutI32(out, static_cast<int32_t>(a.frames.size()));
    PutF32(out, a.duration);
    for (const MeshFrame& f : a.frames) {
        PutVertices(out, f.vertices);
        PutIndices(out, f.indices);
    }
}

std::vector<uint8_t> MakeMeshFile(MeshLayout layout, const std::vector<MeshNode>& roots)
{
    std::vector<uint8_t> out;
    PutI32(out, 1);
    PutI32(out, static_cast<int32_t>(roots.size()));
    for (const MeshNode& n : roots)
        PutNode(out, layout, n);
    return out;
}

std::vector<uint8_t> MakePartAnimationFile(const std::vector<PartTrack>& tracks)
{
    std::vector<uint8_t> out;
    PutI32(out, static_cast<int32_t>(tracks.size()));
    for (const PartTrack& t : tracks) {
        PutI32(out, static_cast<int32_t>(t.name.size()));
        out.insert(out.end(), t.name.begin(), t.name.end());
        PutI32(out, static_cast<int32_t>(t.keys.size()));
        for (const PartKey& k : t.keys) {
            PutF32(out, k.time);
            // The first three columns, each top to bottom.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r)
                    PutF32(out, k.matrix[static_cast<size_t>(r * 4 + c)]);
        }
    }
    return out;
}

std::vector<uint8_t> MakeImage(const std::string& format, int w, int h)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 29);
    std::vector<uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(context);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (format == "jpg")
        stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 90);
    else
        stbi_write_tga_to_func(append, &out, w, h, 3, pixels.data());
    return out;
}

// A TGA picture of w x h whose texel (x, y) is rgb(x, y) (0xRRGGBB, or
// 0xAARRGGBB with alpha).
template <class Rgb> std::vector<uint8_t> Picture(int w, int h, Rgb rgb, bool alpha = false)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rgb(x, y);
            pixels.insert(pixels.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c)});
            if (alpha)
                pixels.push_back(static_cast<uint8_t>(c >> 24));
        }
    std::vector<uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(context);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    stbi_write_tga_to_func(append, &out, w, h, alpha ? 4 : 3, pixels.data());
    return out;
}

// A small repeatable grain of -k..k per texel.
int Grain(int x, int y, int k)
{
    const unsigned h =
        (static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u) % 2654435761u;
    return static_cast<int>(h % static_cast<unsigned>(2 * k + 1)) - k;
}

uint32_t Rgb(int r, int g, int b)
{
    auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

std::vector<File> Textures()
{
    std::vector<File> files = {
        // The level's surfaces and the cars: grey asphalt with white edge
        // lines and a dashed centre line (u across the road, v along it),
        // green turf, a red car body with a white stripe, black tyres.
        {"data/textures/asphalt.tga", Picture(64, 64,
                                              [](int x, int y) {
                                                  const int g = Grain(x, y, 8);
                                                  const bool line =
                                                      x < 3 || x > 60 || (x >= 30 && x <= 33 && y % 32 < 16);
                                                  return line ? Rgb(235, 235, 235)
                                                              : Rgb(92 + g, 92 + g, 96 + g);
                                              })},
        // A tile of the ring road: the road across its middle half, turf
        // on both sides.
        {"data/textures/roadside.tga",
         Picture(64, 64,
                 [](int x, int y) {
                     const int g = Grain(x, y, 8);
                     if (x < 16 || x >= 48)
                         return Rgb(48 + g, 140 + 2 * g, 40 + g);
                     const bool line = x < 18 || x >= 46 || (x >= 31 && x <= 32 && y % 32 < 16);
                     return line ? Rgb(235, 235, 235) : Rgb(92 + g, 92 + g, 96 + g);
                 })},
        {"data/textures/turf.tga", Picture(64, 64,
                                           [](int x, int y) {
                                               const int g = Grain(x, y, 14);
                                               return Rgb(48 + g / 2, 140 + g, 40 + g / 2);
                                           })},
        // The paint's alpha is its gloss (the stripe's lacquer the
        // most), not its coverage: the car is opaque.
        {"data/textures/paint.tga", Picture(
                                        32, 32,
                                        [](int x, int y) {
                                            return x >= 13 && x <= 18 ? 0xFF000000u | Rgb(245, 245, 245)
                                                                      : 0x50000000u | Rgb(200, 24 + y, 28);
                                        },
                                        true)},
        {"data/textures/tyre.tga",
         Picture(8, 8, [](int x, int y) { return Rgb(24, 24, 24 + (x + y) % 2 * 8); })},
        {"data/textures/error.tga", MakeImage("tga", 8, 8)},
        {"data/textures/grass.jpg", MakeImage("jpg", 16, 16)},
        {"data/textures/stone.tga", MakeImage("tga", 16, 16)},
        {"data/textures/stone_fire.tga", MakeImage("tga", 16, 16)},
        {"data/textures/back2.jpg", MakeImage("jpg", 64, 32)},
        {"data/textures/load.tga", MakeImage("tga", 32, 8)}};
    // The particles' soft discs, one per kind the world spawns, tinted by
    // what they are.
    const struct {
        const char* kind;
        uint32_t rgb;
    } particles[] = {{"gilze", Rgb(200, 200, 190)},  {"firethrower", Rgb(255, 150, 40)},
                     {"smoke3car", Rgb(90, 90, 90)}, {"iskra3blue", Rgb(120, 170, 255)},
                     {"wall", Rgb(170, 150, 120)},   {"iskra", Rgb(255, 220, 120)},
                     {"pil_", Rgb(180, 160, 120)},   {"fire", Rgb(255, 120, 30)},
                     {"smoke", Rgb(120, 120, 120)},  {"sparks", Rgb(255, 230, 150)},
                     {"drop", Rgb(150, 180, 230)},   {"flake", Rgb(245, 245, 255)}};
    for (const auto& p : particles)
        files.push_back({"data/textures/particle_" + std::string(p.kind) + ".tga",
                         Picture(
                             16, 16,
                             [&p](int x, int y) {
                                 const double d = std::hypot(x - 7.5, y - 7.5) / 8;
                                 return static_cast<uint32_t>(255 * std::max(0.0, 1 - d * d)) << 24 | p.rgb;
                             },
                             true)});
    return files;
}

std::vector<File> Effects()
{
    // Its pixel shader's alpha, the texture's times the vertex's, drawn by
    // the fixed-function stage as well.
    return {
        Text("data/effects/simple.fx", EffectText("simple", 1, false,
                                                  "AlphaOp[0] = Modulate; AlphaArg1[0] = Texture; "
                                                  "AlphaArg2[0] = Diffuse; ")),
        Text("data/effects/error.fx", EffectText("error", 1)),
        // A shadow darkens what lies under it by the factor's alpha times
        // its texture's: the planar shadow (no texture) by three quarters, a car's
        // drop shadow darkens it as its texture says, inside the texture's
        // square only (its edge texels are clear, and clamped past the edge).
        // The alpha test leaves out the clear texels, which darken nothing:
        // a car's shadow lies on whole ground triangles, mostly clear.
        Text(
            "data/effects/shadow.fx",
            EffectText("shadow", 1, false,
                       "Lighting = false; AlphaBlendEnable = true; SrcBlend = Zero; DestBlend = InvSrcAlpha; "
                       "ZWriteEnable = false; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; "
                       "AlphaOp[0] = Modulate; AlphaArg1[0] = Texture; AlphaArg2[0] = TFactor; "
                       "TextureFactor = 0xC0000000; AddressU[0] = Clamp; AddressV[0] = Clamp; "
                       "AlphaTestEnable = true; AlphaRef = 1; AlphaFunc = GreaterEqual; ")),
        Text("data/effects/holey.fx", EffectText("holey", 1)),
        Text("data/effects/holey_shadow.fx", EffectText("holey_shadow", 1)),
        Text("data/effects/shared.fx", EffectText("shared_pool", 2, true)),
        // Particles and the lightning bolt glow over what lies behind.
        Text("data/effects/particle.fx",
             EffectText(
                 "particle", 1, false,
                 "AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; ZWriteEnable = false; ")),
        Text("data/effects/light_nofog.fx",
             EffectText("light_nofog", 1, false,
                        "FogEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; "
                        "ZWriteEnable = false; ")),
        // A gate's posts, beam and chequered banner, whose clear
        // squares the alpha test cuts out (seen from both sides).
        Text("data/effects/gate.fx",
             EffectText(
                 "gate", 1, false,
                 "CullMode = None; AlphaTestEnable = true; AlphaRef = 128; AlphaFunc = GreaterEqual; ")),
        // A spline's strip, drawn with the stand-by texture.
        Text("data/effects/test.fx", EffectText("test", 1)),
        Text("data/effects/terrain2.fx", TerrainEffect())};
}

std::vector<File> Animations()
{
    // The door swings open about its hinge in three steps of half a second.
    PartTrack door{"door", {}};
    for (int k = 0; k < 4; ++k) {
        const float a = 0.5f * static_cast<float>(k);
        PartKey key;
        key.time = 0.5f;
        key.matrix = {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0,
                      1,           0,           0, 1};
        door.keys.push_back(key);
    }
    return {{"data/animations/door.anm", MakePartAnimationFile({door})}};
}

namespace {

// The files of data/meshes, in the order they are written.
class MeshFolder {
  public:
    void mesh(const std::string& name, MeshLayout layout, const std::vector<MeshNode>& roots)
    {
        files_.push_back({"data/meshes/" + name, MakeMeshFile(layout, roots)});
    }
    void text(const std::string& name, const std::string& content)
    {
        files_.push_back(Text("data/meshes/" + name, content));
    }
    void bytes(const std::string& name, std::vector<uint8_t> content)
    {
        files_.push_back({"data/meshes/" + name, std::move(content)});
    }
    std::vector<File> take() { return std::move(files_); }

  private:
    std::vector<File> files_;
};

// The stand-in for a description that cannot be loaded.
void AddFallback(MeshFolder& folder)
{
    MeshNode wrong = Node("wrong", BoxGeometry(0, 0, 0, 0.5f, 0.5f, 0.5f));
    folder.mesh("wrong.msh", MeshLayout::kPlain, {wrong});
    folder.text("wrong.rdf", "object=wrong.msh\n[wrong]\neffectfile=error.fx\ntexturefile1=error.tga\n");
}

// A plain box; stone.tga has a fire texture.
void AddBox(MeshFolder& folder)
{
    MeshNode box = Node("Box", BoxGeometry(0, 0, 0, 1, 1, 1));
    box.boxes = {{0, 0, 0, 1, 1, 1}};
    folder.mesh("box.msh", MeshLayout::kPlain, {box});
    folder.text(
        "box.rdf",
        "// a plain box\nobject=box.msh\n[box]\neffectfile=simple.fx\ntexturefile1=stone.tga\ntype=0\n");
}

// The car's body: a box shape, a cylinder and one of an unknown kind.
MeshNode CarBody()
{
    MeshNode body = Node("Body", BoxGeometry(0, 0, 0.5f, 0.9f, 2, 0.5f));
    body.physics = Box(1.8f, 1, 4, 0, 0, 0, 1000);
    body.shapes = {Box(1.8f, 1, 4, 0, 0, 0.1f, 800)};
    ShapeRecord cylinder;
    cylinder.kind = 1;
    cylinder.height = 2;
    cylinder.diameter = 0.5f;
    cylinder.position[2] = 0.25f;
    cylinder.mass = 200;
    ShapeRecord unknown = cylinder;
    unknown.kind = 7;
    body.shapes.push_back(cylinder);
    body.shapes.push_back(unknown);
    return body;
}

// A car, 1.8 wide and 4 long along y (the levels' car): a body with four
// wheels, their damaged versions, a dummy, and box and cylinder shapes.
void AddCar(MeshFolder& folder)
{
    MeshNode body = CarBody();
    std::string car = "object=car.p3d\nlinekeypoint=0,0,1\nlinekeypoint=2,0,1\nlinecolor=ff00ff00\n"
                      "[body]\neffectfile=shared.fx,shared\ntexturefile1=grass.tga\ntype=1\n";
    const float wheelAt[4][2] = {{-0.9f, -1.4f}, {0.9f, -1.4f}, {-0.9f, 1.4f}, {0.9f, 1.4f}};
    for (const char* suffix : {"", "d"})
        for (int i = 0; i < 4; ++i) {
            const std::string name = "W" + std::to_string(i) + suffix;
            MeshNode wheel = Node(name, BoxGeometry(0, 0, 0, 0.15f, 0.35f, 0.35f));
            wheel.position[0] = wheelAt[i][0];
            wheel.position[1] = wheelAt[i][1];
            wheel.position[2] = 0.35f;
            wheel.physics = Box(0.3f, 0.7f, 0.7f, 0, 0, 0, 0);
            body.children.push_back(wheel);
            std::string lower = "w" + std::to_string(i) + suffix;
            car += "[" + lower + "]\neffectfile=holey.fx\ntexturefile1=load.tga\n";
            if (*suffix)
                car += "visible=0\n";
        }
    MeshNode dummy;
    dummy.name = "Exhaust_Dummy";
    dummy.position[1] = -2;
    body.children.push_back(dummy);
    folder.mesh("car.p3d", MeshLayout::kP3d, {body});
    folder.text("car.rdf", car + "[exhaust_dummy]\nvisible=0\n");
}

// The player's shadow: one quad spanning the car.
void AddShadow(MeshFolder& folder)
{
    MeshNode quad;
    quad.name = "Shadow";
    for (int i = 0; i < 4; ++i) {
        MeshVertexRecord v;
        v.x = (i & 1) ? 1.0f : -1.0f;
        v.y = (i & 2) ? 2.0f : -2.0f;
        v.u0 = (i & 1) ? 1.0f : 0.0f;
        v.v0 = (i & 2) ? 1.0f : 0.0f;
        quad.vertices.push_back(v);
    }
    quad.indices = {0, 2, 1, 1, 2, 3};
    folder.mesh("shadow.p3d", MeshLayout::kP3d, {quad});
    folder.text("shadow.rdf", "object=shadow.p3d\n[shadow]\neffectfile=shadow.fx\nshadow=0\n");
}

// A street lamp with a door: sprites, a light, rain and snow, two
// lower-detail versions, vertex effects and the door's swing.
void AddStreetLamp(MeshFolder& folder)
{
    MeshNode base = Node("Base", BoxGeometry(0, 0, 0.1f, 1, 1, 0.1f));
    MeshNode door = Node("Door", BoxGeometry(0.5f, 0, 1, 0.5f, 0.05f, 1));
    door.position[0] = -0.5f;
    MeshNode lamp = Node("Lamp", BoxGeometry(0, 0, 0, 0.2f, 0.2f, 0.2f));
    lamp.position[2] = 3;
    base.children = {door, lamp};
    folder.mesh("props.p3d", MeshLayout::kP3d, {base});
    folder.text("props.rdf",
                "object=props.p3d\n"
                "Sprite=Glow,0,0,0.5,0.5,lamp,1,0.8,0.2,1\n"
                "sprite=halo,0,0,4,1,,1,1,1,\n"
                "light=lamplight,lamp,0,0,0,0.5,1,0.9,0.7,0.1,20\n"
                "psystem=rain,base,0,0,5,0.1,drop\n"
                "psystem=snow2,base,0,0,5,0.2,flake,flake2\n"
                "lod=box.rdf,50\n"
                "lod=null,100\n"
                "[base]\neffectfile=simple.fx\ntexturefile1=stone.tga\n"
                "[door]\neffectfile=holey.fx\ntexturefile1=load.tga\nanimation=open,door.anm;idle,door.anm\n"
                "[lamp]\neffectfile=simple.fx\ntexturefile1=grass.tga\nvertexeffect=fade 0.5;flick 2,0,255\n"
                "[glow]\neffectfile=holey.fx\ntexturefile1=load.tga\n");
}

// Descriptions without a mesh file of their own: a marker without geometry,
// and one that names itself as its lower-detail version.
void AddMarkers(MeshFolder& folder)
{
    folder.text("empty.rdf", "object=empty\nsprite=marker,0,0,1,0.25,,1,0,0,1\n"
                             "[marker]\neffectfile=holey.fx\ntexturefile1=load.tga\n");
    folder.text("selflod.rdf", "object=box.msh\nlod=selflod.rdf,50\n");
}

// A walker: two animated-mesh files of one tree, walking and running.
void AddWalker(MeshFolder& folder)
{
    folder.bytes("walk.amsh", WalkerFile(0.5f));
    folder.bytes("run.amsh", WalkerFile(1.0f));
    folder.text("walker.rdf", "object=anim;walk,walk.amsh;run,run.amsh\n"
                              "sprite=eye,0,0.1,1.8,0.1,hips\n"
                              "[hips]\neffectfile=simple.fx\ntexturefile1=stone.tga\n"
                              "[legs]\neffectfile=simple.fx\ntexturefile1=stone.tga\n");
}

// The levels' windmill ("windmill.rdf", written with the levels): its sails
// turn through four frames.
void AddWindmill(MeshFolder& folder)
{
    MeshNode windmill;
    windmill.name = "Windmill";
    windmill.box = Box(2, 6, 2, 0, 0, 0, 1);
    windmill.animation.duration = 480; // 0.2 s
    for (int k = 0; k < 4; ++k)
        windmill.animation.frames.push_back(k % 2 ? BoxGeometry(0, 0, 5, 0.2f, 0.1f, 2.5f)
                                                  : BoxGeometry(0, 0, 5, 2.5f, 0.1f, 0.2f));
    folder.mesh("windmill.anm", MeshLayout::kAnimated, {windmill});
}

} // namespace

std::vector<File> Meshes()
{
    MeshFolder folder;
    for (auto add :
         {AddFallback, AddBox, AddCar, AddShadow, AddStreetLamp, AddMarkers, AddWalker, AddWindmill})
        add(folder);
    return folder.take();
}

} // namespace gamedata
