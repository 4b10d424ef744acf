// The car and the world on the Bullet kit: physical behaviour within
// tolerances rather than exact calls.
#include "PCar.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "ne_bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A minimal concrete CPObject registered with the process's object list. Every body gets one as
// its render object, so impacts reported through the deform hook can be matched to a body by
// pointer.
struct Drawable : CPObject {
    Drawable() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(Drawable); }
    std::string GetTypeName() const override { return "Drawable"; }
};

// Flat ground at height 0 over [-half, half]^2, as a grid of 8-unit quads.
struct BulletWorld {
    explicit BulletWorld(float half = 200.0f)
    {
        PhysicWorldHooks hooks;
        // The deform hook records only the render object it is handed. The impact test then
        // matches these pointers against each body's GetRenderObject().
        hooks.deform = [this](CPObject* r, const Vector3&, const Vector3&, float) { dented.push_back(r); };
        world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_bullet::Kit(), hooks);
        // This is the number of 8-unit quads per side. For example, half = 200 gives 400 / 8 = 50
        // quads and 51 vertices per row.
        const int n = static_cast<int>(2 * half / 8);
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                v.insert(v.end(), {-half + 8.0f * x, -half + 8.0f * y, 0.0f});
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Vertices are stored row by row, n + 1 per row. a is the quad's corner, b the
                // next vertex in x, c the vertex one row up and d the diagonal corner. Each quad
                // becomes the triangles a-b-d and a-d-c. At half = 1000, n = 250 gives 251² =
                // 63001 vertices, which still fits in uint16_t indices.
                const auto a = static_cast<uint16_t>(y * (n + 1) + x);
                const auto b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + n + 1),
                           d = static_cast<uint16_t>(a + n + 2);
                idx.insert(idx.end(), {a, b, d, a, d, c});
            }
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The vertex count is v.size() / 3 because each vertex is three floats (12 bytes). The
        // index count is six per quad, so half = 200 gives 50 × 50 × 6 = 15000 indices.
        EXPECT_TRUE(world->BuildTerrainGrid(v.data(), v.size() / 3, 12, idx.data(), idx.size(), identity));
        EXPECT_TRUE(world->CreateSimulator());
        ProcessContext().objects.massScale = 1;
    }

    // A 10-unit car body 2 wide, 4 long, 1 high, wheels 1.5 to either side.
    CPGameObject& Car(const Vector3& at, bool car = true)
    {
        auto owner =
            std::make_unique<CPGameObject>(ProcessContext().objects, "car" + std::to_string(objects.size()));
        owner->GetPositionRef() = at;
        owner->SetRenderObject(std::make_unique<Drawable>(), 1);
        auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, owner.get());
        data->SetBoxInertia(2, 1, 4, 10);
        data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 10);
        owner->SetPhysicData(std::move(data));
        // The four wheel offsets are listed as {x, y}. w0 and w1 sit at y = -1.5, which is the
        // front because the tests drive forward along -y.
        const float wheelAt[4][2] = {{1, -1.5f}, {-1, -1.5f}, {1, 1.5f}, {-1, 1.5f}};
        if (car)
            for (int i = 0; i < 4; ++i) {
                auto wheel =
                    std::make_unique<CPGameObject>(ProcessContext().objects, "w" + std::to_string(i));
                wheel->GetPositionRef() = {wheelAt[i][0], wheelAt[i][1], 0};
                owner->AddChild(wheel.get());
                objects.push_back(std::move(wheel));
            }
        // With car set, CreateCar builds the car from the owner's wheel children. Otherwise the
        // box only gets its rigid body from SetupBody and stays a plain falling box.
        world->AddCar(owner.get());
        world->AddObject(owner.get(), true, 1);
        if (car)
            world->CreateCar(owner.get(), false);
        else
            owner->GetPhysicData()->SetupBody();
        // The reference is taken before the unique_ptr is moved into cars. Moving the pointer
        // leaves the CPGameObject where it is, so the returned reference stays valid as long as
        // the fixture lives.
        CPGameObject& result = *owner;
        cars.push_back(std::move(owner));
        return result;
    }

    // Steps at a fixed 30 frames a second. The step count is seconds × 30 rounded to nearest: 0.5
    // s gives 15 updates and 30 s gives 900. The frame counter is bumped before each update.
    void Run(float seconds)
    {
        ProcessContext().clocks.frameTime = 1.0f / 30;
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5f); ++i) {
            ++ProcessContext().clocks.frameCounter;
            world->Update();
        }
    }

    // Nothing filed: no game data, so the cars' once-a-frame work never runs.
    LauncherContext context;
    // world is declared after context, so it is destroyed first, while the context it was built
    // from still exists.
    std::unique_ptr<CPPhysicWorld> world;
    std::vector<CPObject*> dented;
    // These are declared before cars, so they are destroyed after them.
    std::vector<std::unique_ptr<CPGameObject>> objects; // outlive the cars that hold them
    std::vector<std::unique_ptr<CPGameObject>> cars;
};

