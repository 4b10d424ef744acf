/*
 * Turns a plain description of a sky into the labelled lines of a sky file, and gives the sky
 * tests a fixture that loads such files through the renderer. Text writes a Sky in a fixed order:
 * fifteen header lines, then each Key's block with its BodyKeys, then each Body with its texture
 * names, then the set names. SkyTest::SetUp must run before any LoadSky: it puts the demo and
 * broken skies on disk, seeds the random draws, starts the level and opens the scene that TearDown
 * closes.
 */
#pragma once
// The sky tests' fixture: the demo sky and its damaged variants on disk, a
// running level with the frame's light list, a scene begun on the device, and
// sky files written from a compact description.
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PRandom.h"
#include "PSkyscape.h"
#include "RenderTestSupport.h"
#include "gamedata.h"
#include "running_level.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace skytest {

struct BodyKey {
    float angleDegrees = 0;
    int effect = 0;
    float scale = 1;
    int textureStep = 0;
};

// A keyframe block is 4 lines, one per gradient, 5 colours, 4 more, then 4 per BodyKey; with two
// gradients and no bodies that is 15 lines. No count precedes the BodyKeys.
struct Key {
    float duration = 10;
    float alpha = 255;
    float angleDegrees = 0;
    int channel = 1; // as written in the file: one above the component
    std::vector<D3DXVECTOR3> gradients = {{0, 0, 0}, {0, 0, 0}};
    D3DXVECTOR3 sun, ambient, colour4, colour3, fog;
    float fog1 = 0, fog2 = 0, value3 = 0;
    int doubled = 0;
    std::vector<BodyKey> bodies;
};

struct Body {
    D3DXVECTOR3 axis{0, 1, 0};
    float halfSize = 1;
    float radius = 100;
    float phaseDegrees = 0;
    std::vector<std::string> textures = {"data\\textures\\sun.tga"};
};

struct Sky {
    float timeScale = 1;
    int start = 0;
    int segments = 4;
    D3DXVECTOR3 centre;
    std::vector<Key> keys = {Key{}};
    std::vector<Body> bodies;
    std::vector<std::string> sets;
    std::string layers = "none.txt";
    std::string label = "x"; // every label, when not empty
};

// Nine significant digits write any float so that it reads back as the same float; 0.1f, for one,
// is written 0.100000001.
inline std::string Num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

inline std::string Vec(const D3DXVECTOR3& v)
{
    return Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
}

// The header's keyframe, body and set counts land on its 10th, 11th and 14th lines, and the
// default Sky, one plain key and nothing else, comes to 15 + 15 = 30 lines.
inline std::string Text(const Sky& s)
{
    const std::string l = s.label + " ";
    // Only the first key's gradient count is written, or 2 when there are no keys, so keys that
    // differ in gradients give a file whose later lines are out of step.
    const int gradients = s.keys.empty() ? 2 : static_cast<int>(s.keys[0].gradients.size());
    std::string t = l + Num(s.timeScale) + "\n" + l + std::to_string(s.start) + "\n" + l + "100\n" + l +
                    "1\n" + l + std::to_string(s.segments) + "\n" + l + Vec(s.centre) + "\n" + l +
                    "data\\textures\\sky.tga\n" + l + "data\\effects\\skydome.fx\n" + l +
                    std::to_string(gradients) + "\n" + l + std::to_string(s.keys.size()) + "\n" + l +
                    std::to_string(s.bodies.size()) + "\n" + l + "data\\effects\\skybody.fx\n" + l +
                    "data\\effects\\skybody_glow.fx\n" + l + std::to_string(s.sets.size()) + "\n" + l +
                    s.layers + "\n";
    for (const Key& k : s.keys) {
        t += l + Num(k.duration) + "\n" + l + Num(k.alpha) + "\n" + l + Num(k.angleDegrees) + "\n" + l +
             std::to_string(k.channel) + "\n";
        for (const auto& g : k.gradients)
            t += l + Vec(g) + "\n";
        for (const auto* c : {&k.sun, &k.ambient, &k.colour4, &k.colour3, &k.fog})
            t += l + Vec(*c) + "\n";
        t += l + Num(k.fog1) + "\n" + l + Num(k.fog2) + "\n" + l + Num(k.value3) + "\n" + l +
             std::to_string(k.doubled) + "\n";
        for (const BodyKey& b : k.bodies)
            t += l + Num(b.angleDegrees) + "\n" + l + std::to_string(b.effect) + "\n" + l + Num(b.scale) +
                 "\n" + l + std::to_string(b.textureStep) + "\n";
    }
    for (const Body& b : s.bodies) {
        t += l + Vec(b.axis) + "\n" + l + Num(b.halfSize) + "\n" + l + Num(b.radius) + "\n" + l +
             Num(b.phaseDegrees) + "\n" + l + std::to_string(b.textures.size()) + "\n";
        for (const auto& name : b.textures)
            t += l + name + "\n";
    }
    for (const auto& name : s.sets)
        t += l + name + "\n";
    return t;
}

inline bool Finite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace skytest

class SkyTest : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Sky(), &error)) << error;
        ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::BrokenSkies(), &error)) << error;
        // A fixed seed makes the random draws, such as the weather's change times, the same on
        // every run.
        LauncherSrand(ProcessContext().random, 7);
        level_ = MakeRunningLevel<LevelBase>(Context());
        Context().frameLights = &frameLights_;
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
    }

    void TearDown() override
    {
        if (device_->InScene())
            device_->EndScene();
        // Device errors become failures only after the scene is ended, so an error from that end
        // is counted too.
        for (const auto& e : Log().Errors())
            ADD_FAILURE() << d3d_standin::CallName(e.call) << ": " << e.text;
        level_.reset();
        RenderTest::TearDown();
    }

    Skyscape& LoadSky(int n)
    {
        render_->LoadSky(n);
        return *render_->GetSky();
    }

    Skyscape& LoadSky(const skytest::Sky& sky, int n = 900)
    {
        // With the default n the text goes to data/clouds/skyscape900.txt and is loaded as sky
        // 900; another n keeps a second written sky apart from this one.
        WriteFile("data/clouds/skyscape" + std::to_string(n) + ".txt", skytest::Text(sky));
        return LoadSky(n);
    }

    // The draws logged since the log was last cleared, of the vertex buffer.
    size_t DrawsOf(const void* vertexBuffer)
    {
        size_t n = 0;
        for (const auto& r : Log().Calls())
            n += r.call == d3d_standin::Call::DrawIndexedPrimitive && r.object == vertexBuffer;
        return n;
    }

    // The colour of vertex v as uploaded into a drawable's vertex buffer.
    static D3DCOLOR UploadedColour(const VertexObject& o, size_t v)
    {
        MeshVertex m;
        // Vertex v starts at byte v × sizeof(MeshVertex); memcpy copies it into an aligned
        // MeshVertex instead of casting the pointer. v must lie within the uploaded vertices.
        std::memcpy(&m, o.vertexBuffer->Bytes().data() + v * sizeof(MeshVertex), sizeof m);
        return m.diffuse;
    }

    // SetUp points the context's frame lights at this list, so a test can read what a frame put
    // there, such as its count.
    FrameLights frameLights_;
    std::unique_ptr<LevelBase> level_;
};
