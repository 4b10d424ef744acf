// Cars of a generated level on the Bullet kit put back on the track: one
// driven off the road, one on its roof, one falling; and the fade that
// covers the followed car's reset.
#include "PCamera.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PLauncherContext.h"
#include "PSpline.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::WorldHarness;

namespace {

class PlayerOnBullet : public ::testing::Test {
  protected:
    void SetUp() override
    {
        level = world.InitLevel("level1");
        ASSERT_TRUE(world.loaded);
        ASSERT_TRUE(world.Context().kernel->AddTask(&world.World()));
        cars.push_back(level->GetPlayerCar().Get());
        for (const CPRef<CPPlayer>& car : level->GetOpponents())
            cars.push_back(car.Get());
        for (int i = 0; i < 60; ++i)
            Frame();
    }

    void TearDown() override
    {
        // The physics task leaves the kernel before the world goes.
        world.Context().kernel->KillAllTasks();
        world.Context().kernel->RunFrame();
    }

    // One frame: the physics, the cars placed where their bodies went (as the
    // race step does) and each car's update.
    void Frame()
    {
        world.RunFrame();
        for (CPPlayer* car : cars) {
            neRigidBody* body = car->GetPhysicData()->GetRigidBody();
            const neV3 p = body->GetPos();
            const neQ q = body->GetRotation();
            car->SetPosition({p.x, p.y, p.z});
            car->SetRotation({q.x, q.y, q.z, q.w});
            car->UpdateTransform();
            car->Update(ProcessContext().clocks.frameTime);
        }
    }

    // Runs frames until the car has been reset; false when it never was.
    bool UntilReset(CPPlayer* car)
    {
        for (int i = 0; i < 30; ++i) {
            Frame();
            if (car->resetCooldown > 0.5f)
                return true;
        }
        return false;
    }

    // The car stands over the track, facing the way the race runs: from the
    // nearest node's start to its end (the next node's way), the other way
    // round when reversed.
    void ExpectOnTrack(CPPlayer* car, const char* what)
    {
        const Vector3& p = car->GetPositionRef();
        float side = 20.0f;
        CPLine* node = level->GetPath()->GetFirstNode();
        level->GetPath()->FindNodeAngle(p, side, 0, node);
        const float heading =
            std::atan2(node->B.y - node->A.y, node->B.x - node->A.x) + (level->IsReversed() ? 3.1415927f : 0);
        EXPECT_LT(std::fabs(side), 0.5f) << what;
        EXPECT_NEAR(p.z, node->A.z + 2.0f, 2.1f) << what;
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &car->GetRotationRef());
        const D3DXVECTOR3 ahead(0, -1, 0);
        D3DXVECTOR3 f;
        D3DXVec3TransformNormal(&f, &ahead, &m);
        EXPECT_GT(f.x * std::cos(heading) + f.y * std::sin(heading), 0.99f) << what;
        EXPECT_GT(f.z, -0.1f) << what; // upright
    }

    WorldHarness world{WorldHarness::Kit::Bullet};
    CPLevel* level = nullptr;
    std::vector<CPPlayer*> cars;
};

} // namespace

TEST_F(PlayerOnBullet, ACarDrivenOffTheRoadIsPutBack)
{
    // At rest on the road nothing is reset.
    for (int i = 0; i < 30; ++i) {
        Frame();
        for (CPPlayer* c : cars)
            ASSERT_LE(c->resetCooldown, 0.0f) << "frame " << i;
    }
    CPPlayer* car = cars.at(1);
    neRigidBody* body = car->GetPhysicData()->GetRigidBody();
    body->SetPos({700, 700, 1, 0});
    ASSERT_TRUE(UntilReset(car));
    ExpectOnTrack(car, "off the road");
}

TEST_F(PlayerOnBullet, ACarOnItsRoofIsPutBack)
{
    CPPlayer* car = cars.at(2);
    neRigidBody* body = car->GetPhysicData()->GetRigidBody();
    body->SetRotation({0, 1, 0, 0}); // half a turn about y
    ASSERT_TRUE(UntilReset(car));
    ExpectOnTrack(car, "on its roof");
}

TEST_F(PlayerOnBullet, AFallingCarIsPutBackAndTheFollowedCarsFadeRuns)
{
    CPPlayer* car = level->GetFollowedCar();
    ASSERT_NE(car, nullptr);
    neRigidBody* body = car->GetPhysicData()->GetRigidBody();
    neV3 p = body->GetPos();
    p.z += 60;
    body->SetPos(p);
    body->SetVelocity({1, 0, -30, 0});
    ASSERT_TRUE(UntilReset(car));
    ExpectOnTrack(car, "falling");
    EXPECT_TRUE(car->fadeOut);

    PRender& render = *world.Context().render;
    float lowest = 1.0f;
    for (int i = 0; i < 30 && (car->fadeOut || car->fadeIn); ++i) {
        car->Draw(world.Context().render->RenderQueue(), level->GetCamera().Get());
        lowest = std::min(lowest, render.fade / render.maxFade);
        world.RunFrame();
    }
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    EXPECT_FLOAT_EQ(render.fade / render.maxFade, 1.0f);
    EXPECT_FALSE(car->fadeIn || car->fadeOut);
}

// Without a stand-in the shadow comes from the generated "shadow.rdf", with
// the car's shadow texture.
TEST(PlayerShadow, ComesFromTheShadowDescription)
{
    WorldHarness world;
    world.services.loadDescription = {};
    auto car = std::make_unique<CPPlayer>(world.Context());
    car->SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, car.get()));
    world.World().CreateCar(car.get(), false);
    car->GetCar()->shadowTexture = "car_shadow.dds";
    car->CreateShadow();
    auto* shadow = car->shadow.GetAs<CPGameObject>();
    ASSERT_NE(shadow, nullptr);
    auto* mesh = dynamic_cast<CPRenderObject*>(shadow->GetRenderObject());
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->GetVertexList().empty());
    EXPECT_FALSE(mesh->IsStatic());
    EXPECT_EQ(mesh->GetMaterial().Get(),
              world.Context().materials->GetMaterial(120, "shadow.fx", {"car_shadow.dds"}).Get());
    EXPECT_EQ(shadow->GetPhysicData(), nullptr);
    // The car keeps its shadow; the renderer holds the shadow material the
    // loader asked for, and the world's end takes it down before the
    // managers that made it.
    car.reset();
}
