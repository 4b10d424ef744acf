// The demo game's race frame 4000 as the device drew it, on Mesa's software
// renderer: what a person checks at a glance, with colours taken from the
// demo's own textures (tools/gamedata) and places from its scene.
#include "PEngineSettings.h"
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PRender.h"
#include "gamedata.h"
#include "raster_painter.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int64_t kRaceFrame = 4000;

struct Rgb {
    int r, g, b;
};
Rgb Of(uint32_t c)
{
    return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
}
// Colours by what the demo's textures make of them under the scene's light:
// the turf green (tools/gamedata's turf.tga), the cars' red paint
// (paint.tga), the asphalt an even grey (asphalt.tga, roadside.tga), the
// sky dome bluish (sky.tga's texels have blue above red and green).
bool Turf(Rgb c)
{
    return c.g * 2 > c.r * 3 + 20 && c.g * 2 > c.b * 3 + 20;
}
bool Paint(Rgb c)
{
    return c.r * 2 > c.g * 5 + 40 && c.r * 2 > c.b * 5 + 40;
}
int Luminance(Rgb c)
{
    return (c.r * 3 + c.g * 6 + c.b) / 10;
}
bool Asphalt(Rgb c)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 30 && Luminance(c) >= 30 &&
           Luminance(c) <= 130;
}
bool Sky(Rgb c)
{
    return c.b >= c.r && c.b > c.g + 4;
}

// The share of the region's pixels that pass.
template <class Test> double Share(const raster::Picture& p, int x0, int y0, int x1, int y1, Test test)
{
    size_t n = 0, in = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            in += test(Of(p.At(x, y)));
    return n ? static_cast<double>(in) / static_cast<double>(n) : 0;
}

// What each level's suite runs: its start list and the race frame drawn.
struct DemoLevelRun {
    const char* startList;
    int64_t raceFrame;
};
constexpr DemoLevelRun kLevelRuns[] = {{"data\\start.txt", kRaceFrame}, {"data\\level2.txt", 1500}};

