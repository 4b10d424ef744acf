// The sky of the demo levels: the sky file with its keyframes, a sun and a
// two-phase moon, two cloud sets with their cloud files, the cloud-layer
// table, and the textures and effects they name. Beside them, damaged sky
// files that the tests load.
#include "gamedata.h"

#include "wavgen.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace gamedata {

namespace {

// Used only by the sky texture, where each cosine runs over whole periods of its 64-texel side.
constexpr double kPi = 3.14159265358979;

// A number as a person would write it: "60", "0.5".
std::string Num(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

File Text(const std::string& path, const std::string& text)
{
    // The bytes are copied as they stand, with no terminator, so the file holds exactly the
    // characters of `text`.
    return {path, std::vector<uint8_t>(text.begin(), text.end())};
}

// An uncompressed 32-bit TGA (origin at the bottom left) whose pixels come
// from pixel(x, y) as 0xAARRGGBB.
template <class Pixel> File Tga(const std::string& path, int w, int h, Pixel pixel)
{
    // The 18-byte TGA header: image type 2 (uncompressed true colour), no colour map, width and
    // height as little-endian 16-bit values (so both must stay below 65536), 32 bits per pixel and
    // a descriptor byte of 8 alpha bits.
    std::vector<uint8_t> out = {0,
                                0,
                                2,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(w),
                                static_cast<uint8_t>(w >> 8),
                                static_cast<uint8_t>(h),
                                static_cast<uint8_t>(h >> 8),
                                32,
                                8};
    // Rows are written from y = 0 upward, which with the bottom-left origin makes y = 0 the
    // image's bottom row.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each pixel is stored as its four bytes in order blue, green, red, alpha, the low
            // byte of the ARGB value first.
            const uint32_t c = pixel(x, y);
            out.push_back(static_cast<uint8_t>(c));       // blue
            out.push_back(static_cast<uint8_t>(c >> 8));  // green
            out.push_back(static_cast<uint8_t>(c >> 16)); // red
            out.push_back(static_cast<uint8_t>(c >> 24)); // alpha
        }
    }
    return {path, out};
}

