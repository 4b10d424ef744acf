#include "PFootprint.h"
#include "PGameObject.h"
#include "PPhysicData.h"
#include "PRenderObject.h"
#include "PTerrainTables.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Footprint, AFrameGrowsToCoverAPoint)
{
    struct Case {
        const char* what;
        D3DXVECTOR2 o, e1, e2, t;
        D3DXVECTOR2 wantO, wantE1, wantE2;
    };
    const Case cases[] = {
        // The footprint of a 4 x 2 box at the origin.
        {"strip", {-2.1f, -1.1f}, {4.2f, 0}, {0, 0.2f}, {-2.1f, 0.9f}, {-2.1f, -1.1f}, {4.2f, 0}, {0, 2.2f}},
        // The frame covers t, t + E1 and t + E2.
        {"inside", {0, 0}, {2, 0}, {0, 2}, {1, 1}, {0, 0}, {3, 0}, {0, 3}},
        {"behind", {0, 0}, {1, 0}, {0, 1}, {-1, -2}, {-1, -2}, {2, 0}, {0, 3}},
        {"no first edge", {1, 1}, {0, 0}, {0, 1}, {3, 4}, {1, 1}, {2, 3}, {0, 1}},
        {"no second edge", {1, 1}, {1, 0}, {0, 0}, {3, 4}, {1, 1}, {1, 0}, {2, 3}},
        {"parallel, before", {0, 0}, {1, 0}, {-2, 0}, {0, 1}, {-2, 0}, {3, 0}, {0, 1}},
        {"parallel, past", {0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 0}, {2, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXVECTOR2 o = c.o, e1 = c.e1, e2 = c.e2;
        GrowFootprintFrame(o, e1, e2, c.t);
        EXPECT_NEAR(o.x, c.wantO.x, 1e-5);
        EXPECT_NEAR(o.y, c.wantO.y, 1e-5);
        EXPECT_NEAR(e1.x, c.wantE1.x, 1e-5);
        EXPECT_NEAR(e1.y, c.wantE1.y, 1e-5);
        EXPECT_NEAR(e2.x, c.wantE2.x, 1e-5);
        EXPECT_NEAR(e2.y, c.wantE2.y, 1e-5);
    }
}

class FootprintTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        shadow_ = scene_.Add("shadow");
        mesh_ = TestScene::GiveMesh(shadow_, 3, {});
        shadow_->SetBoundingBox(CPBoundingBox({0, 0, 0}, {2, 1, 0.5f}));
        shadow_->UpdateTransform();
        // The footprint's corners (-2.1, -1.1) and (2.1, 1.1), and a point
        // outside it; heights differ per vertex.
        vertices_ = {
            {-2.1f, -1.1f, 1, 0}, {2.1f, 1.1f, 2, 0}, {2.1f, -1.1f, 3, 0}, {0, 0, 4, 0}, {10, 0, 5, 0}};
        triangles_.resize(5);
        auto set = [&](int t, int a, int b, int c) {
            triangles_[t].indices[0] = a, triangles_[t].indices[1] = b, triangles_[t].indices[2] = c;
        };
        set(0, 0, 2, 1);
        set(1, 1, 0, 2); // triangle 0 in another order
        set(2, 3, 1, 4);
        set(3, 0, 1, 99); // names a vertex the terrain lacks
        set(4, 0, -1, 2);
        physics_ = std::make_unique<CPPhysicData>(ProcessContext().objects, nullptr);
        D3DXMatrixIdentity(&identity_);
    }
    // The ground's tables over the fixture's vertices and triangles.
    TerrainTables Terrain() const
    {
        return {vertices_.data(), static_cast<int32_t>(vertices_.size()), triangles_.data(),
                static_cast<int32_t>(triangles_.size())};
    }

    void Ground(std::vector<int32_t> list)
    {
        PhysicGroundList& g = physics_->GetGroundList();
        g.count = static_cast<int32_t>(list.size());
        std::copy(list.begin(), list.end(), g.indices);
    }

    TestScene scene_;
    CPGameObject* shadow_ = nullptr;
    CPRenderObject* mesh_ = nullptr;
    std::vector<neV3> vertices_;
    std::vector<neTriangle> triangles_;
    std::unique_ptr<CPPhysicData> physics_;
    D3DXMATRIX identity_;
};

TEST_F(FootprintTest, TheGroundUnderTheCarIsMappedOverTheFootprintOnce)
{
    Ground({0, 1, 0, 2, 3, 4, 5, -7});
    ProjectFootprint(shadow_, &identity_, physics_.get(), Terrain());

    const auto& v = mesh_->GetVertexList();
    ASSERT_EQ(v.size(), 6u); // triangles 0 and 2; the rest repeat 0 or name nothing
    EXPECT_EQ(mesh_->GetIndexList(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh_->GetSourceVertexList().size(), 6u);
    struct Want {
        float z, u, v;
    };
    // Corner O maps to (0, 0), O + E1 + E2 to (1, 1).
    const Want want[6] = {{1.03f, 0, 0},       {3.03f, 1, 0}, {2.03f, 1, 1},
                          {4.03f, 0.5f, 0.5f}, {2.03f, 1, 1}, {5.03f, 12.1f / 4.2f, 0.5f}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].z, want[i].z, 1e-5);
        EXPECT_NEAR(v[i].u0, want[i].u, 1e-5);
        EXPECT_NEAR(v[i].v0, want[i].v, 1e-5);
        EXPECT_FLOAT_EQ(v[i].nz, 1.0f);
        EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].specular, 0u);
    }

    // The list is read up to its capacity, whatever count it claims.
    physics_->GetGroundList().count = 5000;
    ProjectFootprint(shadow_, &identity_, physics_.get(), Terrain());
    EXPECT_EQ(mesh_->GetVertexList().size(), 6u);
    Ground({});
    ProjectFootprint(shadow_, &identity_, physics_.get(), Terrain());
    EXPECT_TRUE(mesh_->GetVertexList().empty());
}

// Only a triangle with all three corners of one taken before repeats it:
// each of these shares two corners with the one before, one in each place.
TEST_F(FootprintTest, TrianglesSharingTwoCornersAreEachMapped)
{
    triangles_.resize(5);
    const int corners[5][3] = {{0, 1, 2}, {1, 0, 3}, {0, 2, 3}, {3, 2, 1}, {2, 1, 0}};
    for (int t = 0; t < 5; ++t)
        for (int k = 0; k < 3; ++k)
            triangles_[t].indices[k] = corners[t][k];
    Ground({0, 1, 2, 3, 4});
    ProjectFootprint(shadow_, &identity_, physics_.get(), Terrain());
    EXPECT_EQ(mesh_->GetVertexList().size(), 12u); // the last repeats the first
}

TEST_F(FootprintTest, ACarOnItsSideKeepsTheLastShadow)
{
    Ground({0});
    ProjectFootprint(shadow_, &identity_, physics_.get(), Terrain());
    ASSERT_EQ(mesh_->GetVertexList().size(), 3u);
    D3DXMATRIX side;
    D3DXMatrixScaling(&side, 0, 0, 1); // the box seen from above has no area
    Ground({0, 2});
    ProjectFootprint(shadow_, &side, physics_.get(), Terrain());
    EXPECT_EQ(mesh_->GetVertexList().size(), 3u);
}

} // namespace