// One run of a demo level to its race frame, shared by the tests of a suite
// (it takes a few seconds); then a few frames more drawn by a painter of the
// test's own.
template <int Level> class DemoFrameOf : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        const DemoLevelRun& run = kLevelRuns[Level - 1];
        folder_ = std::make_unique<testsupport::ScratchFolder>("pd-demo-pixels");
        std::string error;
        ASSERT_TRUE(gamedata::WriteAll(folder_->Path().string(), &error)) << error;
        SetHostRoot(ProcessContext().files, folder_->Path().string());
        out_ = std::tmpfile();
        RunnerOptions options;
        options.startList = run.startList;
        options.pixels.pngFrame = run.raceFrame;
        options.pixels.pngPath = (folder_->Path() / "view.png").string();
        options.pixels.countFrames = {run.raceFrame};
        options.coverage = false;
        runner_ = std::make_unique<GameRunner>(options, out_);
        ASSERT_TRUE(runner_->Start(&error)) << error;
        while (runner_->Pixels().Counts().empty() && runner_->Frame()) {
        }
        ASSERT_EQ(runner_->Pixels().Counts().size(), 1u) << "race frame " << run.raceFrame << " was reached";
        picture_ = runner_->Pixels().LastPicture();
        viewProjection_ = runner_->Context().render->viewProjection;
        const CPLevel* level = CurrentLevel(runner_->Context());
        ASSERT_TRUE(level && level->GetFollowedCar());
        const D3DVECTOR& sun = runner_->Context().render->lights[0].Direction;
        sunDirection_ = D3DXVECTOR3(sun.x, sun.y, sun.z);
        const CPPlayer* car = level->GetFollowedCar();
        carWorld_ = car->GetWorldMatrix();
        // The corners of its body and of its wheels, where the suspension
        // holds them (tools/gamedata's car: a body 1.8 x 4 x 1 from its
        // origin up, wheels 0.3 x 0.7 x 0.7 about theirs).
        auto corners = [](const D3DXMATRIX& world, float hx, float hy, float z0, float z1) {
            for (float x : {-hx, hx})
                for (float y : {-hy, hy})
                    for (float z : {z0, z1}) {
                        D3DXVECTOR3 corner(x, y, z), placed;
                        D3DXVec3TransformCoord(&placed, &corner, &world);
                        carCorners_.push_back(placed);
                    }
        };
        corners(carWorld_, 0.9f, 2.0f, 0.0f, 1.0f);
        for (const char* name : {"w0", "w1", "w2", "w3"}) {
            const CPGameObject* wheel = car->FindChild(name).GetAs<CPGameObject>();
            ASSERT_TRUE(wheel) << name;
            corners(wheel->GetWorldMatrix(), 0.15f, 0.35f, -0.35f, 0.35f);
        }
        if (const char* keep = std::getenv("PD_KEEP_DEMO_FRAME"))
            raster::WritePng(keep + std::to_string(Level) + ".png", picture_);
    }
    static void TearDownTestSuite()
    {
        runner_.reset();
        if (out_)
            std::fclose(out_);
        SetHostRoot(ProcessContext().files, "");
        folder_.reset();
    }
    // The next frame of the run, drawn by the test's painter.
    static raster::Picture NextFrame(raster::Painter& painter)
    {
        IDirect3DDevice9* device = runner_->Context().render->device;
        device->SetPainter(&painter);
        runner_->Frame();
        device->SetPainter(nullptr);
        painter.Paint();
        return painter.Presented();
    }

    // The colour where the view puts a point of the followed car's own frame
    // (x to its right, y to its back, z up); false when off the picture.
    static bool CarPixel(float x, float y, float z, uint32_t* colour)
    {
        D3DXVECTOR3 local(x, y, z), world;
        D3DXVec3TransformCoord(&world, &local, &carWorld_);
        double sx, sy;
        if (!OnScreen(world, &sx, &sy) || sx < 0 || sy < 0 || sx >= picture_.width || sy >= picture_.height)
            return false;
        *colour = picture_.At(static_cast<int>(sx), static_cast<int>(sy));
        return true;
    }
    // Where the view puts a point of the world: its pixel, and whether it
    // lies in front of the eye.
    static bool OnScreen(const D3DXVECTOR3& world, double* x, double* y)
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &world, &viewProjection_);
        if (clip.w <= 0)
            return false;
        *x = (clip.x / clip.w + 1) / 2 * picture_.width;
        *y = (1 - clip.y / clip.w) / 2 * picture_.height;
        return true;
    }

    static inline std::unique_ptr<testsupport::ScratchFolder> folder_;
    static inline std::unique_ptr<GameRunner> runner_;
    static inline std::FILE* out_ = nullptr;
    static inline raster::Picture picture_;
    static inline D3DXMATRIX viewProjection_;           // the main view's, in the race frame drawn
    static inline D3DXMATRIX carWorld_;                 // the followed car's placement then
    static inline std::vector<D3DXVECTOR3> carCorners_; // and its parts' corners
    static inline D3DXVECTOR3 sunDirection_;            // where the sun's light goes
};
using DemoFrame = DemoFrameOf<1>;
using DemoLevel2Frame = DemoFrameOf<2>;

// The game's resolution; the sky fills the band above the horizon (the
// middle of the screen, the chase camera looking level), between the HUD's
// rows and the horizon, left of the sun's glow; below it lies the ground.
TEST_F(DemoFrame, SkyLiesAboveTheHorizon)
{
    ASSERT_EQ(picture_.width, ProcessContext().settings.ScreenWidth);
    ASSERT_EQ(picture_.height, ProcessContext().settings.ScreenHeight);
    const int w = picture_.width, h = picture_.height;
    EXPECT_GT(Share(picture_, 0, h * 3 / 8, w * 7 / 8, h / 2, Sky), 0.95) << "the sky above the horizon";
    // (The land meets the sky in the horizon's row, just above the middle.)
    EXPECT_EQ(Share(picture_, 0, h * 3 / 8, w, h / 2 - 2, [](Rgb c) { return Turf(c) || Paint(c); }), 0.0)
        << "no ground above it";
    EXPECT_GT(Share(picture_, 0, h / 2, w, h, [](Rgb c) { return Turf(c) || Paint(c); }), 0.2)
        << "the ground below it";
}

// Below the horizon the road and the turf beside it are both seen, each in
// its texture's colours, and told apart.
TEST_F(DemoFrame, RoadIsToldFromTheGrass)
{
    const int w = picture_.width, h = picture_.height;
    const double road = Share(picture_, 0, h / 2, w, h, Asphalt);
    const double turf = Share(picture_, 0, h / 2, w, h, Turf);
    EXPECT_GT(road, 0.1) << "the road";
    EXPECT_GT(turf, 0.04) << "the grass";
    // But for a few hundred pixels: grass under a shadow's soft edge, and the
    // darkest turf near the horizon, are dim enough to be both.
    EXPECT_LT(Share(picture_, 0, h / 2, w, h, [](Rgb c) { return Turf(c) && Asphalt(c); }), 0.003);
}