// Packs four channel values given in 0..255 into 0xAARRGGBB.
uint32_t Argb(double a, double r, double g, double b)
{
    auto byte = [](double v) {
        // Each channel is clamped to 0..255 and then rounded, so 300 gives 255, -5 gives 0 and
        // 127.6 gives 128.
        return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A round disc fading out toward its rim.
uint32_t Disc(int x, int y, int size, double r, double g, double b, double shadowX)
{
    // For size 32 the centre is 15.5, between the two middle texels, so the disc is symmetric
    // about the texture's middle.
    const double c = (size - 1) / 2.0;
    // d is the distance from the centre measured in radii: 0 at the centre and 1 at the middle of
    // each edge.
    const double d = std::hypot(x - c, y - c) / c;
    // With a non-zero shadowX, texels within 0.8 radius of a point shifted right by shadowX keep a
    // quarter of their colour. For moon2 (shadowX 9, size 32) that point is x = 24.5 and the dark
    // radius is 12.4 texels, so texel (24, 15) gets red 230 × 0.25 = 57.5, rounded to 58.
    const double lit = shadowX == 0 ? 1.0 : (std::hypot(x - c - shadowX, y - c) / c > 0.8 ? 1.0 : 0.25);
    // Alpha falls as 1 - d²: about 254 at the centre texel and 0 at d ≥ 1, which leaves the
    // corners fully transparent.
    return Argb(255.0 * std::fmax(0.0, 1.0 - d * d), r * lit, g * lit, b * lit);
}

// `mip`: the sampler's mip filter.
std::string Effect(const std::string& what, const std::string& technique,
                   const std::vector<std::string>& passes, const std::string& mip = "LINEAR")
{
    // Every effect shares the same vertex shader (transform, pass colour and uv through) and pixel
    // shader (texture times vertex colour). Only the header comment, the mip filter, the technique
    // name and the pass names differ.
    std::string fx =
        "// " + what +
        "\n"
        "float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;\n"
        "texture tex0;\n"
        "sampler s0 = sampler_state { Texture = <tex0>; MipFilter = " +
        mip +
        "; };\n\n"
        "struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n\n"
        "VsOut Vs(float4 pos : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)\n"
        "{\n"
        "    VsOut o;\n"
        "    o.pos = mul(pos, g_mWorldViewProjection);\n"
        "    o.colour = colour;\n"
        "    o.uv = uv;\n"
        "    return o;\n"
        "}\n\n"
        "float4 Ps(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * colour; "
        "}\n\n"
        "technique " +
        technique + "\n{\n";
    // Each pass name adds one pass compiling the same Vs and Ps, so a list of two names draws the
    // geometry twice with identical shaders.
    for (const std::string& pass : passes)
        fx += "    pass " + pass +
              " { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }\n";
    return fx + "}\n";
}

// One keyframe block of the demo sky.
struct Key {
    // Fields are written in declaration order by KeyBlock, one line each.
    double duration, alpha, angle;
    int channel;
    const char* gradients[3];
    const char *sun, *ambient, *colour4, *colour3, *fog;
    double fog1, fog2, value3;
    int doubled;
    // Row 0 is the sun and row 1 the moon. The strings go into the file verbatim, so an entry can
    // hold any text, as the sun's effect index does when taken from SkyText.
    const char* bodies[2][4]; // angle, effect index, scale, texture step
};

std::string KeyBlock(const Key& k)
{
    // The block must begin with the duration line: Sky swaps out everything before the first
    // newline to set a different first duration.
    std::string s = "duration " + Num(k.duration) + "\n" + "dome_alpha " + Num(k.alpha) + "\n" +
                    "dome_angle " + Num(k.angle) + "\n" + "overcast_channel " + std::to_string(k.channel) +
                    "\n";
    for (const char* g : k.gradients)
        s += std::string("gradient ") + g + "\n";
    s += std::string("sun_colour ") + k.sun + "\nambient_colour " + k.ambient + "\ncolour_4 " + k.colour4 +
         "\ncolour_3 " + k.colour3 + "\nfog_colour " + k.fog + "\n";
    s += "fog_start " + Num(k.fog1) + "\nfog_end " + Num(k.fog2) + "\nvalue_3 " + Num(k.value3) +
         "\ndoubled " + std::to_string(k.doubled) + "\n";
    const char* names[2] = {"sun", "moon"};
    // Each body writes four lines prefixed with its name, for example "sun_angle 30" then
    // "sun_effect 1".
    for (int b = 0; b < 2; ++b)
        s += std::string(names[b]) + "_angle " + k.bodies[b][0] + "\n" + names[b] + "_effect " +
             k.bodies[b][1] + "\n" + names[b] + "_scale " + k.bodies[b][2] + "\n" + names[b] +
             "_texture_step " + k.bodies[b][3] + "\n";
    return s;
}

// A sky file around the demo's keyframes and bodies; the header lines and the
// tail can be replaced to make damaged variants.
struct SkyText {
    // The defaults give the intact demo sky, and each damaged sky in BrokenSkies changes one or
    // two of these header values. The strings are pasted unchecked, so values such as "-1" or
    // "2000000000" reach the file as written.
    std::string timeScale = "4.0", start = "0", segments = "32", gradients = "3", keyframes = "2",
                bodies = "2", sets = "2", layers = "layers.txt", firstDuration = "", moonTextures = "2",
                sunEffect = "1";
    // One cloud_set line is written per name, independent of the `sets` count in the header.
    std::vector<std::string> setNames = {"clouds_fair.txt", "clouds_storm.txt"};
};

std::string Sky(const SkyText& t)
{
    std::string s = "// The demo sky: a clear day turning to a warm dusk and back, with a sun and a moon\n"
                    "time_scale " +
                    t.timeScale + "\n" + "start_keyframe " + t.start + "\n" +
                    "dome_radius 500\n"
                    "dome_height 0.6\n"
                    "dome_segments " +
                    t.segments + "\n" +
                    "dome_centre 0 0 -20\n"
                    "dome_texture data\\textures\\sky.tga\n"
                    "dome_effect data\\effects\\skydome.fx\n"
                    "gradient_colours " +
                    t.gradients + "\n" + "keyframes " + t.keyframes + "\n" + "bodies " + t.bodies + "\n" +
                    "body_effect_1 data\\effects\\skybody.fx\n"
                    "body_effect_2 data\\effects\\skybody_glow.fx\n"
                    "cloud_sets " +
                    t.sets + "\n" + "cloud_layers " + t.layers + "\n";
    // The sun's effect index points into t.sunEffect's buffer, which lives as long as t does, that
    // is, through the whole call.
    Key day{60,
            255,
            0,
            3,
            {"150 190 230", "90 140 210", "40 80 170"},
            "255 240 210",
            "110 110 120",
            "200 200 200",
            "120 120 120",
            "170 190 210",
            50,
            400,
            1,
            0,
            {{"30", t.sunEffect.c_str(), "1", "0"}, {"210", "0", "0.8", "0"}}};
    // The dusk's dome leans by 2 degrees: its rim (500 units out, 20 below
    // the ground's level) stays under the horizon.
    Key dusk{60,
             230,
             2,
             1,
             {"230 150 90", "150 100 130", "50 40 90"},
             "120 70 40",
             "50 45 60",
             "180 150 120",
             "90 80 70",
             "200 150 100",
             40,
             300,
             0.5,
             1,
             {{"150", "0", "1.3", "0"}, {"330", "1", "0.8", "1"}}};
    // find returns the end of "duration 60", so replace swaps only that line's text and keeps its
    // newline; with firstDuration "0" the line becomes "duration 0".
    std::string first = KeyBlock(day);
    if (!t.firstDuration.empty())
        first.replace(0, first.find('\n'), "duration " + t.firstDuration);
    s += "// keyframe 1: day\n" + first + "// keyframe 2: dusk, its sun and ambient colours doubled\n" +
         KeyBlock(dusk);
    s += "// the sun\n"
         "orbit_axis 0 1 0.2\n"
         "half_size 30\n"
         "orbit_radius 400\n"
         "orbit_phase 0\n"
         "textures 1\n"
         "texture data\\textures\\sun.tga\n"
         "// the moon, in two phases\n"
         "orbit_axis 0.2 1 0.4\n"
         "half_size 20\n"
         "orbit_radius 420\n"
         "orbit_phase 90\n"
         "textures " +
         t.moonTextures + "\n";
    // Any value other than "0" writes the same two moon textures, so the `textures` count and the
    // listed lines agree only for "2".
    if (t.moonTextures != "0")
        s += "texture data\\textures\\moon1.tga\ntexture data\\textures\\moon2.tga\n";
    for (const std::string& name : t.setNames)
        s += "cloud_set " + name + "\n";
    return s;
}

struct Layer {
    std::string fade, mean, spread, set, overcast, probability;
};

std::string Layers(const std::vector<Layer>& layers)
{
    // The entry count comes from the vector, so it always matches the number of blocks that
    // follow.
    std::string s = "entries " + std::to_string(layers.size()) + "\n";
    // Each entry writes its six varying fields in a fixed order, with nine zero-valued parameter
    // lines between and after them.
    for (const Layer& l : layers)
        s += "fade_time " + l.fade + "\nmean_duration " + l.mean + "\nspread " + l.spread + "\ncloud_set " +
             l.set +
             "\nparameter_1 0\nparameter_2 0\nparameter_3 0\nparameter_4 0\nparameter_5 0\nparameter_6 0\n"
             "parameter_7 0\nparameter_8 0\novercast " +
             l.overcast + "\nprobability " + l.probability + "\nparameter_9 0\n";
    return s;
}

// Fields in order: fade time, mean duration, spread, cloud set, overcast, probability. Fair has
// overcast 0 and probability 1; storm has overcast 1 and probability 0.6.
const Layer kFair{"10", "60", "0.5", "clouds_fair.txt", "0", "1"};
const Layer kStorm{"10", "45", "0.5", "clouds_storm.txt", "1", "0.6"};

struct Cloud {
    const char* file;
    const char* position;
    double scale, angle;
};

std::string CloudSetText(const std::string& offset, const std::vector<Cloud>& clouds)
{
    // The cloud count comes from the vector size, so it matches the number of cloud blocks.
    std::string s = "offset " + offset + "\nvalue_1 1\nvalue_2 0\nvector 0 0 1\nvalue_3 1\nclouds " +
                    std::to_string(clouds.size()) + "\n";
    for (const Cloud& c : clouds)
        s += std::string("file ") + c.file + "\nposition " + c.position + "\nscale " + Num(c.scale) +
             "\nangle " + Num(c.angle) + "\nvalue 1\n";
    return s;
}

// A cloud of `count` particles around `centres` centres spread along x.
std::string CloudFile(int centres, int count, int badCentre = -1)
{
    // Centres are spaced 6 apart and centred on x = 0: three centres sit at -6, 0 and 6, two at -3
    // and 3. Their z alternates 0, 1.
    std::string s = "centres " + std::to_string(centres) + "\n";
    for (int c = 0; c < centres; ++c)
        s += "centre " + std::to_string(c * 6 - 3 * (centres - 1)) + " 0 " + std::to_string(c % 2) + "\n";
    s += "particles " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        // Particles go to centres round-robin, so with 3 centres and 12 particles each centre gets
        // 4.
        const int centre = i % centres;
        const double a = i * 2.399963;
        // Each particle sits on a circle of radius 3 around its centre's x; the angle grows by a
        // fixed step per index, so neighbouring particles land far apart on the circle.
        const double x = centre * 6 - 3 * (centres - 1) + 3.0 * std::cos(a);
        const double y = 3.0 * std::sin(a);
        const double z = 1.0 + (i % 3);
        s += "position " + Num(x) + " " + Num(y) + " " + Num(z) + "\n";
        s += "kind " + std::to_string(i % 4) + " " + std::to_string(i % 2) + "\n";
        s += "value " + Num(0.5 + 0.1 * (i % 5)) + "\n";
        // Only the last particle can take badCentre. CloudFile(2, 4, 2) gives particle 3 centre 2,
        // although only centres 0 and 1 exist.
        s += "centre " + std::to_string(i == count - 1 && badCentre >= 0 ? badCentre : centre) + "\n";
        s += "size " + Num(2.5 + 0.5 * (i % 3)) + " 1.5\n";
    }
    // The trailing values and the six shade lines are the same in every cloud file.
    return s + "value_1 22\nvalue_2 18\nshade 140\nshade 120\nshade 110\nshade 150\nshade 100\nshade 128\n";
}

} // namespace

