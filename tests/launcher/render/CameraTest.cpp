#include "PCamera.h"
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The box test as written first: every corner against every plane.
bool AllCornersTest(const D3DXPLANE (&planes)[6], const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    for (const D3DXPLANE& p : planes) {
        bool any = false;
        for (int i = 0; i < 8; ++i) {
            const float x = (i & 1) ? max.x : min.x;
            const float y = (i & 2) ? max.y : min.y;
            const float z = (i & 4) ? max.z : min.z;
            if (p.a * x + p.b * y + p.c * z + p.d > 0.0f)
                any = true;
        }
        if (!any)
            return false;
    }
    return true;
}

bool AllFinite(const CPPerspectiveCamera& c)
{
    for (const D3DXPLANE& p : c.planes)
        if (!std::isfinite(p.a) || !std::isfinite(p.b) || !std::isfinite(p.c) || !std::isfinite(p.d))
            return false;
    for (const float f : c.projection.m[0])
        if (!std::isfinite(f))
            return false;
    return true;
}

class CameraTest : public ::testing::Test {
  protected:
    ProcessState state_; // the settings fresh before the test and after it

    // Looks along +x from the origin, z up.
    static void Aim(CPPerspectiveCamera& c, D3DXVECTOR3 eye, D3DXVECTOR3 target)
    {
        c.GetEyeRef() = eye;
        c.GetTargetRef() = target;
        c.viewDirty = 1;
        c.projectionDirty = 1;
        c.Update();
    }
};