// The chase camera looks at the followed car from behind and above: its red
// paint fills the bottom middle of the screen, and the object-id pass sees
// it there, agreeing with the record.
TEST_F(DemoFrame, FollowedCarIsWhereTheChaseCameraPutsIt)
{
    const int w = picture_.width, h = picture_.height;
    EXPECT_GT(Share(picture_, w / 4, h / 2, w * 3 / 4, h, Paint), 0.25) << "the car's paint, bottom middle";
    EXPECT_EQ(Share(picture_, 0, h * 3 / 8, w, h / 2, Paint), 0.0) << "not up in the sky";
    const PixelCount& count = runner_->Pixels().Counts()[0];
    EXPECT_EQ(count.raceFrame, kRaceFrame);
    EXPECT_TRUE(count.followedDrawn);
    EXPECT_GT(count.followedPixels, static_cast<uint64_t>(w * h / 60));
    EXPECT_LT(count.followedPixels + count.otherPixels, static_cast<uint64_t>(w * h))
        << "counts of the screen";
    EXPECT_TRUE(count.otherDrawn) << "other cars ahead in race frame 4000";
    EXPECT_GT(count.otherPixels, 0u);
    EXPECT_TRUE(count.Agrees());
}

// A car's drop shadow darkens the ground inside its texture's square, under
// the car, and leaves the rest of the ground triangles it is laid on as they
// are: below the horizon, only the wheels, the cars' undersides and the
// shadows' middles are near black, not whole stretches of road and grass.
TEST_F(DemoFrame, CarShadowsDarkenOnlyTheGroundUnderTheCars)
{
    const int w = picture_.width, h = picture_.height;
    EXPECT_LT(Share(picture_, 0, h / 2, w, h, [](Rgb c) { return Luminance(c) < 25; }), 0.1);
}

// The HUD's score ("00000", top right where the HUD screen places it) is
// drawn as glyphs of its font: the zeros' dots (white texels) and the clear
// texels around them over the sky, not a filled box and not nothing.
TEST_F(DemoFrame, HudTextIsDrawnAsGlyphs)
{
    // The score's box, in 640 x 480 of the HUD's 1024 x 768 layout (right
    // edge at 900, top at 20): five cells of 9.4 pixels.
    const int x0 = 516, y0 = 20, x1 = 563, y1 = 38;
    const int sky = Luminance(Of(picture_.At(x0, y1 + 6)));
    auto marked = [&](Rgb c) { return std::abs(Luminance(c) - sky) > 12; };
    const double glyphs = Share(picture_, x0, y0, x1, y1, marked);
    EXPECT_GT(glyphs, 0.25) << "the zeros' dots and their edges";
    EXPECT_LT(glyphs, 0.9) << "with the gaps between them";
    // The font's clear texels, in and between the cells, let the sky through.
    EXPECT_GT(Share(picture_, x0, y0, x1, y1, Sky), 0.4) << "the sky between and around the dots";
    EXPECT_EQ(Share(picture_, x0, y1 + 2, x1, y1 + 10, marked), 0.0) << "nothing below the line";
}

// The first level's glass banner over the road, a cached mesh drawn by the
// fixed-function stage, stands where the chase camera's view puts it, seen
// against the sky: each of its pixels is the banner's tint laid once over the
// sky beside it, by the tint's alpha (tools/gamedata).
TEST_F(DemoFrame, GlassBannerIsLaidOverTheSkyOnce)
{
    const int w = picture_.width, h = picture_.height;
    auto tinted = [](Rgb c) { return c.r > c.b + 40 && c.g > c.b + 40; };
    const int alpha = static_cast<int>(gamedata::kBannerTint >> 24);
    const Rgb tint = Of(gamedata::kBannerTint);
    size_t seen = 0, once = 0;
    long long sumX = 0, sumY = 0;
    for (int y = 0; y < h / 2; ++y) {
        int first = -1;
        for (int x = 2; x < w; ++x) {
            const Rgb c = Of(picture_.At(x, y));
            if (!tinted(c))
                continue;
            if (first < 0)
                first = x;
            const Rgb sky = Of(picture_.At(first - 2, y));
            auto near = [&](int got, int behind, int over) {
                return std::abs(got - (behind * (255 - alpha) + over * alpha) / 255) <= 3;
            };
            ++seen;
            sumX += x, sumY += y;
            once +=
                Sky(sky) && near(c.r, sky.r, tint.r) && near(c.g, sky.g, tint.g) && near(c.b, sky.b, tint.b);
        }
    }
    // The banner's middle, where the race frame's view puts it.
    const gamedata::LevelContent level = gamedata::DemoLevel(1);
    const auto banner = std::find_if(level.objects.begin(), level.objects.end(),
                                     [](const gamedata::LevelObject& o) { return o.name == "banner01"; });
    ASSERT_NE(banner, level.objects.end());
    const D3DXVECTOR3 middle(banner->position[0], banner->position[1],
                             (gamedata::kBannerBottom + gamedata::kBannerTop) / 2);
    D3DXVECTOR3 onScreen;
    D3DXVec3TransformCoord(&onScreen, &middle, &viewProjection_);
    const double x = (onScreen.x + 1) / 2 * w, y = (1 - onScreen.y) / 2 * h;

    ASSERT_GT(seen, static_cast<size_t>(w * h / 200)) << "the banner is seen";
    EXPECT_NEAR(static_cast<double>(sumX) / static_cast<double>(seen), x, 8) << "where the view puts it";
    EXPECT_NEAR(static_cast<double>(sumY) / static_cast<double>(seen), y, 8) << "where the view puts it";
    EXPECT_GT(once, seen * 9 / 10) << "laid over the sky once";
}

