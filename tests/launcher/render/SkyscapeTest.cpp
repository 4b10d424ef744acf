// The sky: its file, the dome, the keyframe cycle, the frame and the bodies.
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PSkyFile.h"
#include "SkyTestSupport.h"
#include "test_math.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <map>
#include <new>
#include <numbers>

// The heap allocations of this program, counted while asked: a sky frame
// allocates nothing once the sky is loaded.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The library's temporary buffers (stable_sort's) come from the nothrow form:
// it takes from malloc too, so that every delete below frees what it made.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countingAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}
// What the replaced operator new took from malloc goes back to free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

using d3d_standin::Call;
using skytest::Body;
using skytest::BodyKey;
using skytest::Key;

namespace {

D3DCOLOR DomeColour(const Skyscape& sky, int ring, int j = 0)
{
    return sky.sourceVertices[static_cast<size_t>(ring * (sky.domeSegments + 1) + j)].diffuse;
}

// True when every vertex of the ring has the same colour.
bool RingUniform(const Skyscape& sky, int ring)
{
    for (int j = 0; j <= sky.domeSegments; ++j)
        if (DomeColour(sky, ring, j) != DomeColour(sky, ring))
            return false;
    return true;
}

using SkyscapeTest = SkyTest;

// The place a sky file is named at is the line of the file, counting the
// comment and blank lines the reader passes over; once the reader ran out, the
// file's last line of text.
TEST(SkyTextFile, TheLineIsTheFilesOwnCountingTheLinesPassedOver)
{
    SkyTextFile file{ProcessContext().files};
    file.SetText("// a sky\n\ndome 1\n// its keyframes\n\nkeyframes 2\n// the end\n");
    EXPECT_EQ(file.Line(), 0u);
    const size_t lines[] = {3, 6, 6, 6};
    for (const size_t line : lines) {
        file.NextLine();
        EXPECT_EQ(file.Line(), line);
    }
    EXPECT_TRUE(file.RanOut());
}

TEST_F(SkyscapeTest, DemoSkyLoadsItsDomeKeyframesBodiesCloudsAndWeather)
{
    Skyscape& sky = LoadSky(1);
    ASSERT_TRUE(sky.IsValid());
    EXPECT_TRUE(sky.HasWeather());
    EXPECT_EQ(sky.timeScale, 4.0f);
    EXPECT_EQ(sky.sourceVertices.size(), 297u);
    EXPECT_EQ(sky.indices.size(), 1536u);
    EXPECT_EQ(sky.ringsPerBand, 4);
    EXPECT_NE(sky.texture, nullptr);
    EXPECT_NE(sky.effect, nullptr);
    EXPECT_NE(sky.secondEffect, nullptr);
    ASSERT_EQ(sky.keyframes.size(), 2u);
    EXPECT_FLOAT_EQ(sky.keyframes[1].domeAngle, 2.0f * 0.017453292f);
    EXPECT_EQ(sky.keyframes[1].overcastChannel, 0);
    // The double flag doubles the sun and ambient colours of its keyframe only.
    EXPECT_EQ(sky.keyframes[0].sunColour, D3DXVECTOR3(255, 240, 210));
    EXPECT_EQ(sky.keyframes[1].sunColour, D3DXVECTOR3(240, 140, 80));
    EXPECT_EQ(sky.keyframes[1].ambientColour, D3DXVECTOR3(100, 90, 120));
    EXPECT_EQ(sky.keyframes[1].fogColour, D3DXVECTOR3(200, 150, 100));
    // Line 8 holds colour 4, line 9 colour 3.
    EXPECT_EQ(sky.keyframes[1].colour4, D3DXVECTOR3(180, 150, 120));
    EXPECT_EQ(sky.keyframes[1].colour3, D3DXVECTOR3(90, 80, 70));
    ASSERT_EQ(sky.bodies.size(), 2u);
    EXPECT_EQ(sky.bodies[1]->textureNames.size(), 2u);
    EXPECT_NE(sky.bodies[0]->texture, nullptr);
    EXPECT_EQ(sky.cloudSets.size(), 2u);
    EXPECT_EQ(sky.cloudLayer.entries.size(), 2u);
    ASSERT_EQ(sky.activeSets.size(), 1u);
    EXPECT_EQ(sky.activeSets[0], sky.cloudSets.at("clouds_fair.txt"));
    EXPECT_TRUE(sky.fadingIn);
    EXPECT_NE(sky.clouds.texture, nullptr);
    EXPECT_NE(sky.clouds.effect, nullptr);
    EXPECT_EQ(d3d_standin::ReportLog().size(), 0u);
}

TEST_F(SkyscapeTest, SkiesFailingTheirChecksLoadOnlyTheSecondEffectAndDrawNothing)
{
    // 101 no keyframes, 102 one colour, 103 no segments, 104 too many, 105
    // fewer than 4 per band, 106 a zero duration, 107 a negative start, 108 a
    // negative body count, 109 a body without textures, 110 effect index 2,
    // 111 more keyframes than lines, 999 no file at all.
    for (int n : {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 999}) {
        SCOPED_TRACE(n);
        Skyscape& sky = LoadSky(n);
        EXPECT_FALSE(sky.IsValid());
        EXPECT_TRUE(sky.sourceVertices.empty());
        EXPECT_EQ(sky.texture, nullptr);
        EXPECT_EQ(sky.effect, nullptr);
        EXPECT_NE(sky.secondEffect, nullptr);
        EXPECT_TRUE(sky.keyframes.empty());
        EXPECT_TRUE(sky.bodies.empty());
        EXPECT_TRUE(sky.cloudSets.empty());
        Log().ClearLog();
        sky.Render(0.1f);
        EXPECT_TRUE(Log().Calls().empty());
    }
}

TEST_F(SkyscapeTest, ASkyShortOfItsSetLinesIsRefusedBeforeItsKeyframesAreRead)
{
    // The keyframe block alone fits in what is left; with the sets it does not.
    skytest::Sky s;
    s.sets = {"clouds_fair.txt", "clouds_storm.txt", "clouds_wet.txt"};
    std::string text = skytest::Text(s);
    for (int cut = 0; cut < 2; ++cut)
        text.erase(text.rfind('\n', text.size() - 2) + 1);
    WriteFile("data/clouds/skyscape903.txt", text);
    ClearFileRefusals(ProcessContext().files);
    Skyscape& sky = LoadSky(903);
    EXPECT_FALSE(sky.IsValid());
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_NE(DescribeRefusal(FileRefusals(ProcessContext().files)[0])
                  .find("fewer lines than its keyframes, bodies and sets need"),
              std::string::npos);
}

TEST_F(SkyscapeTest, LayerTablesThatCannotDriveTheWeatherLeaveASkyWithoutWeather)
{
    // 112 one entry, 113 no other entry acceptable, 114 mean x spread below
    // 0.05, 115 a zero fade time, 116 an unknown set, 117 no table file.
    // A table of two entries that cannot be used is named as damaged; one
    // entry is a sky without weather changes.
    const std::map<int, std::string> named = {{113, "layers_never.txt"},
                                              {114, "layers_short.txt"},
                                              {115, "layers_no_fade.txt"},
                                              {116, "layers_unknown.txt"}};
    for (int n : {112, 113, 114, 115, 116, 117}) {
        SCOPED_TRACE(n);
        ClearFileRefusals(ProcessContext().files);
        Skyscape& sky = LoadSky(n);
        const auto refused = named.find(n);
        if (refused == named.end()) {
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty())
                << DescribeRefusal(FileRefusals(ProcessContext().files).front());
        } else {
            ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
            EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0])
                          .rfind("Data\\Clouds\\" + refused->second + ": ", 0),
                      0u)
                << DescribeRefusal(FileRefusals(ProcessContext().files)[0]);
        }
        ClearFileRefusals(ProcessContext().files);
        EXPECT_TRUE(sky.IsValid());
        EXPECT_FALSE(sky.HasWeather());
        EXPECT_TRUE(sky.activeSets.empty());
        Log().ClearLog();
        for (int frame = 0; frame < 3; ++frame)
            sky.Render(100.0f);
        EXPECT_EQ(DrawsOf(sky.vertexBuffer), 3u); // the dome, its one pass a frame
        EXPECT_EQ(DrawsOf(sky.clouds.vertexBuffer), 0u);
        EXPECT_EQ(sky.weatherTimer, 0.0f); // no weather clock runs
        ASSERT_FALSE(sky.bodies.empty());
        EXPECT_EQ(sky.bodies[0]->workingVertices[0].diffuse, 0xFF000014u); // never overcast
    }
}