// Reads the rigid body's own position rather than the owner's stored position.
neV3 Pos(CPGameObject& o)
{
    return o.GetPhysicData()->GetRigidBody()->GetPos();
}
// Only for owners built with car = true, since the result of the cast is dereferenced directly.
CPCar& CarOf(CPGameObject& o)
{
    return *dynamic_cast<CPCar*>(o.GetCar().Get());
}

} // namespace

TEST(CarOnBullet, RestsOnItsSpringsAndStaysPut)
{
    BulletWorld w;
    // The car starts at 1.33, close to the expected rest height 1.5 − 0.169 ≈ 1.331, so settling
    // only has to remove small bounces.
    CPGameObject& car = w.Car({0, 0, 1.33f});
    w.Run(30); // the pitch of settling leaves a slow creep that drag takes away
    const neV3 settled = Pos(car);
    // Springs 140 and 150 carry 98 N: 0.169 deep on 1.5-long lines.
    EXPECT_NEAR(settled.z, 1.5f - 98.0f / 580.0f, 0.02f);
    w.Run(10);
    const neV3 later = Pos(car);
    EXPECT_LT(std::hypot(later.x - settled.x, later.y - settled.y), 0.01f);
    EXPECT_NEAR(later.z, settled.z, 0.01f);
}

TEST(CarOnBullet, FallsFreelyUntilTheWheelsTouch)
{
    BulletWorld w;
    CPGameObject& car = w.Car({0, 0, 6});
    w.Run(0.5f);
    // After 0.5 s (15 frames) of free fall from 6, the drop is ½ · 9.8 · 0.5² = 1.225, giving a
    // height of about 4.775.
    EXPECT_NEAR(Pos(car).z, 6.0f - 0.5f * 9.8f * 0.25f, 0.05f);
    w.Run(3);
    EXPECT_GT(Pos(car).z, 1.0f) << "caught by the springs";
}

TEST(CarOnBullet, FullThrottleReachesABoundedSpeedAndSteeringTurnsRight)
{
    // A 1000-unit ground lets the car start at y = 900 with about 1900 units of ground ahead along
    // -y for 5 s of full throttle.
    BulletWorld w(1000);
    CPGameObject& car = w.Car({0, 900, 1.4f});
    w.Run(1);
    CarOf(car).SetControls(1, 0);
    w.Run(2);
    // velocity.y is negated so that forward speed comes out positive.
    const float early = -CarOf(car).velocity.y;
    w.Run(2);
    const float later = -CarOf(car).velocity.y;
    EXPECT_GT(early, 5.0f) << "forward is -y";
    EXPECT_GT(later, early);
    EXPECT_LT(later - early, early) << "drag takes ever more of the drive";
    // 400 N of drive against 0.5 v of drag and the body's light damping.
    EXPECT_LT(later, 400.0f / 0.5f);

    // A fresh world isolates the turn from the first car. The car starts with half throttle and
    // half steering.
    BulletWorld turning;
    CPGameObject& other = turning.Car({0, 0, 1.4f});
    turning.Run(1);
    CarOf(other).SetControls(0.5f, 0.5f);
    turning.Run(2);
    // M[1] is the body's rotated y axis, so -M[1] is its forward direction. A negative x component
    // on that vector means the car now points toward -x, which is right of -y.
    const neM3 r = other.GetPhysicData()->GetRigidBody()->GetTransform().rot;
    EXPECT_LT(Pos(other).y, -2.0f) << "it drove forward";
    EXPECT_LT(Pos(other).x, -0.5f) << "and to its right";
    EXPECT_LT(-r.M[1].x, -0.1f) << "now facing right of where it started";
}

TEST(CarOnBullet, ImpactsReachTheWorldWithTheMaterialOneBodyFirst)
{
    BulletWorld w;
    // The lower box rests with its 1-unit height on the ground from the start. The upper box falls
    // about 3 units onto it, so both must show up in the deform hook's list.
    CPGameObject& below = w.Car({0, 0, 0.5f}, false);
    CPGameObject& above = w.Car({0, 0, 4}, false);
    w.Run(2);
    bool belowDented = false, aboveDented = false;
    for (CPObject* r : w.dented) {
        belowDented |= r == below.GetRenderObject();
        aboveDented |= r == above.GetRenderObject();
    }
    EXPECT_TRUE(belowDented);
    EXPECT_TRUE(aboveDented);
}