// The world's closed meshes are wound as the device expects: drawn again
// with nothing culled, the frame looks the same (their back faces lie behind
// their front faces), but for a few pixels along edges.
TEST_F(DemoFrame, CullingHidesOnlyWhatLiesBehind)
{
    std::string error;
    auto painter = raster::Painter::Make(picture_.width, picture_.height, &error);
    ASSERT_TRUE(painter) << error;
    IDirect3DDevice9* device = runner_->Context().render->device;
    device->SetPainter(painter.get());
    runner_->Frame();
    device->SetPainter(nullptr);
    painter->Paint(true);
    const raster::Picture culled = painter->Presented();
    painter->CullNothing(true);
    painter->Paint();
    const raster::Picture whole = painter->Presented();
    size_t differing = 0;
    for (int y = 0; y < culled.height; ++y)
        for (int x = 0; x < culled.width; ++x)
            differing += culled.At(x, y) != whole.At(x, y);
    EXPECT_LT(differing, static_cast<size_t>(culled.width * culled.height / 200));
    // The world's and the sky's effects drew with their own shaders, every
    // one of them compiled and linked; the interface and the screen passes
    // have none.
    EXPECT_GT(painter->ShadedDraws() * 2, painter->Draws()) << painter->Draws();
    EXPECT_TRUE(painter->ShaderFailures().empty()) << painter->ShaderFailures()[0].text;
}

// A fade darkens the picture; motion blur lays the frame before over the
// next, enlarged: the HUD, the same from frame to frame, is smeared.
TEST_F(DemoFrame, FadeDarkensAndMotionBlurSmears)
{
    std::string error;
    auto painter = raster::Painter::Make(picture_.width, picture_.height, &error);
    ASSERT_TRUE(painter) << error;
    auto mean = [](const raster::Picture& p) {
        long long sum = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                sum += Luminance(Of(p.At(x, y)));
        return static_cast<double>(sum) / (p.width * p.height);
    };
    auto hudChange = [](const raster::Picture& a, const raster::Picture& b) {
        long long sum = 0;
        for (int y = 10; y < 60; ++y)
            for (int x = 500; x < 620; ++x)
                sum += std::abs(Luminance(Of(a.At(x, y))) - Luminance(Of(b.At(x, y))));
        return sum;
    };
    PRender* render = runner_->Context().render;
    const raster::Picture plain = NextFrame(*painter);
    const raster::Picture again = NextFrame(*painter);
    EXPECT_LT(hudChange(plain, again), 2000) << "the HUD holds still";

    render->SetFade(0.25f);
    const raster::Picture faded = NextFrame(*painter);
    render->SetFade(1.0f);
    EXPECT_LT(mean(faded), mean(plain) * 0.5) << "a quarter of the light left";

    render->motionBlurOn = 1;
    render->motionBlurAmount = 1;
    render->SetBlurAlpha(160);
    render->radialBlurAmount = 30;
    render->UpdateBlurGrid(0);
    NextFrame(*painter); // keeps its picture for the next
    const raster::Picture blurred = NextFrame(*painter);
    render->motionBlurOn = 0;
    if (const char* keep = std::getenv("PD_KEEP_DEMO_FRAME"))
        raster::WritePng(std::string(keep) + ".blur.png", blurred);
    EXPECT_GT(hudChange(plain, blurred), 10 * hudChange(plain, again) + 10000) << "the HUD smeared";
}

