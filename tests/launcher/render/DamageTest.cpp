/*
 * Builds small scenes through TestScene, gives objects meshes at chosen points, and checks how a
 * render object's SplitParts gathers vertices into damage parts and how Deform then dents them.
 * SplitParts must run before Deform, because Deform works only on the parts and groups that
 * SplitParts recorded. Each Deform call draws from the launcher's random source, so the tests seed
 * it with LauncherSrand and replay the same draws to predict the turned normals.
 */
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PRandom.h"
#include "PRenderObject.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A mesh object whose vertices sit at the given points, normals up.
CPRenderObject* MeshAt(TestScene& scene, CPGameObject* o, const std::vector<D3DXVECTOR3>& points)
{
    // Starts from an empty mesh, then copies the finished vertex list into the source list so both
    // hold the same points before SplitParts.
    CPRenderObject* ro = TestScene::GiveMesh(o, 0, {});
    for (const D3DXVECTOR3& p : points) {
        MeshVertex v;
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nz = 1.0f;
        // A marker colour: vertices that SplitParts takes into the body turn white, while excluded
        // ones keep this value, as the wheel check below shows.
        v.diffuse = 0x11223344u;
        ro->GetVertexList().push_back(v);
    }
    ro->GetSourceVertexList() = ro->GetVertexList();
    (void)scene;
    return ro;
}

// Counts every vertex reference held across all groups of all damage parts, including those taken
// from child meshes.
size_t ReferenceCount(CPRenderObject& ro)
{
    size_t n = 0;
    for (const auto& part : ro.GetDamageParts())
        for (const auto& group : part.groups)
            n += group.size();
    return n;
}

