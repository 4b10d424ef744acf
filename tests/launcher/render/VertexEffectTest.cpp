/*
 * Tests per-vertex effects that are built by name from string parameters and advanced one frame at
 * a time. Step sets the process frame time to dt, then runs Apply on one vertex, by default Unit
 * with diffuse 0xFF102030 and uv (1,1). The fixture zeroes the frame time before and after each
 * test because it is shared process state. The cases cover parameter validation, alpha fade, sine
 * flicker, atlas cells, texture scrolling that wraps into [0,1], an environment lookup, and
 * starting values drawn from the seeded process generator.
 */
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PRandom.h"
#include "PStageModifier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class VertexEffects : public ::testing::Test {
  protected:
    void SetUp() override { ProcessContext().clocks.frameTime = 0.0f; }
    void TearDown() override { ProcessContext().clocks.frameTime = 0.0f; }

    // One vertex through the effect after a frame of dt seconds.
    MeshVertex Step(CPStageModifier& effect, float dt, MeshVertex v = Unit())
    {
        // Both the process clock and the Apply argument carry dt.
        ProcessContext().clocks.frameTime = dt;
        MeshVertex out;
        effect.Apply(&out, &v, 1, dt);
        return out;
    }
    static MeshVertex Unit()
    {
        MeshVertex v;
        // A non-white source colour makes rewrites visible: fade and flicker output white RGB,
        // while the environment map keeps this value.
        v.diffuse = 0xFF102030u;
        v.u0 = 1.0f;
        v.v0 = 1.0f;
        return v;
    }
};