// The land beyond the verges is the ground's colour and detail maps, not one
// flat colour: points of it on both sides of the ring, away from the road,
// its posts and its trees, are seen in many colours.
TEST_F(DemoFrame, LandBeyondTheVergesIsTextured)
{
    const int w = picture_.width, h = picture_.height;
    std::set<uint32_t> colours;
    int seen = 0;
    for (int a = 0; a < 360; ++a)
        for (float r : {130.0f, 145.0f, 160.0f, 240.0f, 255.0f, 270.0f, 285.0f}) {
            const float phi = static_cast<float>(a) * 3.14159265f / 180;
            double x, y;
            if (!OnScreen({r * std::cos(phi), r * std::sin(phi), -0.6f}, &x, &y) || x < 4 || x >= w - 4 ||
                y < h / 2 + 4 || y >= h * 3 / 4)
                continue;
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            const Rgb c = Of(picture_.At(px, py));
            if (Paint(c))
                continue; // a car in front of it
            ++seen;
            colours.insert(picture_.At(px, py) & 0xFFFFFF);
        }
    ASSERT_GT(seen, 100) << "the land is in view";
    // Flat land (one colour under the light and the fog) shows a few.
    EXPECT_GT(colours.size(), static_cast<size_t>(seen) / 6) << "in many colours, of " << seen;
}

// The sky texture's largest step between neighbouring texels, wrapping
// round excluded (tools/gamedata's sky.tga: a 32-bit TGA).
int SkyTextureStep()
{
    for (const gamedata::File& f : gamedata::Sky()) {
        if (f.path != "data/textures/sky.tga")
            continue;
        const int w = f.bytes[12] | f.bytes[13] << 8, h = f.bytes[14] | f.bytes[15] << 8;
        auto texel = [&](int x, int y, int channel) { return f.bytes[18 + (y * w + x) * 4 + channel]; };
        int step = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (x + 1 < w)
                        step = std::max(step, std::abs(texel(x + 1, y, c) - texel(x, y, c)));
                    if (y + 1 < h)
                        step = std::max(step, std::abs(texel(x, y + 1, c) - texel(x, y, c)));
                }
        return step;
    }
    return -1;
}

// The sky dome's texture repeats where its u wraps round: no row of the sky
// between the HUD and the horizon jumps between neighbouring pixels by more
// than the texture's own step (a texel spans many pixels) and a level of
// rounding. What stands in front of the sky is passed over.
TEST_F(DemoFrame, SkyRowsHaveNoSeam)
{
    const int step = SkyTextureStep();
    ASSERT_GE(step, 0) << "the demo's sky texture";
    const int w = picture_.width, h = picture_.height;
    for (int y = h * 3 / 8; y < h / 2 - 4; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const Rgb a = Of(picture_.At(x, y)), b = Of(picture_.At(x + 1, y));
            if (!Sky(a) || !Sky(b))
                continue; // the HUD, the glass banner
            const int jump = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            ASSERT_LE(jump, step + 1) << "at " << x << "," << y;
        }
}

// The chase camera keeps the whole followed car in the picture: the
// corners of its body and its wheels all lie inside it.
TEST_F(DemoFrame, FollowedCarLiesWholeInThePicture)
{
    ASSERT_EQ(carCorners_.size(), 40u);
    for (const D3DXVECTOR3& corner : carCorners_) {
        double x, y;
        ASSERT_TRUE(OnScreen(corner, &x, &y));
        EXPECT_TRUE(x >= 0 && x < picture_.width && y >= 0 && y < picture_.height) << x << "," << y;
    }
}

// The HUD's clock (top middle: "time" at 480 of 1024, 20 down) is white
// text that runs: 30 seconds later its glyphs differ. The font's clear
// texels are clear white, so no glyph has a rim darker than the sky
// around it.
TEST_F(DemoFrame, HudClockRunsInWhite)
{
    std::string error;
    auto painter = raster::Painter::Make(picture_.width, picture_.height, &error);
    ASSERT_TRUE(painter) << error;
    for (int i = 1; i < 30 * 60; ++i)
        ASSERT_TRUE(runner_->Frame());
    const raster::Picture later = NextFrame(*painter);
    auto glyphs = [](const raster::Picture& p) {
        std::vector<bool> white;
        for (int y = 10; y < 40; ++y)
            for (int x = 250; x < 350; ++x) {
                const Rgb c = Of(p.At(x, y));
                white.push_back(std::min({c.r, c.g, c.b}) > 220);
            }
        return white;
    };
    int darkest = 255;
    for (int y = 10; y < 40; ++y)
        for (int x = 250; x < 350; ++x)
            darkest = std::min(darkest, Luminance(Of(picture_.At(x, y))));
    int sky = 255;
    for (int x = 250; x < 350; ++x)
        sky = std::min(sky, Luminance(Of(picture_.At(x, 44))));
    EXPECT_GE(darkest, sky - 6) << "no dark rim";
    const std::vector<bool> before = glyphs(picture_), after = glyphs(later);
    EXPECT_GT(std::count(before.begin(), before.end(), true), 40) << "white digits";
    EXPECT_GT(std::count(after.begin(), after.end(), true), 40) << "white digits";
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_GT(changed, 20u) << "the clock ran";
}

