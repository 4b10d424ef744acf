// Putting a car back onto the track, its drop shadow and its drawing with
// the fade that covers a reset of the followed car.
#include "PCamera.h"
#include "PChaseCamera.h"
#include "PLauncherContext.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"
#include "PlayerScene.h"
#include "test_math.h"

#include <cmath>

using namespace player_test;

namespace {

D3DXQUATERNION AboutY(float angle)
{
    return {0, std::sin(angle / 2), 0, std::cos(angle / 2)};
}

class ResetTest : public PlayerScene {
  protected:
    void SetUp() override
    {
        PlayerScene::SetUp();
        path = StraightTrack();
        camera = std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera);
        level->SetCamera(camera.get());
    }
    void TearDown() override
    {
        level.reset();
        camera.reset();
        PlayerScene::TearDown();
    }

    // The completed node whose centre lies nearest in the ground plane.
    const CPLine* Nearest(const Vector3& p) const
    {
        const CPLine* best = nullptr;
        float bestSq = 1e30f;
        for (const auto& node : path->GetNodes()) {
            if (!node->next)
                continue;
            const float dx = node->centre.x - p.x, dy = node->centre.y - p.y;
            if (dx * dx + dy * dy < bestSq) {
                bestSq = dx * dx + dy * dy;
                best = node.get();
            }
        }
        return best;
    }

    static Vector3 Forward(CPPlayer* car)
    {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &car->GetRotationRef());
        const D3DXVECTOR3 ahead(0, -1, 0);
        D3DXVECTOR3 f;
        D3DXVec3TransformNormal(&f, &ahead, &m);
        return f;
    }

    CPSpline* path = nullptr;
    std::unique_ptr<CPCamera> camera;
};

} // namespace

TEST_F(ResetTest, WhatPutsACarBackOnTheTrack)
{
    struct Case {
        const char* what;
        float tilt;
        Vector3 velocity;
        int32_t ground;
        bool force;
        bool reset;
    } cases[] = {
        {"upright", 0, {}, 1, false, false},
        {"tilted 70 degrees", 1.2217305f, {}, 1, false, false},
        {"tilted 71 degrees", 1.2391838f, {}, 1, false, true},
        {"on its side", kPi / 2, {}, 1, false, false},
        {"on its roof", kPi, {}, 1, false, true},
        {"falling at -6 moving 4", 0, {4, 0, -6}, 1, false, true},
        {"falling at -5", 0, {0, 0, -5}, 1, false, false},
        {"sliding down at -6 moving 5", 0, {5, 0, -6}, 1, false, false},
        {"off the ground", 0, {}, 0, false, true},
        {"forced", 0, {}, 1, true, true},
    };
    for (const Case& c : cases) {
        CPPlayer* car = Car({50, 2, 0.5f});
        car->SetRotation(AboutY(c.tilt));
        car->UpdateTransform();
        car->GetCar()->velocity = {c.velocity.x, c.velocity.y, c.velocity.z, 0};
        car->GetPhysicData()->GetGroundList().count = c.ground;
        car->ResetOnTrack(c.force);
        EXPECT_EQ(car->resetCooldown > 0, c.reset) << c.what;
        EXPECT_EQ(car->GetPositionRef() != Vector3(50, 2, 0.5f), c.reset) << c.what;
    }
}

TEST_F(ResetTest, TheCooldownTheLockAndAMissingPathHoldTheReset)
{
    CPPlayer* car = Car({50, 2, 0.5f});
    car->ResetOnTrack(true);
    EXPECT_FLOAT_EQ(car->resetCooldown, 1.0f);
    const Vector3 placed = car->GetPositionRef();
    car->SetPosition({60, 3, 0});
    car->ResetOnTrack(true);
    EXPECT_EQ(car->GetPositionRef(), Vector3(60, 3, 0));
    // The update counts the cooldown down by its dt, not stopping at 0.
    car->Update(0.6f);
    car->Update(0.6f);
    EXPECT_NEAR(car->resetCooldown, -0.2f, 1e-5f);
    car->locked = true;
    car->ResetOnTrack(true);
    EXPECT_EQ(car->GetPositionRef(), Vector3(60, 3, 0));
    car->locked = false;
    level->SetPath(nullptr);
    car->ResetOnTrack(true);
    EXPECT_EQ(car->GetPositionRef(), Vector3(60, 3, 0));
    EXPECT_NE(placed, Vector3(60, 3, 0));
}

