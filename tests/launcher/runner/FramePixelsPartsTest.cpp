// The parts of the frame pixels on their own: the car ids of a kept draw's
// vertices, which frames a wanted picture takes down, and a kept verdict's
// matrices by pass.
#include "PEngineSettings.h"
#include "PFramePixels.h"
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PMeshVerdicts.h"
#include "gamedata.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Stand-ins compared by address only.
template <class T> const T* Fake(uintptr_t n)
{
    return reinterpret_cast<const T*>(n * 64);
}

// A car's range of vertices names its id from its first vertex to its last
// and no further, in its own buffer only.
TEST(CarIdsOfVertices, ACarsRangeEndsAtItsLastVertex)
{
    const auto* buffer = Fake<IDirect3DVertexBuffer9>(1);
    const auto* other = Fake<IDirect3DVertexBuffer9>(2);
    const auto* wheel = Fake<PRenderable>(3);
    const auto* body = Fake<PRenderable>(4);
    const auto* tree = Fake<PRenderable>(5);
    FrameCast cast;
    cast.cars = {Fake<CPGameObject>(6), Fake<CPGameObject>(7)};
    cast.carParts = {{wheel}, {body}};
    std::vector<FrameDrawPass::Drawn> drawn(3);
    drawn[0] = {0, body, buffer, 10, 5};  // car 2: vertices 10..14
    drawn[1] = {0, tree, buffer, 15, 5};  // no car: 15..19
    drawn[2] = {0, wheel, buffer, 20, 4}; // car 1: 20..23
    CarIds ids(drawn, cast);
    raster::KeptDraw draw;
    draw.buffer = buffer;
    draw.firstVertex = 8; // vertex v of the draw is vertex 8 + v of the buffer
    const struct {
        uint32_t vertex, id;
    } cases[] = {{1, 0}, {2, 2}, {6, 2}, {7, 0}, {11, 0}, {12, 1}, {15, 1}, {16, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ids(draw, c.vertex), c.id) << "buffer vertex " << 8 + c.vertex;
    draw.buffer = other;
    EXPECT_EQ(ids(draw, 2), 0u) << "another buffer";
    draw.buffer = nullptr;
    EXPECT_EQ(ids(draw, 2), 0u) << "vertices from memory";
}

// A picture of race frame N takes down frame N - 1 too (its copy of the
// back buffer blurs into N), and not frame N + 1.
TEST(FramePixelsTaken, ThePictureAndTheFrameBeforeIt)
{
    EngineSettings settings;
    settings.ScreenWidth = 32;
    settings.ScreenHeight = 16;
    d3d_standin::DeviceConfig config;
    config.ScreenWidth = 32;
    config.ScreenHeight = 16;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice(config, &device), D3D_OK);
    {
        PixelOptions options;
        options.pngPath = "unused.png";
        options.pngFrame = 5;
        FramePixels pixels(options);
        const struct {
            int64_t raceFrame;
            bool taken;
        } cases[] = {{0, false}, {3, false}, {4, true}, {5, true}, {6, false}, {4, true}, {7, false}};
        for (const auto& c : cases) {
            pixels.BeforePass(ProcessContext().files, *device, c.raceFrame, settings);
            EXPECT_EQ(device->GetPainter() != nullptr, c.taken) << "race frame " << c.raceFrame;
        }
        device->SetPainter(nullptr);
    }
    EXPECT_EQ(device->Release(), 0u);
}

// A verdict kept in one pass is judged against the matrices it was made
// with in that pass, not the other pass's.
TEST(MeshVerdictsKept, EachPassJudgedByItsOwnMatrices)
{
    MeshVerdicts verdicts;
    const MeshVerdicts::Memo memo = verdicts.Find(Fake<CPRenderObject>(1), 0, 1);
    const MeshVerdicts::ReachKey key{};
    auto matrix = [](float x) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        return m;
    };
    const D3DXMATRIX a = matrix(1), b = matrix(2), c = matrix(3), d = matrix(4), shadow = matrix(5);
    verdicts.Keep(memo, false, key, {a, b, nullptr}, false, true);
    verdicts.Keep(memo, true, key, {c, d, &shadow}, false, false);
    EXPECT_EQ(verdicts.Kept(memo, false, key, {a, b, nullptr}), 1) << "the main pass by its matrices";
    EXPECT_EQ(verdicts.Kept(memo, false, key, {c, d, nullptr}), -1) << "the main pass by the shadow's";
    EXPECT_EQ(verdicts.Kept(memo, true, key, {c, d, &shadow}), 0) << "the shadow pass by its matrices";
    EXPECT_EQ(verdicts.Kept(memo, true, key, {a, b, &shadow}), -1) << "the shadow pass by the main's";
    EXPECT_EQ(verdicts.Kept(memo, true, key, {c, d, &a}), -1) << "another flattening";
    // Made by the owner's own matrix: any matrix the device and the owner
    // share now keeps it, and none other.
    verdicts.Keep(memo, false, key, {a, a, nullptr}, true, true);
    EXPECT_EQ(verdicts.Kept(memo, false, key, {b, b, nullptr}), 1);
    EXPECT_EQ(verdicts.Kept(memo, false, key, {a, b, nullptr}), -1);
    MeshVerdicts::ReachKey moved = key;
    moved.firstVertex = 1;
    EXPECT_EQ(verdicts.Kept(memo, false, moved, {a, a, nullptr}), -1) << "another key";
}

} // namespace

// Race frames asked for by number are counted as they are drawn, each with
// its own frame number, not only the last one of the race.
TEST(FramePixelsCounted, EachAskedForFrameAsItIsDrawn)
{
    testsupport::ScratchFolder folder("pd-counted-frames");
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(folder.Path().string(), &error)) << error;
    SetHostRoot(ProcessContext().files, folder.Path().string());
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        RunnerOptions options;
        options.pixels.countFrames = {2, 4};
        options.coverage = false;
        GameRunner runner(options, out); // race frame 4 comes at about frame 210
        ASSERT_TRUE(runner.Start(&error)) << error;
        while (runner.Pixels().Counts().size() < 2 && runner.FrameNumber() < 300 && runner.Frame()) {
        }
        std::vector<int64_t> counted;
        for (const PixelCount& c : runner.Pixels().Counts())
            counted.push_back(c.raceFrame);
        EXPECT_EQ(counted, (std::vector<int64_t>{2, 4}));
    }
    std::fclose(out);
    SetHostRoot(ProcessContext().files, "");
}