// A HUD panel is its texture laid over the picture by the texture's alpha:
// the empty third weapon slot (hud1024.int: 80 x 40 at 200, 20, drawn in
// pixels, its texels from hud.tga's first tile, framed on its top and left
// edges) shows the tile's colour over the sky below it.
TEST_F(DemoFrame, HudPanelShowsItsTexturesColour)
{
    const gamedata::File* atlas = nullptr;
    const std::vector<gamedata::File> files = gamedata::Interface();
    for (const gamedata::File& f : files)
        if (f.path == "data/textures/hud.tga")
            atlas = &f;
    ASSERT_TRUE(atlas);
    const int width = atlas->bytes[12] | atlas->bytes[13] << 8;
    const uint8_t* texel = &atlas->bytes[18 + (5 * width + 10) * 4]; // B, G, R, A, rows from the top
    const int alpha = texel[3];
    const Rgb tile{texel[2], texel[1], texel[0]};
    const Rgb sky = Of(picture_.At(240, 66));
    ASSERT_TRUE(Sky(sky)) << "the sky below the panel";
    auto blend = [alpha](int over, int under) { return (over * alpha + under * (255 - alpha)) / 255; };
    const Rgb want{blend(tile.r, sky.r), blend(tile.g, sky.g), blend(tile.b, sky.b)};
    for (int y = 26; y < 56; y += 5)
        for (int x = 206; x < 276; x += 7) {
            const Rgb got = Of(picture_.At(x, y));
            EXPECT_TRUE(std::abs(got.r - want.r) <= 6 && std::abs(got.g - want.g) <= 6 &&
                        std::abs(got.b - want.b) <= 6)
                << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " for " << want.r << " "
                << want.g << " " << want.b;
        }
}