// A free spot: the start of the nearest node, 2 up, facing the way the race
// runs (along the next-node links, against the node's heading; the other way
// round when reversed), the chase camera with it; the body stops.
TEST_F(ResetTest, AFreeSpotIsTheNodesStartFacingAlongTheTrack)
{
    for (bool reversed : {false, true}) {
        level->SetReversed(reversed);
        CPPlayer* car = Car({50, 2, 0.5f});
        level->SetFollowedCar(car);
        const CPLine* node = Nearest({50, 2, 0});
        ASSERT_NE(node, nullptr);
        ne_fake::Made().back()->log.clear();
        car->ResetOnTrack(true);
        EXPECT_EQ(car->GetPositionRef(), node->A + Vector3(0, 0, 2)) << reversed;
        const Vector3 f = Forward(car);
        EXPECT_NEAR(f.x, reversed ? -1.0f : 1.0f, 1e-5f);
        EXPECT_NEAR(f.y, 0.0f, 1e-5f);
        EXPECT_NEAR(node->heading, kPi, 1e-5f);
        EXPECT_NEAR(std::cos(camera->heading), f.x, 1e-5f);
        EXPECT_NEAR(std::sin(camera->heading), f.y, 1e-5f);
        const std::vector<std::string>& log = ne_fake::Made().back()->log;
        for (const char* call :
             {"SetForce 0,0,0", "SetTorque 0,0,0", "SetAngularMomentum 0,0,0", "SetVelocity 0,0,0"})
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [call](const std::string& e) {
                return e.find(call) != std::string::npos;
            })) << call;
        // The body follows the car.
        EXPECT_FLOAT_EQ(Body(car)->GetPos().x, node->A.x);
        EXPECT_TRUE(car->fadeOut);
    }
}

// The reset turns the car, and the chase camera with it, along the path the
// way the race runs, whichever way the path points.
TEST_F(ResetTest, AResetCarFacesTheWayTheRaceRuns)
{
    for (float angle : {0.0f, 0.7f, kPi / 2, 2.5f, kPi, -kPi / 2, -0.3f}) {
        const Vector3 along(std::cos(angle), std::sin(angle), 0);
        const Vector3 start(10, -20, 0);
        StraightPath(start, start + along * 222.0f);
        for (bool reversed : {false, true}) {
            level->SetReversed(reversed);
            CPPlayer* car = Car(start + along * 60.0f + Vector3(-along.y, along.x, 0) * 1.5f);
            level->SetFollowedCar(car);
            car->ResetOnTrack(true);
            ASSERT_GT(car->resetCooldown, 0.0f) << angle;
            const Vector3 f = Forward(car);
            const float sign = reversed ? -1.0f : 1.0f;
            EXPECT_NEAR(f.x, sign * along.x, 1e-4f) << angle << " " << reversed;
            EXPECT_NEAR(f.y, sign * along.y, 1e-4f) << angle << " " << reversed;
            EXPECT_NEAR(std::cos(camera->heading), f.x, 1e-4f) << angle << " " << reversed;
            EXPECT_NEAR(std::sin(camera->heading), f.y, 1e-4f) << angle << " " << reversed;
        }
    }
}