TEST_F(CameraTest, StartsWithAUsableLensAndNoFlags)
{
    CPPerspectiveCamera c{ProcessContext()};
    EXPECT_EQ(c.GetTypeName(), "CPPerspectiveCamera");
    EXPECT_EQ(c.fieldOfView, 1.2217305f);
    EXPECT_EQ(c.nearPlane, 1.0f);
    EXPECT_EQ(c.farPlane, 1000.0f);
    EXPECT_EQ(c.eye, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(c.target, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(c.up, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(c.viewDirty, 0);
    EXPECT_EQ(c.projectionDirty, 0);

    // Update without a flag touches nothing.
    unsigned char before[sizeof(CPPerspectiveCamera)];
    std::memcpy(before, static_cast<void*>(&c), sizeof c);
    c.Update();
    EXPECT_EQ(std::memcmp(before, static_cast<void*>(&c), sizeof c), 0);

    // Raising only the flags (as the scripts' default camera does) gives a
    // finite projection and planes.
    c.viewDirty = c.projectionDirty = 1;
    c.Update();
    EXPECT_TRUE(AllFinite(c));
    EXPECT_EQ(c.viewDirty, 0);
    EXPECT_EQ(c.projectionDirty, 0);
}

TEST_F(CameraTest, FieldOfViewChangeRebuildsProjectionAndPlanesNotView)
{
    CPPerspectiveCamera c{ProcessContext()};
    Aim(c, {0, 0, 2}, {10, 3, 2});
    const D3DXMATRIX view = c.view, projection = c.projection, vp = c.viewProjection;
    D3DXPLANE planes[6];
    std::memcpy(planes, c.planes, sizeof planes);

    c.fieldOfView = 0.5f;
    c.projectionDirty = 1;
    c.Update();
    EXPECT_TRUE(c.view == view);
    EXPECT_FALSE(c.projection == projection);
    EXPECT_FALSE(c.viewProjection == vp);
    EXPECT_NE(std::memcmp(planes, c.planes, sizeof planes), 0);
    EXPECT_NEAR(c.inverseView._41, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(c.inverseView._43, 2.0f); // the eye
}

TEST_F(CameraTest, PointBetweenEyeAndTargetIsInsideEveryPlane)
{
    CPPerspectiveCamera c{ProcessContext()};
    Aim(c, {5, -3, 1}, {-20, 40, 6});
    const D3DXVECTOR3 mid = (c.eye + c.target) * 0.5f;
    for (const D3DXPLANE& p : c.planes)
        EXPECT_GT(D3DXPlaneDotCoord(&p, &mid), 0.0f);
}

TEST_F(CameraTest, ZeroScreenHeightKeepsThePreviousProjection)
{
    CPPerspectiveCamera c{ProcessContext()};
    Aim(c, {0, 0, 0}, {1, 0, 0});
    const D3DXMATRIX projection = c.projection;
    ProcessContext().settings.ScreenHeight = 0;
    c.fieldOfView = 0.3f;
    c.projectionDirty = 1;
    c.Update();
    EXPECT_TRUE(c.projection == projection);
    EXPECT_EQ(c.projectionDirty, 1); // rebuilt once the height is known
    EXPECT_TRUE(AllFinite(c));
}

// A field of view that is no usable angle (what a chase camera holds until
// its scripts set one) keeps the lens the camera had: finite planes, and what
// lies ahead stays visible.
TEST_F(CameraTest, UnusableFieldOfViewKeepsTheLens)
{
    const float unusable[] = {0.0f, -0.5f, 3.14159265f, 4.0f, std::nanf(""), INFINITY};
    CPPerspectiveCamera set{ProcessContext()};
    set.fieldOfView = 0.8f;
    Aim(set, {0, 0, 0}, {1, 0, 0});
    const D3DXMATRIX lens = set.projection;
    CPPerspectiveCamera standard{ProcessContext()}; // the default lens
    Aim(standard, {0, 0, 0}, {1, 0, 0});
    for (const float fov : unusable) {
        SCOPED_TRACE(fov);
        set.fieldOfView = fov;
        set.projectionDirty = 1;
        set.Update();
        EXPECT_TRUE(set.projection == lens);
        EXPECT_TRUE(AllFinite(set));
        EXPECT_TRUE(set.IsBoxVisible({9, -1, -1}, {11, 1, 1}));

        // Never given a usable angle: the default lens.
        CPPerspectiveCamera fresh{ProcessContext()};
        fresh.fieldOfView = fov;
        Aim(fresh, {0, 0, 0}, {1, 0, 0});
        EXPECT_TRUE(fresh.projection == standard.projection);
        EXPECT_TRUE(fresh.IsBoxVisible({9, -1, -1}, {11, 1, 1}));
    }
    // A usable angle afterwards is taken.
    set.fieldOfView = 0.5f;
    set.projectionDirty = 1;
    set.Update();
    EXPECT_FALSE(set.projection == lens);
}

// The lens follows the screen's shape: the field of view is vertical, the
// horizontal one wider by the width over the height.
TEST_F(CameraTest, TheLensTakesTheScreensWidthOverItsHeight)
{
    const struct {
        int32_t width, height;
    } screens[] = {{640, 480}, {1280, 720}, {600, 800}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
        ProcessContext().settings.ScreenWidth = screen.width;
        ProcessContext().settings.ScreenHeight = screen.height;
        CPPerspectiveCamera c{ProcessContext()};
        c.fieldOfView = 1.0f;
        Aim(c, {0, 0, 0}, {1, 0, 0});
        const float aspect = static_cast<float>(screen.width) / static_cast<float>(screen.height);
        EXPECT_NEAR(c.projection._22 / c.projection._11, aspect, 1e-5f);
        // A point at the edge of the horizontal view, just inside and just
        // outside, 100 ahead.
        const float side = 100.0f * std::tan(0.5f) * aspect;
        EXPECT_TRUE(c.IsBoxVisible({100, side * 0.98f, 0}, {100.1f, side * 0.98f, 0.1f}));
        EXPECT_FALSE(c.IsBoxVisible({100, side * 1.02f, 0}, {100.1f, side * 1.02f, 0.1f}));
    }
}

TEST_F(CameraTest, BoxesAgainstTheFrustum)
{
    CPPerspectiveCamera c{ProcessContext()};
    Aim(c, {0, 0, 0}, {1, 0, 0});
    struct Case {
        const char* what;
        D3DXVECTOR3 min, max;
        bool visible;
    } cases[] = {
        {"inside", {10, -1, -1}, {20, 1, 1}, true},
        {"straddles the near plane", {0.5f, -0.1f, -0.1f}, {2, 0.1f, 0.1f}, true},
        {"straddles a side plane", {10, 5, -1}, {11, 50, 1}, true},
        {"encloses the frustum", {-2000, -2000, -2000}, {2000, 2000, 2000}, true},
        {"behind the near plane", {-5, -0.1f, -0.1f}, {0.5f, 0.1f, 0.1f}, false},
        {"behind the eye", {-50, -1, -1}, {-10, 1, 1}, false},
        {"past the far plane", {1001, -1, -1}, {1100, 1, 1}, false},
        {"beside the frustum", {10, 100, -1}, {11, 110, 1}, false},
        // min above max: the eight corners are those of the box between them
        {"inside, min above max", {20, 1, 1}, {10, -1, -1}, true},
        {"inside, min above max on one axis", {10, 1, -1}, {20, -1, 1}, true},
        {"the empty box", {1e6f, 1e6f, 1e6f}, {-1e6f, -1e6f, -1e6f}, true},
        {"behind the eye, min above max", {-10, 1, 1}, {-50, -1, -1}, false},
        {"beside the frustum, min above max", {11, 110, 1}, {10, 100, -1}, false},
        // A NaN coordinate leaves the corners on the box's other value.
        {"inside, NaN min x", {std::nanf(""), -1, -1}, {20, 1, 1}, true},
        {"inside, NaN max y", {10, -1, -1}, {20, std::nanf(""), 1}, true},
        {"behind the eye, NaN min z", {-50, -1, std::nanf("")}, {-10, 1, 1}, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.IsBoxVisible(k.min, k.max), k.visible) << k.what;
        EXPECT_EQ(AllCornersTest(c.planes, k.min, k.max), k.visible) << k.what;
    }
}

TEST_F(CameraTest, CornersExactlyOnAPlaneCountAsOutside)
{
    // The half-space x > 0 with five planes that hold everything.
    CPPerspectiveCamera c{ProcessContext()};
    for (D3DXPLANE& p : c.planes)
        p = D3DXPLANE(0, 0, 0, 1);
    c.planes[CPPerspectiveCamera::NearPlane] = D3DXPLANE(1, 0, 0, 0);
    EXPECT_FALSE(c.IsBoxVisible({0, -1, -1}, {0, 1, 1}));  // all corners on the plane
    EXPECT_FALSE(c.IsBoxVisible({-1, -1, -1}, {0, 1, 1})); // touching from outside
    EXPECT_TRUE(c.IsBoxVisible({0, -1, -1}, {1e-6f, 1, 1}));
}

// The one-corner test gives the same answer as the eight-corner one, for
// cameras of every direction and for boxes whose corners lie on planes.
TEST_F(CameraTest, OneCornerPerPlaneAgreesWithAllCorners)
{
    std::mt19937 rng(20);
    // Some sizes are negative: boxes whose min lies above their max.
    std::uniform_real_distribution<float> pos(-300.0f, 300.0f), size(-30.0f, 80.0f);
    std::uniform_int_distribution<int> grid(-2, 2);
    int visible = 0, hidden = 0, emptyVisible = 0, emptyHidden = 0;
    for (int cam = 0; cam < 20; ++cam) {
        CPPerspectiveCamera c{ProcessContext()};
        c.fieldOfView = 0.4f + 0.1f * static_cast<float>(cam % 10);
        c.farPlane = 200.0f + 50.0f * static_cast<float>(cam);
        Aim(c, {pos(rng), pos(rng), pos(rng) * 0.1f}, {pos(rng), pos(rng), pos(rng) * 0.1f});
        for (int i = 0; i < 1000; ++i) {
            const D3DXVECTOR3 min{pos(rng), pos(rng), pos(rng)};
            const D3DXVECTOR3 max = min + D3DXVECTOR3{size(rng), size(rng), size(rng)};
            const bool expected = AllCornersTest(c.planes, min, max);
            ASSERT_EQ(c.IsBoxVisible(min, max), expected) << cam << " " << i;
            (expected ? visible : hidden)++;
            if (min.x > max.x || min.y > max.y || min.z > max.z)
                (expected ? emptyVisible : emptyHidden)++;
        }
    }
    EXPECT_GT(visible, 100);
    EXPECT_GT(hidden, 100);
    EXPECT_GT(emptyVisible, 50);
    EXPECT_GT(emptyHidden, 50);

    // Integer planes and boxes on a small grid: many corners exactly on a plane.
    CPPerspectiveCamera c{ProcessContext()};
    for (int round = 0; round < 5000; ++round) {
        for (D3DXPLANE& p : c.planes)
            p = D3DXPLANE(static_cast<float>(grid(rng)), static_cast<float>(grid(rng)),
                          static_cast<float>(grid(rng)), static_cast<float>(grid(rng)));
        D3DXVECTOR3 a{static_cast<float>(grid(rng)), static_cast<float>(grid(rng)),
                      static_cast<float>(grid(rng))};
        D3DXVECTOR3 b{static_cast<float>(grid(rng)), static_cast<float>(grid(rng)),
                      static_cast<float>(grid(rng))};
        D3DXVECTOR3 min{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
        D3DXVECTOR3 max{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
        if (round % 2)
            std::swap(min, max); // min above max on every axis where they differ
        ASSERT_EQ(c.IsBoxVisible(min, max), AllCornersTest(c.planes, min, max)) << round;
    }
}

} // namespace