// Whether a screen point lies inside the outline of a part of the followed
// car: the convex hull of where the view puts its eight corners.
bool InsideHull(std::vector<std::pair<double, double>> points, double x, double y)
{
    std::sort(points.begin(), points.end());
    auto cross = [](const std::pair<double, double>& o, const std::pair<double, double>& a,
                    const std::pair<double, double>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    for (size_t i = 0; i < hull.size(); ++i)
        if (cross(hull[i], hull[(i + 1) % hull.size()], {x, y}) < 0)
            return false;
    return true;
}

int Median(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The followed car's drop shadow (tools/gamedata's car_shadow.dds, laid over
// the car's footprint widened by 0.1) darkens the road under the car: where
// the road is seen between the wheels, under the middle of the footprint, it
// keeps what the texels' alpha leaves of the light of the road beside the car
// (the shadow effect's pixel shader gives the texel's alpha as its own).
// Not drawn, the shadow leaves the road as it is; drawn twice (the shadow pass
// drawing it again where it lies, not flattened onto the ground) it leaves
// that share of a share.
TEST_F(DemoFrame, CarShadowDarkensTheRoadUnderTheCar)
{
    ASSERT_EQ(carCorners_.size(), 40u);
    std::vector<std::vector<std::pair<double, double>>> parts(5);
    for (size_t i = 0; i < carCorners_.size(); ++i) {
        double x, y;
        ASSERT_TRUE(OnScreen(carCorners_[i], &x, &y));
        parts[i / 8].emplace_back(x, y);
    }
    // The road of the first level lies at height 0, where the car's own
    // frame puts points of it.
    auto roadPixel = [&](float x, float y, int* luminance) {
        D3DXVECTOR3 local(x, y, 0), world;
        D3DXVec3TransformCoord(&world, &local, &carWorld_);
        const float up = carWorld_._33 != 0 ? world.z / carWorld_._33 : 0;
        local.z = -up; // down the car's own up axis to the road
        D3DXVec3TransformCoord(&world, &local, &carWorld_);
        double sx, sy;
        if (std::fabs(world.z) > 0.05f || !OnScreen(world, &sx, &sy) || sx < 0 || sy < 0 ||
            sx >= picture_.width || sy >= picture_.height)
            return false;
        for (const auto& part : parts)
            if (InsideHull(part, sx, sy))
                return false; // the car in front of it
        const Rgb c = Of(picture_.At(static_cast<int>(sx), static_cast<int>(sy)));
        if (Paint(c))
            return false; // another car
        *luminance = Luminance(c);
        return true;
    };
    std::vector<int> under, beside;
    for (float y = -1.2f; y <= 1.2f; y += 0.1f)
        for (float x = -0.6f; x <= 0.6f; x += 0.1f) {
            int l;
            if (roadPixel(x, y, &l))
                under.push_back(l);
            if (roadPixel(x + 3.2f, y, &l) && l >= 30)
                beside.push_back(l);
        }
    ASSERT_GE(under.size(), 20u) << "the road is seen under the car";
    ASSERT_GE(beside.size(), 20u) << "and beside it";
    // The texture's middle texel (32 x 32 texels of 32-bit ARGB after a
    // 128-byte header).
    int alpha = -1;
    for (const gamedata::File& f : gamedata::ImageFormats())
        if (f.path == "data/textures/car_shadow.dds")
            alpha = f.bytes[128 + (16 * 32 + 16) * 4 + 3];
    ASSERT_GT(alpha, 128) << "a dark middle";
    const double want = (255.0 - alpha) / 255;
    const double kept = static_cast<double>(Median(under)) / Median(beside);
    EXPECT_GT(kept, want / 2) << Median(under) << " under the car, " << Median(beside) << " beside it";
    EXPECT_LT(kept, want * 2) << Median(under) << " under the car, " << Median(beside) << " beside it";
}

// The followed car is lit on the side turned towards the sun: of the two
// faces the chase camera sees, its top and its back, the one the sun's light
// falls on more squarely is the brighter (the paint's red, the same texel
// value on both, away from the stripe).
TEST_F(DemoFrame, CarIsLitOnTheSideTurnedTowardsTheSun)
{
    const D3DXVECTOR3 toSun = -sunDirection_;
    const D3DXVECTOR3 top(carWorld_._31, carWorld_._32, carWorld_._33),
        back(carWorld_._21, carWorld_._22, carWorld_._23);
    const float topFacing = D3DXVec3Dot(&top, &toSun), backFacing = D3DXVec3Dot(&back, &toSun);
    ASSERT_GT(std::fabs(topFacing - backFacing), 0.5f) << "one face turned towards the sun more";
    auto reds = [](std::initializer_list<D3DXVECTOR3> points) {
        std::vector<int> red;
        for (const D3DXVECTOR3& p : points) {
            uint32_t colour;
            if (CarPixel(p.x, p.y, p.z, &colour) && Paint(Of(colour)))
                red.push_back(Of(colour).r);
        }
        return red;
    };
    // The right half of each face: the car beside it may hide its left.
    const std::vector<int> topRed = reds({{0.4f, 0.6f, 0.98f},
                                          {0.6f, 0.6f, 0.98f},
                                          {0.4f, 1.0f, 0.98f},
                                          {0.6f, 1.0f, 0.98f},
                                          {0.4f, 1.4f, 0.98f},
                                          {0.6f, 1.4f, 0.98f}});
    // Its lower part: its corners at the bottom take the light its top
    // edge shares with the roof.
    const std::vector<int> backRed = reds({{0.35f, 1.98f, 0.15f},
                                           {0.5f, 1.98f, 0.15f},
                                           {0.65f, 1.98f, 0.15f},
                                           {0.35f, 1.98f, 0.25f},
                                           {0.5f, 1.98f, 0.25f},
                                           {0.65f, 1.98f, 0.25f}});
    ASSERT_GE(topRed.size(), 4u) << "the top is seen";
    ASSERT_GE(backRed.size(), 4u) << "the back is seen";
    const int brighter =
        topFacing > backFacing ? Median(topRed) - Median(backRed) : Median(backRed) - Median(topRed);
    EXPECT_GT(brighter, 30) << "top " << Median(topRed) << " (towards the sun " << topFacing << "), back "
                            << Median(backRed) << " (" << backFacing << ")";
}

// The second level: the sky above its horizon, and its road (tools/gamedata
// lays it in tiles along the oval) seen ahead of the car: every tile's
// middle that the view puts on the screen, 12 to 80 units from the car and
// not behind it, is grey, the asphalt or its white centre line, and its
// verges across the oval are turf.
TEST_F(DemoLevel2Frame, SkyAndRoadAhead)
{
    const int w = picture_.width, h = picture_.height;
    EXPECT_GT(Share(picture_, 0, h * 3 / 8, w * 3 / 4, h / 2 - 6, Sky), 0.95) << "the sky above the horizon";
    const D3DXVECTOR3 car(carWorld_._41, carWorld_._42, carWorld_._43);
    int seen = 0, grey = 0, verges = 0, turf = 0;
    for (const gamedata::LevelObject& o : gamedata::DemoLevel(2).objects) {
        if (o.name.rfind("bank", 0) != 0)
            continue;
        const D3DXVECTOR3 middle(o.position[0], o.position[1], o.position[2] + 0.02f);
        const D3DXVECTOR3 apart = middle - car;
        double x, y;
        if (D3DXVec3Length(&apart) < 12 || D3DXVec3Length(&apart) > 80 || !OnScreen(middle, &x, &y) ||
            x < 0 || x >= w || y < 0 || y >= h)
            continue;
        const Rgb c = Of(picture_.At(static_cast<int>(x), static_cast<int>(y)));
        ++seen;
        grey += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 30 && Luminance(c) >= 30;
        // Its verges, 7.5 units to either side across the oval (outward: from
        // the middle of the straights, or of the bend), are turf.
        const float bend = o.position[1] > 150 ? 150.0f : o.position[1] < -150 ? -150.0f : o.position[1];
        D3DXVECTOR3 outward(o.position[0], o.position[1] - bend, 0);
        D3DXVec3Normalize(&outward, &outward);
        for (float side : {-7.5f, 7.5f}) {
            double vx, vy;
            if (!OnScreen(middle + outward * side, &vx, &vy) || vx < 0 || vx >= w || vy < 0 || vy >= h)
                continue;
            ++verges;
            turf += Turf(Of(picture_.At(static_cast<int>(vx), static_cast<int>(vy))));
        }
    }
    ASSERT_GE(seen, 3) << "road tiles ahead";
    EXPECT_GE(grey, seen * 4 / 5) << grey << " of " << seen;
    EXPECT_GE(turf, verges * 3 / 5) << turf << " of " << verges << " verges";
}

// The second level's gates (tools/gamedata: posts and a beam, and under
// the beam a banner of white and clear chequers, the clear ones cut out by
// the alpha test): where a banner is in view against the sky, the sky shows
// through its clear chequers, and nothing of it is black (the clear texels'
// colour).
TEST_F(DemoLevel2Frame, GateBannerIsCutOutByTheAlphaTest)
{
    const int w = picture_.width, h = picture_.height;
    size_t seen = 0, sky = 0, chequer = 0, black = 0;
    for (const gamedata::LevelObject& o : gamedata::DemoLevel(2).objects) {
        if (o.name.rfind("checkpoint", 0) != 0)
            continue;
        // Stored conjugated: the turn about z is the other way round.
        const float angle = -2 * std::atan2(o.rotation[2], o.rotation[3]);
        const float edge = gamedata::kGateHalfWidth - 2 * gamedata::kGatePost;
        const float top = gamedata::kGateHeight - 2 * gamedata::kGatePost;
        for (float x = -edge + 0.4f; x <= edge - 0.4f; x += 0.2f)
            for (float z = gamedata::kGateBannerBottom + 0.3f; z <= top - 0.3f; z += 0.1f) {
                const D3DXVECTOR3 world(o.position[0] + std::cos(angle) * x,
                                        o.position[1] + std::sin(angle) * x, o.position[2] + z);
                double sx, sy;
                if (!OnScreen(world, &sx, &sy) || sx < 0 || sy < 0 || sx >= w || sy >= h)
                    continue;
                const Rgb c = Of(picture_.At(static_cast<int>(sx), static_cast<int>(sy)));
                ++seen;
                // The sky's blue, not the chequers' grey under the sky's
                // bluish light.
                const bool behind = c.b > c.r + 40;
                sky += behind;
                chequer += !behind && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 40 &&
                           Luminance(c) > 60;
                black += Luminance(c) < 20;
            }
    }
    ASSERT_GT(seen, 200u) << "a gate's banner in view";
    EXPECT_EQ(black, 0u) << "of " << seen;
    EXPECT_GT(sky, seen / 4) << "the sky through the clear chequers, of " << seen;
    EXPECT_GT(chequer, seen / 4) << "the white chequers, of " << seen;
}

} // namespace