// Other cars near a spot (within 5) or overlapping the car moved there block
// it; with all three blocked the car lands on the centre of the first free
// node further along, and with none free near it waits: never onto a car.
TEST_F(ResetTest, OtherCarsBlockSpots)
{
    const CPLine* node = Nearest({50, 2, 0});
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->next, nullptr);
    ASSERT_NE(node->next->next, nullptr);
    const Vector3 from(50, 2, 0.5f);
    const Vector3 m = node->centre, a = node->A, up(0, 0, 2);
    ASSERT_NE(node->prev, nullptr);
    ASSERT_NE(node->prev->prev, nullptr);
    struct Case {
        Vector3 other;
        Vector3 half;
        Vector3 lands; // the car's position afterwards
        Vector3 car;
        bool reversed = false;
        bool followed = false; // the other car is the followed one, not an opponent
    } cases[] = {
        {{0, 200, 0}, {1, 2, 0.5f}, node->A + up, from},
        {node->A + Vector3(-4, 0, 0), {1, 1, 1}, node->centre + up, from},
        {node->centre, {8, 8, 3}, node->next->next->centre + up, from},
        // Further along a reversed race is back along the path.
        {node->centre, {8, 8, 3}, node->prev->prev->centre + up, from, true},
        // The followed car blocks like any other.
        {node->centre, {8, 8, 3}, node->next->next->centre + up, from, false, true},
        {node->A + Vector3(-4, 0, 0), {1, 1, 1}, node->centre + up, from, false, true},
        {node->centre, {1000, 1000, 3}, from, from},
        // The first trial's box stands on the line beside the car (2 to its
        // left): a car just right of the line blocks it, one mirrored to the
        // left would not.
        {{m.x, -2.4f, 3}, {0.5f, 0.5f, 0.5f}, node->B + up, {m.x, 2, 0.5f}},
        // The car is moved onto the line in a reversed race too.
        {{m.x, -2.4f, 3}, {0.5f, 0.5f, 0.5f}, node->B + up, {m.x, 2, 0.5f}, true},
        // A spot is blocked by a car within 5 of it, not by one 5.1 away.
        {a + Vector3(0, -5.4f, 0), {0.5f, 0.5f, 0.5f}, node->centre + up, {m.x, 0, 0.5f}},
        {a + Vector3(0, -5.6f, 0), {0.5f, 0.5f, 0.5f}, node->A + up, {m.x, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        level->SetReversed(c.reversed);
        level->SetOpponents({});
        level->SetFollowedCar(nullptr);
        CPPlayer* other = Car(c.other);
        other->SetBoundingBox(CPBoundingBox({}, c.half));
        other->SetPosition(c.other);
        other->UpdateTransform();
        if (c.followed)
            level->SetFollowedCar(other);
        else
            level->AddOpponent(other);
        CPPlayer* car = Car(c.car);
        level->AddOpponent(car); // itself is never in the way
        car->ResetOnTrack(true);
        const std::string what = std::to_string(c.other.x) + " " + std::to_string(c.other.y) +
                                 (c.reversed ? " reversed" : "") + (c.followed ? " followed" : "");
        EXPECT_EQ(car->GetPositionRef(), c.lands) << what;
        // A reset that waits leaves no trace: it is tried again next update.
        EXPECT_EQ(car->resetCooldown, c.lands == c.car ? 0.0f : 1.0f) << what;
    }
}

TEST_F(ResetTest, TheShadowIsMadeFromItsDescription)
{
    CPGameObject* made = Object("shadow");
    auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), made);
    CPRenderObject* drawable = mesh.get();
    mesh->SetStatic(true);
    made->SetRenderObject(std::move(mesh), kRenderMesh);
    made->SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, made));
    made->SetVisible(false);
    made->SetPassMark(false);
    std::vector<std::string> asked;
    PlayerServices services; // taken out by the fixture's end
    services.loadDescription = [&](const std::string& name, int32_t group) {
        asked.push_back(name + " " + std::to_string(group));
        return CPObjectRef(made);
    };
    Context().playerServices = &services;
    CPPlayer* car = Car();
    car->GetCar()->shadowTexture = "car_shadow.dds";
    car->dead = car->deathReported = true;
    car->CreateShadow();
    EXPECT_EQ(asked, std::vector<std::string>{"shadow.rdf 120"});
    EXPECT_EQ(car->shadow.Get(), made);
    EXPECT_FALSE(car->dead);
    EXPECT_FALSE(car->deathReported);
    EXPECT_EQ(made->GetPhysicData(), nullptr);
    EXPECT_TRUE(made->IsVisible());
    EXPECT_TRUE(made->GetPassMark());
    EXPECT_FALSE(drawable->IsStatic());
    ASSERT_TRUE(drawable->GetMaterial().IsValid());
    EXPECT_EQ(drawable->GetMaterial().Get(),
              Context().materials->GetMaterial(120, "shadow.fx", {"car_shadow.dds"}).Get());
}