std::vector<File> Sky()
{
    std::vector<File> files;
    // Both levels have the same sky.
    files.push_back(Text("data/clouds/skyscape1.txt", Sky(SkyText{})));
    files.push_back(Text("data/clouds/skyscape2.txt", Sky(SkyText{})));
    files.push_back(Text("data/clouds/layers.txt", Layers({kFair, kStorm})));
    // Both cloud sets reuse the two cloud files written below; the storm set uses cumulus1 twice,
    // with different positions, scales and angles.
    files.push_back(Text("data/clouds/clouds_fair.txt",
                         CloudSetText("0 0 120", {{"cumulus1.txt", "-150 80 0", 4, 0.3},
                                                  {"cumulus2.txt", "160 -60 10", 3, 1.2}})));
    files.push_back(Text("data/clouds/clouds_storm.txt",
                         CloudSetText("0 0 100", {{"cumulus1.txt", "-60 -40 0", 6, 2.0},
                                                  {"cumulus2.txt", "90 100 -5", 5, 0.7},
                                                  {"cumulus1.txt", "20 180 5", 5, 4.1}})));
    files.push_back(Text("data/clouds/cumulus1.txt", CloudFile(3, 12)));
    files.push_back(Text("data/clouds/cumulus2.txt", CloudFile(2, 6)));

    // The sky texture repeats across u and v (the dome's u wraps round): soft
    // waves of whole periods, at most about one step of a channel from a
    // texel to the next.
    files.push_back(Tga("data/textures/sky.tga", 64, 64, [](int x, int y) {
        // Because x and y each run over one full period of 64, texel 63 joins texel 0 smoothly in
        // both directions.
        const double a = std::cos(2 * kPi * x / 64), b = std::cos(2 * kPi * y / 64);
        // Only blue depends on x, so the texture's u waves show as a blue tint alone.
        return Argb(255, 158 + 8 * b, 178 + 8 * b, 212 + 6 * a + 4 * b);
    }));
    // The lightning bolt's crack (a 3D sound: mono, 16-bit).
    files.push_back(
        {"data/sounds/lightning.wav", wavgen::Noise({22050, 1, 16, wavgen::Encoding::Pcm}, 300, 5, 0.8)});
    files.push_back(
        Tga("data/textures/sun.tga", 32, 32, [](int x, int y) { return Disc(x, y, 32, 255, 240, 200, 0); }));
    // moon1 and moon2 are the two textures the sky file lists for the moon; moon2's shadow darkens
    // its right side.
    files.push_back(Tga("data/textures/moon1.tga", 32, 32,
                        [](int x, int y) { return Disc(x, y, 32, 230, 230, 240, 0); }));
    files.push_back(Tga("data/textures/moon2.tga", 32, 32,
                        [](int x, int y) { return Disc(x, y, 32, 230, 230, 240, 9); }));
    files.push_back(Tga("data/textures/cloud.tga", 32, 32,
                        [](int x, int y) { return Disc(x, y, 32, 250, 250, 250, 0); }));

    // The dome is opaque and covers half the screen: one pass draws it (a
    // second opaque pass of the same shaders would only paint it again). Its
    // texture is seen at about a texel to a pixel, and its waves are soft:
    // level 0 alone serves.
    files.push_back(
        Text("data/effects/skydome.fx",
             Effect("The sky dome: the gradient colours over the sky texture", "Dome", {"Base"}, "NONE")));
    // This effect and the glow effect below are the sky file's body_effect_1 and body_effect_2.
    // The last two effects are not named by the sky files built here.
    files.push_back(Text("data/effects/skybody.fx", Effect("A sky body, plain", "Body", {"P0"})));
    files.push_back(
        Text("data/effects/skybody_glow.fx", Effect("A sky body with a glow", "Glow", {"Disc", "Halo"})));
    files.push_back(Text("data/effects/skyscape_light.fx", Effect("The sky dome lit", "Lit", {"P0"})));
    files.push_back(Text("data/effects/volume_cloud.fx", Effect("Cloud particles", "Cloud", {"P0"})));
    return files;
}