TEST_F(SkyscapeTest, FreeLabelsAStartPastTheLastKeyframeAndRepeatedSetNames)
{
    skytest::Sky s;
    s.keys = {Key{}, Key{}};
    s.start = 2;
    s.sets = {"clouds_fair.txt", "clouds_storm.txt", "clouds_fair.txt"};
    Skyscape& sky = LoadSky(s);
    ASSERT_TRUE(sky.IsValid());
    EXPECT_EQ(sky.currentKeyframe, 0);
    ASSERT_EQ(sky.cloudSets.size(), 2u);
    s.label = "a_longer_label";
    s.start = 1;
    Skyscape& labelled = LoadSky(s, 901);
    ASSERT_TRUE(labelled.IsValid());
    EXPECT_EQ(labelled.currentKeyframe, 1);
    EXPECT_EQ(labelled.sourceVertices.size(), 10u);
    // The start index equal to the count in the demo's variant too.
    EXPECT_EQ(LoadSky(121).currentKeyframe, 0);
}

TEST_F(SkyscapeTest, DomeMeshFromItsSegments)
{
    const struct {
        int segments, vertices, indices;
    } cases[] = {{32, 297, 1536}, {30, 248, 1260}, {200, 10251, 60000}, {3, 4, 0}, {1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        Skyscape sky(*render_);
        sky.BuildDome(100.0f, c.segments, D3DXVECTOR3(0, 0, 0), 0.5f);
        ASSERT_EQ(sky.sourceVertices.size(), static_cast<size_t>(c.vertices));
        EXPECT_EQ(sky.indices.size(), static_cast<size_t>(c.indices));
        EXPECT_EQ(sky.workingVertices.size(), sky.sourceVertices.size());
        // The rim at the centre's height, the apex on the axis, normals inward.
        const MeshVertex& rim = sky.sourceVertices[0];
        EXPECT_FLOAT_EQ(rim.x, 100.0f);
        EXPECT_NEAR(rim.z, 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(rim.nx, -1.0f);
        EXPECT_EQ(rim.diffuse, 0x80FFFFFFu);
        Log().ClearLog();
        sky.Draw(0.0f);
        EXPECT_EQ(DrawsOf(sky.vertexBuffer), c.indices ? 1u : 0u);
    }
    Skyscape sky(*render_);
    sky.BuildDome(100.0f, 32, D3DXVECTOR3(0, 0, 0), 0.5f);
    ASSERT_EQ(sky.sourceVertices.size(), 297u);
    const MeshVertex& apex = sky.sourceVertices[8 * 33 + 5];
    EXPECT_NEAR(apex.x, 0.0f, 1e-4f);
    EXPECT_NEAR(apex.z, 50.0f, 1e-4f);
    EXPECT_NEAR(apex.nz, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(sky.sourceVertices[33 + 16].u0, 1.0f);
    EXPECT_FLOAT_EQ(sky.sourceVertices[33 * 4].v0, 1.5f * 4 / 9);
}

TEST_F(SkyscapeTest, DomeBandsColourTheirRingsAndLeaveTheRest)
{
    const std::vector<D3DXVECTOR3> colours = {{0, 100, 200}, {40, 100, 200}, {40, 100, 120}};
    // 32 segments, 3 colours: 4 rings a band, the last band one more.
    Skyscape sky(*render_);
    sky.BuildDome(100.0f, 32, D3DXVECTOR3(0, 0, 0), 1.0f);
    sky.ringsPerBand = 4;
    sky.UpdateDome(colours, 200.0f, 0.0f);
    const D3DCOLOR expected[9] = {0xC80A64C8u, 0xC81464C8u, 0xC81E64C8u, 0xC82864C8u, 0xC82864B4u,
                                  0xC82864A0u, 0xC828648Cu, 0xC8286478u, 0xC8286464u};
    for (int ring = 0; ring < 9; ++ring) {
        EXPECT_EQ(DomeColour(sky, ring), expected[ring]) << ring;
        EXPECT_TRUE(RingUniform(sky, ring)) << ring;
    }
    EXPECT_EQ(sky.workingVertices[40].diffuse, expected[1]);

    // 30 segments: 3 rings a band colour rings 0-6, ring 7 keeps its colour.
    Skyscape short30(*render_);
    short30.BuildDome(100.0f, 30, D3DXVECTOR3(0, 0, 0), 1.0f);
    short30.ringsPerBand = 3;
    short30.UpdateDome(colours, 255.0f, 0.0f);
    EXPECT_NE(DomeColour(short30, 6), 0x80FFFFFFu);
    EXPECT_EQ(DomeColour(short30, 7), 0x80FFFFFFu);
    EXPECT_EQ(DomeColour(short30, 7, 30), 0x80FFFFFFu);
}

TEST_F(SkyscapeTest, DomeIsBrightenedWhereItFacesTheSunAndTurnedAboutItsCentre)
{
    // Half units, so that the brightening's rounding never crosses a whole one.
    const std::vector<D3DXVECTOR3> colours = {{100.5f, 100.5f, 100.5f}, {100.5f, 100.5f, 100.5f}};
    Skyscape sky(*render_);
    sky.BuildDome(100.0f, 8, D3DXVECTOR3(0, 0, -10), 1.0f);
    sky.ringsPerBand = 2;

    sky.UpdateDome(colours, 255.0f, 0.0f); // the first frame: no sun yet
    EXPECT_EQ(DomeColour(sky, 2), 0xFF646464u);
    EXPECT_EQ(DomeColour(sky, 0), 0xFF646464u);
    for (size_t i = 0; i < sky.sourceVertices.size(); ++i) {
        EXPECT_FLOAT_EQ(sky.workingVertices[i].x, sky.sourceVertices[i].x);
        EXPECT_FLOAT_EQ(sky.workingVertices[i].z, sky.sourceVertices[i].z);
    }

    // A sun straight up faces the apex normal head on: +56; a sun below
    // brightens nothing.
    ProcessContext().skySunPosition = D3DXVECTOR3(0, 0, 500);
    sky.UpdateDome(colours, 255.0f, 0.0f);
    EXPECT_EQ(DomeColour(sky, 2), 0xFF9C9C9Cu);
    ProcessContext().skySunPosition = D3DXVECTOR3(0, 0, -500);
    sky.UpdateDome(colours, 255.0f, 0.0f);
    EXPECT_EQ(DomeColour(sky, 2), 0xFF646464u);

    // A quarter turn about y through the centre.
    sky.UpdateDome(colours, 255.0f, kPi / 2);
    const MeshVertex& rim = sky.workingVertices[0]; // (100, 0, -10) before
    EXPECT_NEAR(rim.x, 0.0f, 1e-3f);
    EXPECT_NEAR(rim.z, -10.0f + 100.0f, 1e-3f);
    EXPECT_EQ(rim.diffuse, sky.sourceVertices[0].diffuse);
}

TEST_F(SkyscapeTest, TransitionRatesTowardTheNextKeyframe)
{
    Key a, b;
    a.duration = 10;
    b.duration = 5;
    a.gradients = {{10, 20, 30}, {50, 50, 50}};
    b.gradients = {{10, 20, 30}, {50, 50, 70}};
    a.alpha = 200;
    b.alpha = 100;
    a.angleDegrees = 10;
    b.angleDegrees = 350;
    a.sun = {100, 100, 100};
    b.sun = {100, 200, 100};
    a.bodies = {BodyKey{30, 0, 1, 0}};
    b.bodies = {BodyKey{60, 1, 2, 0}};
    skytest::Sky s;
    s.keys = {a, b};
    s.bodies = {Body{}};
    Skyscape& sky = LoadSky(s);
    ASSERT_TRUE(sky.IsValid());
    const float deg = 0.017453292f;

    EXPECT_EQ(sky.rate.gradientColours[0], D3DXVECTOR3(0, 0, 0)); // equal colours
    EXPECT_FLOAT_EQ(sky.rate.gradientColours[1].z, 2.0f);
    EXPECT_FLOAT_EQ(sky.rate.domeAlpha, -10.0f);
    EXPECT_FLOAT_EQ(sky.rate.domeAngle, (350.0f * deg - 10.0f * deg) / 10.0f); // no wrap for the dome
    EXPECT_FLOAT_EQ(sky.rate.sunColour.y, 10.0f);
    EXPECT_FLOAT_EQ(sky.rate.bodyAngles[0], (60.0f * deg - 30.0f * deg) / 10.0f);
    EXPECT_FLOAT_EQ(sky.rate.bodyScales[0], 0.1f);
    EXPECT_EQ(sky.bodies[0]->effectIndex, 0);

    // From the last keyframe the bodies turn a whole turn further.
    sky.currentKeyframe = 1;
    sky.BeginTransition();
    EXPECT_FLOAT_EQ(sky.rate.bodyAngles[0], (30.0f * deg - (60.0f * deg - 6.2831855f)) / 5.0f);
    EXPECT_FLOAT_EQ(sky.rate.domeAngle, (10.0f * deg - 350.0f * deg) / 5.0f);
    EXPECT_EQ(sky.bodies[0]->effectIndex, 1);
    EXPECT_EQ(sky.state.domeAlpha, 100.0f);

    // A single keyframe leads to itself: only the bodies move, a turn a duration.
    skytest::Sky one;
    one.keys = {a};
    one.bodies = {Body{}};
    Skyscape& single = LoadSky(one, 902);
    EXPECT_FLOAT_EQ(single.rate.bodyAngles[0], 6.2831855f / 10.0f);
    EXPECT_EQ(single.rate.bodyScales[0], 0.0f);
    EXPECT_EQ(single.rate.domeAlpha, 0.0f);
    EXPECT_EQ(single.rate.gradientColours[1], D3DXVECTOR3(0, 0, 0));
}

TEST_F(SkyscapeTest, KeyframesAdvanceOnePerFrameAtMostAndStepTexturesOnce)
{
    Key a, b;
    a.duration = 1;
    b.duration = 1;
    a.bodies = {BodyKey{0, 0, 1, 0}};
    b.bodies = {BodyKey{0, 0, 1, 1}}; // the next texture when b begins
    Body body;
    body.textures = {"data\\textures\\moon1.tga", "data\\textures\\moon2.tga", "data\\textures\\sun.tga"};
    skytest::Sky s;
    s.keys = {a, b};
    s.bodies = {body};
    Skyscape& sky = LoadSky(s);
    ASSERT_TRUE(sky.IsValid());
    EXPECT_EQ(sky.bodies[0]->textureIndex, 0);

    sky.Render(2.5f); // more than two durations at once: one keyframe on
    EXPECT_EQ(sky.currentKeyframe, 1);
    EXPECT_EQ(sky.keyframeClock, 0.0f);
    EXPECT_EQ(sky.bodies[0]->textureIndex, 1);
    sky.Render(0.5f);
    EXPECT_EQ(sky.bodies[0]->textureIndex, 1);
    sky.Render(0.6f); // back to a: no step
    EXPECT_EQ(sky.currentKeyframe, 0);
    EXPECT_EQ(sky.bodies[0]->textureIndex, 1);
    sky.Render(1.5f); // b again
    EXPECT_EQ(sky.bodies[0]->textureIndex, 2);

    // Three textures over four steps.
    SkyBody moon(*render_);
    moon.textureNames = body.textures;
    std::vector<int> seen;
    for (int step = 0; step < 4; ++step) {
        moon.NextTexture();
        seen.push_back(moon.textureIndex);
        EXPECT_NE(moon.texture, nullptr);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(SkyscapeTest, FrameSetsFogDrawsDomeBodiesAndCloudsThenClearsDepth)
{
    ProcessContext().skyAnimated = 0; // the colours of the start keyframe as they stand
    Skyscape& sky = LoadSky(1);
    Log().ClearLog();
    sky.Render(1.0f / 30.0f);

    // Fog colour, then the dome's pass, the bodies, the clouds, and
    // the depth clear after every draw.
    std::vector<std::string> order;
    const void* dome = sky.vertexBuffer;
    for (const auto& r : Log().Calls()) {
        if (r.call == Call::SetRenderState && d3d_standin::SetRenderStateArgs::Of(r).state == D3DRS_FOGCOLOR)
            order.push_back("fog");
        else if (r.call == Call::EffectBeginPass)
            order.push_back("pass");
        else if (r.call == Call::DrawIndexedPrimitive)
            order.push_back(r.object == dome                          ? "dome"
                            : r.object == sky.clouds.vertexBuffer     ? "clouds"
                            : r.object == sky.bodies[0]->vertexBuffer ? "sun"
                            : r.object == sky.bodies[1]->vertexBuffer ? "moon"
                                                                      : "?");
        else if (r.call == Call::Clear)
            order.push_back("clear");
    }
    const std::vector<std::string> expected = {"fog", "pass", "dome", "pass", "sun",    "pass",
                                               "sun", "pass", "moon", "pass", "clouds", "clear"};
    EXPECT_EQ(order, expected);

    DWORD fog = 0;
    device_->GetRenderState(D3DRS_FOGCOLOR, &fog);
    EXPECT_EQ(fog, 0xFFAABED2u); // the day's fog, not overcast
    EXPECT_EQ(render_->ambientColour, 0xFF6E6E78u);
    EXPECT_EQ(sky.bodies[0]->workingVertices[0].diffuse, 0xFF000014u);
}

TEST_F(SkyscapeTest, DomeFollowsTheSunOfThePreviousFrame)
{
    Skyscape& sky = LoadSky(1);
    sky.Render(0.5f);
    // The first frame: no sun yet, no brightening; the light points nowhere.
    EXPECT_EQ(ProcessContext().skySunPosition, D3DXVECTOR3());
    EXPECT_EQ(D3DXVECTOR3(level_->GetMainLight().Direction), D3DXVECTOR3());
    for (int ring = 0; ring < 9; ++ring)
        EXPECT_TRUE(RingUniform(sky, ring)) << ring;
    const D3DXVECTOR3 first = sky.bodies[0]->orbitPosition;
    EXPECT_NE(first, D3DXVECTOR3());

    sky.Render(0.5f);
    EXPECT_EQ(ProcessContext().skySunPosition, first * 100.0f);
    D3DXVECTOR3 towards;
    const D3DXVECTOR3 minus = -first;
    D3DXVec3Normalize(&towards, &minus);
    EXPECT_EQ(D3DXVECTOR3(level_->GetMainLight().Direction), towards);
    for (int ring = 0; ring < 9; ++ring)
        EXPECT_TRUE(RingUniform(sky, ring)) << ring;

    sky.Render(0.5f); // now brightened toward the sun
    bool varied = false;
    for (int ring = 0; ring < 9; ++ring)
        varied = varied || !RingUniform(sky, ring);
    EXPECT_TRUE(varied);
}

TEST_F(SkyscapeTest, WithoutBodiesNoSunLightIsSetAndNoSunPublished)
{
    skytest::Sky s;
    Skyscape& sky = LoadSky(s);
    ASSERT_TRUE(sky.IsValid());
    ProcessContext().skySunPosition = D3DXVECTOR3(1, 2, 3);
    Log().ClearLog();
    sky.Render(0.1f);
    EXPECT_EQ(ProcessContext().skySunPosition, D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(CallsOf({Call::SetLight, Call::LightEnable}).empty());
    EXPECT_EQ(frameLights_.count, 0);
}

TEST_F(SkyscapeTest, OvercastTurnsColoursGreyBlueAndFadesTheBodies)
{
    const struct {
        D3DXVECTOR3 fog;
        int channel;
        D3DCOLOR expected;
    } cases[] = {
        {{200, 150, 100}, 0, 0xFFB4B4C8u}, // (180, 180, 200)
        {{10, 150, 100}, 0, 0xFF00000Au},  // a channel of 10 gives (0, 0, 10)
        {{200, 150, 100}, 2, 0xFF505064u},
        {{200, 150, 100}, 7, 0xFF505064u}, // past the last component: the last
    };
    ProcessContext().skyAnimated = 0;
    for (const auto& c : cases) {
        Skyscape& sky = LoadSky(1);
        sky.activeEntry = sky.cloudLayer.entries[1]; // the storm: overcast
        ASSERT_NE(sky.activeEntry.overcast, 0);
        sky.fadeValue = sky.activeEntry.fadeTime; // f = 1
        sky.state.fogColour = c.fog;
        sky.state.overcastChannel = c.channel;
        sky.Render(0.0f);
        DWORD fog = 0;
        device_->GetRenderState(D3DRS_FOGCOLOR, &fog);
        EXPECT_EQ(fog, c.expected);
        EXPECT_EQ(sky.bodies[0]->workingVertices[3].diffuse, 0x37000014u); // 255 - 200
        EXPECT_EQ(sky.bodies[1]->workingVertices[3].diffuse, 0x00000014u); // 255 - 255
        EXPECT_EQ(UploadedColour(*sky.bodies[0], 0), 0x37000014u);
    }
}

// The overcast dome takes the blend of the state and overcast colours; the
// frames of a loaded sky, clear or overcast, allocate nothing.
TEST_F(SkyscapeTest, OvercastDomeIsBlendedAndFramesAllocateNothing)
{
    Skyscape& sky = LoadSky(1);
    ASSERT_TRUE(sky.IsValid());
    render_->skyDrawer.device = nullptr; // the sky's own work only
    auto countedFrame = [&] {
        Log().ClearLog();
        allocations = 0;
        countingAllocations = true;
        sky.Render(0.01f);
        countingAllocations = false;
        return allocations.load();
    };
    sky.Render(0.01f); // the first frame sizes the working copies
    EXPECT_EQ(countedFrame(), 0) << "clear";

    sky.activeEntry = sky.cloudLayer.entries[1]; // the storm: overcast
    ASSERT_NE(sky.activeEntry.overcast, 0);
    sky.fadingIn = true;
    sky.fadeValue = sky.activeEntry.fadeTime; // f = 1
    ProcessContext().skyAnimated = 0;
    for (D3DXVECTOR3& c : sky.state.gradientColours)
        c = D3DXVECTOR3(200, 150, 100);
    sky.state.overcastChannel = 0;
    sky.Render(0.0f);
    ProcessContext().skySunPosition = D3DXVECTOR3(); // no brightening
    EXPECT_EQ(countedFrame(), 0) << "overcast";
    // Every band colour (200, 150, 100) turns overcast (180, 180, 200).
    for (int ring = 0; ring < 9; ++ring)
        EXPECT_EQ(DomeColour(sky, ring) & 0xFFFFFFu, 0xB4B4C8u) << ring;
    render_->skyDrawer.device = device_;
}

TEST_F(SkyscapeTest, BodyOrbitsFromItsPhaseAndFacesTheOrigin)
{
    SkyBody body(*render_);
    body.SetOrbitAxis(D3DXVECTOR3(0, 2, 0));
    EXPECT_EQ(body.orbitAxis, D3DXVECTOR3(0, 1, 0));
    body.orbitRadius = 100;
    body.orbitPhase = 0.3f;
    body.keyframeAngle = 0.3f; // at the phase: (radius, 0, 0) turned a half turn about the axis
    body.keyframeScale = 2;
    body.Build(5);
    body.Render(0);
    EXPECT_NEAR(body.orbitPosition.x, -100.0f, 1e-3f);
    EXPECT_NEAR(body.orbitPosition.y, 0.0f, 1e-3f);
    EXPECT_NEAR(body.orbitPosition.z, 0.0f, 1e-3f);
    // The quad is centred on the body, its face toward the origin, its size
    // scaled, and turned upright: the corners (-h, 0, -h), (h, 0, -h),
    // (h, 0, h), (-h, 0, h) with their texture corners.
    const float corners[4][3] = {{-100, 10, 10}, {-100, 10, -10}, {-100, -10, -10}, {-100, -10, 10}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(body.workingVertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const MeshVertex& v = body.workingVertices[i];
        EXPECT_NEAR(v.x, corners[i][0], 1e-3f) << i;
        EXPECT_NEAR(v.y, corners[i][1], 1e-3f) << i;
        EXPECT_NEAR(v.z, corners[i][2], 1e-3f) << i;
        EXPECT_EQ(v.u0, uv[i][0]) << i;
        EXPECT_EQ(v.v0, uv[i][1]) << i;
    }

    body.SetAlpha(55);
    body.Render(0);
    for (const MeshVertex& v : body.workingVertices)
        EXPECT_EQ(v.diffuse, 0x37000014u);
    EXPECT_EQ(UploadedColour(body, 2), 0x37000014u);
}

TEST_F(SkyscapeTest, ZeroRotationAxesUseTheIdentityOrAHalfTurn)
{
    const D3DXVECTOR3 z(0, 0, 1), y(0, 1, 0);
    const struct {
        D3DXVECTOR3 from, to;
    } cases[] = {{z, z}, {z, -z}, {y, -y}, {y, D3DXVECTOR3(0.6f, 0.8f, 0)}, {z, D3DXVECTOR3()}};
    for (const auto& c : cases) {
        const D3DXMATRIX m = RotationBetween(c.from, c.to);
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &c.from, &m);
        const D3DXVECTOR3 want = c.to == D3DXVECTOR3() ? c.from : c.to;
        EXPECT_NEAR(turned.x, want.x, 1e-5f);
        EXPECT_NEAR(turned.y, want.y, 1e-5f);
        EXPECT_NEAR(turned.z, want.z, 1e-5f);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(RotationBetween(z, z), identity);
    EXPECT_EQ(RotationAbout(D3DXVECTOR3(), 1.0f), identity);

    // Orbit axes along z and against it; a body straight above the origin.
    for (const D3DXVECTOR3& axis : {z, -z, D3DXVECTOR3()}) {
        SkyBody body(*render_);
        body.SetOrbitAxis(axis);
        body.orbitRadius = 50;
        body.orbitPhase = -kPi / 2; // a = pi/2: (0, 50, 0) about z
        body.keyframeScale = 1;
        body.Build(1);
        body.Render(0);
        EXPECT_TRUE(skytest::Finite(body.orbitPosition));
        for (const MeshVertex& v : body.workingVertices)
            EXPECT_TRUE(skytest::Finite(D3DXVECTOR3(v.x, v.y, v.z)));
    }
}

TEST_F(SkyscapeTest, HeldSkyStaysAtItsStartKeyframeAndAMovingOneRunsWithoutNaN)
{
    ProcessContext().skyAnimated = 0;
    Skyscape& held = LoadSky(1);
    const SkyKeyframe start = held.keyframes[0];
    for (int frame = 0; frame < 200; ++frame)
        held.Render(1.0f / 30.0f);
    EXPECT_EQ(held.currentKeyframe, 0);
    EXPECT_EQ(held.keyframeClock, 0.0f);
    EXPECT_EQ(held.fadeValue, 0.0f);
    EXPECT_EQ(held.state.gradientColours, start.gradientColours);
    EXPECT_EQ(held.state.sunColour, start.sunColour);
    EXPECT_EQ(held.state.bodyAngles, start.bodyAngles);

    ProcessContext().skyAnimated = 1;
    Skyscape& moving = LoadSky(1);
    int keyframeChanges = 0, weatherChanges = 0;
    float highestFade = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        const int key = moving.currentKeyframe, entry = moving.currentEntry;
        const float timer = moving.weatherTimer;
        moving.Render(1.0f / 30.0f);
        keyframeChanges += moving.currentKeyframe != key;
        weatherChanges += moving.weatherTimer < timer || moving.currentEntry != entry;
        highestFade = std::max(highestFade, moving.fadeValue);
        ASSERT_TRUE(std::isfinite(moving.state.domeAngle) && std::isfinite(moving.fadeValue)) << frame;
        for (const auto& c : moving.state.gradientColours)
            ASSERT_TRUE(skytest::Finite(c)) << frame;
        ASSERT_TRUE(skytest::Finite(ProcessContext().skySunPosition)) << frame;
        for (const SkyBody* b : moving.bodies)
            ASSERT_TRUE(skytest::Finite(b->orbitPosition)) << frame;
    }
    EXPECT_GE(keyframeChanges, 3);
    EXPECT_GE(weatherChanges, 2);
    EXPECT_EQ(highestFade, moving.activeEntry.fadeTime);
    for (const MeshVertex& v : moving.workingVertices)
        ASSERT_TRUE(skytest::Finite(D3DXVECTOR3(v.x, v.y, v.z)));
}

} // namespace

TEST_F(SkyscapeTest, ASkyWhoseCountLineGivesNoCountIsRefused)
{
    // The keyframe, body and set count lines are the 10th, 11th and 14th;
    // each is cut to its label in turn.
    for (int line : {10, 11, 14}) {
        SCOPED_TRACE(line);
        skytest::Sky s;
        s.sets = {"clouds_fair.txt"};
        std::string text = skytest::Text(s);
        size_t at = 0;
        for (int n = 1; n < line; ++n)
            at = text.find('\n', at) + 1;
        const size_t space = text.find(' ', at);
        text.erase(space, text.find('\n', at) - space);
        WriteFile("data/clouds/skyscape904.txt", text);
        ClearFileRefusals(ProcessContext().files);
        Skyscape& sky = LoadSky(904);
        EXPECT_FALSE(sky.IsValid());
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        EXPECT_NE(DescribeRefusal(FileRefusals(ProcessContext().files)[0])
                      .find("count that the file does not give"),
                  std::string::npos)
            << DescribeRefusal(FileRefusals(ProcessContext().files)[0]);
    }
}