// The car is queued when the main view sees it, its shadow only within 100
// units of the eye.
TEST_F(ResetTest, DrawingQueuesWhatTheViewSees)
{
    CPPerspectiveCamera& view = *camera->GetMainView().GetAs<CPPerspectiveCamera>();
    view.eye = {0, 0, 1};
    view.target = {1, 0, 1};
    view.fieldOfView = 1.2217305f; // the chase camera sets its own on the first update
    view.viewDirty = view.projectionDirty = 1;
    view.Update();
    PRenderQueue& queue = *Context().render->RenderQueue();
    struct Case {
        Vector3 at;
        bool car, shadow;
    } cases[] = {
        {{50, 0, 1}, true, true},    {{99, 0, 1}, true, true},   {{101, 0, 1}, true, false},
        {{-50, 0, 1}, false, false}, {{-5, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        queue.BeginFrame();
        CPPlayer* car = Car(c.at);
        car->SetRenderObject(std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), car),
                             kRenderMesh);
        CPGameObject* shadow = Object("shadow", c.at);
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), shadow);
        std::vector<MeshVertex>& laid = mesh->GetVertexList();
        laid.emplace_back(); // last frame's: a queued shadow is laid on the ground anew
        shadow->SetRenderObject(std::move(mesh), kRenderMesh);
        car->shadow = shadow;
        car->Draw(&queue, camera.get());
        EXPECT_EQ(laid.empty(), c.shadow) << c.at.x; // no ground here: nothing to lay it on
        std::vector<PRenderable*> queued;
        for (const CPIVBlock* block : queue.SortedFrameBlocks())
            queued.insert(queued.end(), block->GetObjects().begin(), block->GetObjects().end());
        std::vector<PRenderable*> expected;
        if (c.car)
            expected.push_back(dynamic_cast<PRenderable*>(car->GetRenderObject()));
        if (c.shadow)
            expected.push_back(dynamic_cast<PRenderable*>(shadow->GetRenderObject()));
        EXPECT_EQ(queued, expected) << c.at.x;
    }
}

// After a reset of the followed car the screen fades out over 0.1 s and back
// in over 0.4 s; other cars' resets leave the screen alone.
TEST_F(ResetTest, TheFollowedCarsResetFadesTheScreen)
{
    CPPlayer* other = Car({30, 5, 0.5f});
    other->ResetOnTrack(true);
    CPPlayer* car = Car({50, 2, 0.5f});
    level->SetFollowedCar(car);
    car->ResetOnTrack(true);
    PRender& render = *Context().render;
    render.fade = -1;
    ProcessContext().clocks.frameTime = 1.0f / 32;
    other->Draw(nullptr, camera.get());
    EXPECT_FLOAT_EQ(render.fade, -1.0f);

    std::vector<float> fades;
    for (int i = 0; i < 20 && (car->fadeIn || car->fadeOut); ++i) {
        car->Draw(nullptr, camera.get());
        fades.push_back(render.fade / render.maxFade);
    }
    std::vector<float> expected;
    for (int i = 1; i <= 3; ++i)
        expected.push_back(10 * (0.1f - i / 32.0f));
    expected.push_back(0); // 4/32 passes 0.1
    for (int i = 1; i <= 12; ++i)
        expected.push_back(2.5f * i / 32.0f);
    expected.push_back(1); // 13/32 passes 0.4
    ASSERT_EQ(fades.size(), expected.size());
    for (size_t i = 0; i < fades.size(); ++i)
        EXPECT_NEAR(fades[i], expected[i], 1.0f / 255) << i;
    EXPECT_FALSE(car->fadeIn);
    EXPECT_FALSE(car->fadeOut);
}