std::vector<File> BrokenSkies()
{
    // Every damaged sky is written as skyscapeN.txt, so its number is the only thing that tells it
    // apart from the intact levels 1 and 2.
    auto sky = [](int n, const SkyText& t) {
        return Text("data/clouds/skyscape" + std::to_string(n) + ".txt", Sky(t));
    };
    // Starts from the intact defaults and applies one change, so every other line of the sky stays
    // valid.
    auto with = [](auto change) {
        SkyText t;
        change(t);
        return t;
    };
    // Writes a sky that points at its own layer table, together with that table; the sky's cloud
    // sets stay the intact fair and storm sets.
    auto layers = [&](int n, const std::string& table, const std::vector<Layer>& entries) {
        SkyText t;
        t.layers = table;
        return std::vector<File>{sky(n, t), Text("data/clouds/" + table, Layers(entries))};
    };
    std::vector<File> files = {
        // Skies that are not drawn.
        sky(101, with([](SkyText& t) { t.keyframes = "0"; })),
        sky(102, with([](SkyText& t) { t.gradients = "1"; })),
        sky(103, with([](SkyText& t) { t.segments = "0"; })),
        sky(104, with([](SkyText& t) { t.segments = "201"; })),
        sky(105, with([](SkyText& t) { t.segments = "7"; })), // fewer than 4 per band
        sky(106, with([](SkyText& t) { t.firstDuration = "0"; })),
        sky(107, with([](SkyText& t) { t.start = "-1"; })),
        sky(108, with([](SkyText& t) { t.bodies = "-1"; })),
        sky(109, with([](SkyText& t) { t.moonTextures = "0"; })),
        sky(110, with([](SkyText& t) { t.sunEffect = "2"; })),
        sky(111, with([](SkyText& t) { t.keyframes = "2000000000"; })),
        // A sky whose clouds use a cloud with a centre it does not have.
        sky(120, with([](SkyText& t) {
                // The bad set replaces the fair one, and its layer table names it in the fair
                // entry's place, so the faulty cloud file is reached through both the sky and the
                // layers.
                t.setNames = {"clouds_bad.txt", "clouds_storm.txt"};
                t.layers = "layers_bad_cloud.txt";
            })),
        Text("data/clouds/clouds_bad.txt", CloudSetText("0 0 100", {{"cumulus_bad.txt", "0 0 0", 1, 0}})),
        Text("data/clouds/cumulus_bad.txt", CloudFile(2, 4, 2)),
        Text("data/clouds/layers_bad_cloud.txt",
             Layers({{"10", "60", "0.5", "clouds_bad.txt", "0", "1"}, kStorm})),
        // A sky whose start keyframe is past its last one.
        sky(121, with([](SkyText& t) { t.start = "2"; })),
    };
    // Skies without weather.
    for (auto& f : layers(112, "layers_one.txt", {kFair}))
        files.push_back(f);
    // The storm entry's probability is -1, below any chance.
    for (auto& f :
         layers(113, "layers_never.txt", {kFair, {"10", "45", "0.5", "clouds_storm.txt", "1", "-1"}}))
        files.push_back(f);
    // The storm entry's mean duration is 0.09 against the fair entry's 60.
    for (auto& f :
         layers(114, "layers_short.txt", {kFair, {"10", "0.09", "0.5", "clouds_storm.txt", "1", "1"}}))
        files.push_back(f);
    // The storm entry's fade time is 0.
    for (auto& f :
         layers(115, "layers_no_fade.txt", {kFair, {"0", "45", "0.5", "clouds_storm.txt", "1", "1"}}))
        files.push_back(f);
    // clouds_rain.txt is not one of the sky's cloud sets and is not written anywhere in this file.
    for (auto& f :
         layers(116, "layers_unknown.txt", {kFair, {"10", "45", "0.5", "clouds_rain.txt", "1", "1"}}))
        files.push_back(f);
    // Nothing here writes layers_missing.txt, so this sky names a table that does not exist.
    files.push_back(sky(117, with([](SkyText& t) { t.layers = "layers_missing.txt"; })));
    return files;
}

} // namespace gamedata