TEST_F(VertexEffects, ParametersMustBeNumbersAndExactInCount)
{
    // Names match without regard to case, and each effect takes a fixed count: fade 1, environment
    // 1, movingtex 2, anim 3, flick 3. Values must parse as floats in range, and anim needs
    // positive cells whose total size is limited.
    struct Case {
        const char* name;
        std::vector<std::string> params;
        bool made;
    } cases[] = {
        {"anim", {"4", "2", "10"}, true},
        {"ANIM", {"4", "2", "10"}, true},
        {"flick", {"2", "0", "255"}, true},
        {"movingtex", {"0.5", "0"}, true},
        {"fade", {"255"}, true},
        {"fade", {""}, true}, // an empty parameter passes as a number
        {"environment", {"2"}, true},
        {"flick", {"2", "a", "3"}, false},
        {"fade", {}, false},
        {"fade", {"1", "2"}, false},
        {"sparkle", {"1"}, false},
        {"anim", {"0", "2", "10"}, false},
        {"anim", {"4", "-1", "10"}, false},
        {"anim", {"100000", "100000", "1"}, false}, // larger than any atlas
        {"movingtex", {"1e3", "0"}, false},
        {"fade", {"1" + std::string(38, '0')}, true},  // 1e38 fits a float
        {"fade", {"1" + std::string(39, '0')}, false}, // 1e39 does not
        {"movingtex", {"0", "-1" + std::string(60, '0')}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null result means the parameters were accepted.
        EXPECT_EQ(CreateVertexEffect(c.name, c.params, ProcessContext().random) != nullptr, c.made);
    }
}

TEST_F(VertexEffects, FadeFallsToZeroAndResets)
{
    auto fade = CreateVertexEffect("fade", {"255"}, ProcessContext().random);
    // 255 per second: 0.5 s takes alpha from 255 to 127.5, which gives 0x7F; a further 0.5 s gives
    // 0.
    EXPECT_EQ(Step(*fade, 0.5f).diffuse, 0x7FFFFFFFu);
    EXPECT_EQ(Step(*fade, 0.5f).diffuse, 0x00FFFFFFu);
    EXPECT_EQ(Step(*fade, 1.0f).diffuse, 0x00FFFFFFu) << "stays at 0";
    // Reset restores full alpha.
    fade->Reset();
    EXPECT_EQ(Step(*fade, 0.0f).diffuse, 0xFFFFFFFFu);
}

TEST_F(VertexEffects, FlickerSwingsAroundItsMiddle)
{
    CPFlicker flick(1.0f, 0, 255, ProcessContext().random);
    // Amplitude is (255 - 0) / 2; middle is stored as an integer, 127.
    EXPECT_FLOAT_EQ(flick.amplitude, 127.5f);
    EXPECT_EQ(flick.middle, 127);
    flick.phase = 1.5707964f; // sin 1: 254.5 truncated
    EXPECT_EQ(Step(flick, 0.0f).diffuse, 0xFEFFFFFFu);
    flick.phase = -1.5707964f; // sin -1: -0.5 truncated to 0
    EXPECT_EQ(Step(flick, 0.0f).diffuse, 0x00FFFFFFu);

    MeshVertex half = Unit();
    half.diffuse = 0x80000000u;
    flick.phase = 1.5707964f;
    // A source alpha of 0x80 (128) times 254/255 gives 127.5, truncated to 127.
    EXPECT_EQ(Step(flick, 0.0f, half).diffuse >> 24, 127u) << "the source alpha scaled by 254/255";

    // The frequency scales the phase, which itself runs in seconds; the phase
    // starts at a random draw.
    LauncherSrand(ProcessContext().random, 3);
    const auto r = static_cast<float>(LauncherRand(ProcessContext().random));
    LauncherSrand(ProcessContext().random, 3);
    CPFlicker fast(2.0f, 0, 255, ProcessContext().random);
    EXPECT_EQ(fast.phase, r);
    fast.phase = 0.0f;
    // Frequency 2 times pi/4 s gives pi/2, so alpha is 127 + 127.5 truncated to 254.
    EXPECT_EQ(Step(fast, 0.78539819f).diffuse, 0xFEFFFFFFu); // sin(pi/4 x 2) = 1: 254.5 truncated
}

TEST_F(VertexEffects, AtlasSqueezesCoordinatesIntoTheCurrentCell)
{
    // 4 columns by 2 rows at 10 frames per second: cells are 0.25 by 0.5.
    CPAtlasAnimation anim(4, 2, 10.0f);
    EXPECT_FLOAT_EQ(anim.cellWidth, 0.25f);
    EXPECT_FLOAT_EQ(anim.cellHeight, 0.5f);
    // 8.5 frames truncate to 8, which wraps to 0, so uv (1,1) maps to the far corner of cell 0.
    MeshVertex out = Step(anim, 0.85f); // 8 frames: back to 0
    EXPECT_EQ(anim.frame, 0);
    EXPECT_FLOAT_EQ(out.u0, 0.25f);
    EXPECT_FLOAT_EQ(out.v0, 0.5f);
    // Elapsed time accumulates, so the cell is column 3 of row 1: u 0.75 + 0.25, v 0.5 + 0.5.
    out = Step(anim, 0.65f); // 1.5 s: frame 15 mod 8 = 7, column 3 of row 1
    EXPECT_EQ(anim.frame, 7);
    EXPECT_FLOAT_EQ(out.u0, 1.0f);
    EXPECT_FLOAT_EQ(out.v0, 1.0f);

    // A negative rate wraps frame -1 to the last cell, 7.
    CPAtlasAnimation backwards(4, 2, -10.0f);
    Step(backwards, 0.15f); // frame -1
    EXPECT_EQ(backwards.frame, 7);
}

TEST_F(VertexEffects, CloneOfAnAtlasOutlivesItsSource)
{
    auto source = CreateVertexEffect("anim", {"4", "2", "10"}, ProcessContext().random);
    Step(*source, 0.5f);
    // The clone carries the 0.5 s of elapsed time and needs nothing from its source.
    auto clone = source->Clone();
    source.reset();
    const MeshVertex out = Step(*clone, 0.1f); // frame 6: column 2 of row 1
    EXPECT_FLOAT_EQ(out.u0, 0.75f);
    EXPECT_FLOAT_EQ(out.v0, 1.0f);
}

TEST_F(VertexEffects, MovingTextureScrollsAndWrapsInOneStep)
{
    CPTextureScroll scroll(0.5f, 0.0f, ProcessContext().random);
    // Zeroed because the constructor starts the offsets at a random draw.
    scroll.offsetU = scroll.offsetV = 0.0f;
    // 0.5 per second for 0.5 s adds 0.25 to u 1.
    EXPECT_FLOAT_EQ(Step(scroll, 0.5f).u0, 1.25f);
    EXPECT_FLOAT_EQ(Step(scroll, 1.7f).u0, 1.0f + 0.1f); // 1.1 wraps to 0.1

    struct Case {
        float start, expected;
    } wraps[] = {{2.5f, 0.5f}, {2.0f, 1.0f}, {-0.25f, 0.75f}, {-1.0f, 0.0f}, {5e7f, 1.0f}, {-3e9f, 0.0f}};
    for (const Case& c : wraps) {
        SCOPED_TRACE(c.start);
        scroll.offsetU = c.start;
        // Update(0) applies the wrap without moving the offset.
        scroll.Update(0.0f);
        EXPECT_FLOAT_EQ(scroll.offsetU, c.expected);
    }

    // One draw starts both offsets: thousands of units out.
    LauncherSrand(ProcessContext().random, 1);
    const auto r = static_cast<float>(LauncherRand(ProcessContext().random));
    LauncherSrand(ProcessContext().random, 1);
    // One draw, scaled by each rate, gives both starting offsets.
    CPTextureScroll fresh(1000.0f, -1000.0f, ProcessContext().random);
    EXPECT_EQ(fresh.offsetU, r * 1000.0f);
    EXPECT_EQ(fresh.offsetV, r * -1000.0f);
    fresh.Update(0.0f);
    EXPECT_GE(fresh.offsetU, 0.0f);
    EXPECT_LE(fresh.offsetU, 1.0f);
    EXPECT_GE(fresh.offsetV, 0.0f);
    EXPECT_LE(fresh.offsetV, 1.0f);
}

TEST_F(VertexEffects, EnvironmentLooksUpByPositionAndNormal)
{
    CPEnvironmentMap env(2.0f);
    MeshVertex v = Unit();
    v.x = 2.0f;
    v.y = 4.0f;
    v.nx = 1.0f;
    // Only the second uv set is computed from position and normal; u0 and diffuse pass through.
    const MeshVertex out = Step(env, 0.0f, v);
    EXPECT_FLOAT_EQ(out.u1, 1.5f);
    EXPECT_FLOAT_EQ(out.v1, 2.0f);
    EXPECT_FLOAT_EQ(out.u0, 1.0f);
    EXPECT_EQ(out.diffuse, 0xFF102030u);
}

} // namespace