TEST(Damage, TheWheelsAndTheirDummiesStayOutOfTheBody)
{
    TestScene scene;
    CPGameObject* car = scene.Add("car");
    CPRenderObject* body = MeshAt(scene, car, {{0, 0, 0}, {5, 0, 0}});
    for (const char* name : {"w0", "w0d", "w4", "W1"})
        MeshAt(scene, scene.Add(name, car), {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    body->SplitParts();
    EXPECT_TRUE(body->IsDeformable());
    // The body's two, then "w4" and "W1" (names compare exactly).
    EXPECT_EQ(ReferenceCount(*body), 2u + 3u + 3u);
    EXPECT_EQ(body->GetVertexList()[0].diffuse, 0xFFFFFFFFu);
    auto* wheel = TestScene::MeshOf(dynamic_cast<CPGameObject*>(car->FindChild("w0").Get()));
    EXPECT_EQ(wheel->GetVertexList()[0].diffuse, 0x11223344u);
}

TEST(Damage, VerticesWeldBelowATenthAndGroupIntoPartsBelowThreeTenths)
{
    struct Case {
        float gap;
        size_t groups;
        size_t parts;
    };
    // Each case sets the gap between two points. At 0.09 they weld into one group; at 0.11 and
    // 0.29 they stay two groups in one part; at 0.31 they split into two parts.
    for (const Case c : {Case{0.09f, 1, 1}, Case{0.11f, 2, 1}, Case{0.29f, 2, 1}, Case{0.31f, 2, 2}}) {
        SCOPED_TRACE(c.gap);
        TestScene scene;
        CPRenderObject* ro = MeshAt(scene, scene.Add("car"), {{1, 1, 1}, {1 + c.gap, 1, 1}});
        ro->SplitParts();
        size_t groups = 0;
        for (const auto& part : ro->GetDamageParts())
            groups += part.groups.size();
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(ro->GetDamageParts().size(), c.parts);
    }
}

TEST(Damage, PartBoxesSpanTheirGroupsOrAreSmallCubesAtTheirCorner)
{
    TestScene scene;
    // A single point; two points under 0.4 apart; three spanning more.
    CPRenderObject* ro =
        MeshAt(scene, scene.Add("car"),
               {{0, 0, 0}, {10, 0, 0}, {10.2f, 0.1f, 0}, {20, 0, 0}, {20.29f, 0, 0}, {19.75f, 0.1f, 0}});
    ro->SplitParts();
    const auto& parts = ro->GetDamageParts();
    ASSERT_EQ(parts.size(), 3u);
    struct Want {
        D3DXVECTOR3 centre, half;
    };
    // The point at 10 and the point at (10.2, 0.1) are 0.22 apart and share a part, yet get a 0.3
    // cube at (10, 0, 0). The last three span x 19.75 to 20.29, giving centre 20.02 and half width
    // 0.27, and y 0 to 0.1, giving centre 0.05 and half height 0.05.
    const Want want[3] = {{{0, 0, 0}, {0.3f, 0.3f, 0.3f}},
                          {{10, 0, 0}, {0.3f, 0.3f, 0.3f}},
                          {{20.02f, 0.05f, 0}, {0.27f, 0.05f, 0}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(parts[i].box.GetCentre().x, want[i].centre.x, 1e-5);
        EXPECT_NEAR(parts[i].box.GetCentre().y, want[i].centre.y, 1e-5);
        EXPECT_NEAR(parts[i].box.GetHalfExtents().x, want[i].half.x, 1e-5);
        EXPECT_NEAR(parts[i].box.GetHalfExtents().y, want[i].half.y, 1e-5);
        EXPECT_FLOAT_EQ(parts[i].damage, 0.0f);
    }
}

TEST(Damage, AnImpactDentsThePartsItReachesUntilTheyAreWrecked)
{
    LauncherSrand(ProcessContext().random, 7);
    TestScene scene;
    CPGameObject* car = scene.Add("car");
    car->SetPosition({100, 0, 0}); // the boxes follow the car
    car->UpdateTransform();
    CPRenderObject* ro = MeshAt(scene, car, {{0, 0, 0}, {0.05f, 0, 0}, {5, 0, 0}});
    // A tilted normal: a turn about any of the three axes moves it.
    ro->GetVertexList()[1].ny = 0.6f;
    ro->GetVertexList()[1].nz = 0.8f;
    ro->SplitParts();
    ASSERT_EQ(ro->GetDamageParts().size(), 2u);
    const D3DXVECTOR3 from{100, -1.5f, 0}, along{0, 1, 0}; // reaches the first part's box at 1.2
    const std::vector<MeshVertex> before = ro->GetVertexList();

    // An amount of 0.01 leaves the part undamaged and white, while 0.02 below is recorded.
    ro->Deform(ProcessContext().random, from, along, 0.01f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[0].damage, 0.0f);
    EXPECT_EQ(ro->GetVertexList()[0].diffuse, 0xFFFFFFFFu);

    // The same seed is set again at 408, so the loop there replays exactly the draws this Deform
    // used.
    LauncherSrand(ProcessContext().random, 11);
    ro->Deform(ProcessContext().random, from, along, 0.02f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[0].damage, 0.02f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[1].damage, 0.0f);
    // Each vertex in turn draws its roll, pitch and yaw, each within 0.05.
    LauncherSrand(ProcessContext().random, 11);
    for (int i : {0, 1}) {
        float angles[3];
        for (float& a : angles)
            a = 0.05f - static_cast<float>(LauncherRand(ProcessContext().random)) / 32767.0f * 0.1f;
        const auto [roll, pitch, yaw] = angles;
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
        const MeshVertex& b = before[static_cast<size_t>(i)];
        const D3DXVECTOR3 normal{b.nx, b.ny, b.nz};
        D3DXVECTOR3 expected;
        D3DXVec3TransformNormal(&expected, &normal, &turn);
        D3DXVec3Normalize(&expected, &expected);

        const MeshVertex& v = ro->GetVertexList()[static_cast<size_t>(i)];
        EXPECT_EQ(v.diffuse, 0x96FFFFFFu);
        EXPECT_FLOAT_EQ(v.x, b.x); // positions stay
        EXPECT_NEAR(v.nx, expected.x, 1e-6f) << i;
        EXPECT_NEAR(v.ny, expected.y, 1e-6f) << i;
        EXPECT_NEAR(v.nz, expected.z, 1e-6f) << i;
        EXPECT_GT(D3DXVec3Dot(&expected, &normal), 0.99f); // turned a little
        EXPECT_LT(D3DXVec3Dot(&expected, &normal), 1.0f);
    }
    // The vertex at x = 5 belongs to the second part, which the segment never reaches, so it stays
    // white.
    EXPECT_EQ(ro->GetVertexList()[2].diffuse, 0xFFFFFFFFu);

    // Damage is not clamped; a wrecked part takes no more.
    ro->Deform(ProcessContext().random, from, along, 1.5f);
    // The previous 0.02 plus this 1.5 gives 1.52. The next 0.5 is dropped and the normal is left
    // as it was.
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[0].damage, 1.52f);
    const MeshVertex wrecked = ro->GetVertexList()[0];
    ro->Deform(ProcessContext().random, from, along, 0.5f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[0].damage, 1.52f);
    EXPECT_EQ(ro->GetVertexList()[0].nx, wrecked.nx);

    // A segment that stops short of the box misses it.
    ro->Deform(ProcessContext().random, {105, -2.5f, 0}, along, 0.5f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[1].damage, 0.0f);

    // The boxes move with the car.
    car->SetPosition({200, 0, 0});
    car->UpdateTransform();
    ro->UpdateWorldVertices();
    // After the car moves to x = 200, the old position x = 105 misses, while 205 hits and records
    // the full 0.5.
    ro->Deform(ProcessContext().random, {105, -1.5f, 0}, along, 0.5f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[1].damage, 0.0f);
    ro->Deform(ProcessContext().random, {205, -1.5f, 0}, along, 0.5f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[1].damage, 0.5f);
}

TEST(Damage, ReferencesSurviveTheMeshesGrowingAndShrinking)
{
    TestScene scene;
    CPGameObject* car = scene.Add("car");
    CPRenderObject* ro = MeshAt(scene, car, {{0, 0, 0}});
    CPRenderObject* door = MeshAt(scene, scene.Add("door", car), {{0, 0.05f, 0}});
    ro->SplitParts();
    // The door's vertex list moves to new storage, then loses its vertex.
    door->GetVertexList().reserve(1000);
    // The parts still reach the door's vertex after its list has been reallocated, so the door's
    // colour changes.
    ro->Deform(ProcessContext().random, {0, -1, 0}, {0, 1, 0}, 0.5f);
    EXPECT_EQ(door->GetVertexList()[0].diffuse, 0x96FFFFFFu);
    door->GetVertexList().clear();
    // Clears the earlier damage so that this call must record exactly 0.5, even though the door's
    // vertex is gone.
    ro->GetDamageParts()[0].damage = 0.0f;
    ro->Deform(ProcessContext().random, {0, -1, 0}, {0, 1, 0}, 0.5f);
    EXPECT_FLOAT_EQ(ro->GetDamageParts()[0].damage, 0.5f);
}

} // namespace
