/*
 * Exercises the render object that turns a game object's mesh into vertex and index output. The
 * MeshObject helper builds a one-triangle mesh owned by a game object at the origin, and its Write
 * method copies that mesh into freshly sized buffers. The tests cover index rebasing, chained
 * vertex effects, static objects, world-vertex caching, matrix transforms, copying, shared static
 * buffers and per-context geometry versions. The RenderObjects fixture zeroes the shared frame
 * clock before and after each test, because the atlas animation reads it.
 */
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Normal x and diffuse are fixed values, so a test can check that they come through the write
// unchanged.
MeshVertex Vertex(float x, float y, float z, float u = 0, float v = 0)
{
    MeshVertex m;
    m.x = x;
    m.y = y;
    m.z = z;
    m.nx = 1.0f;
    m.diffuse = 0x80112233u;
    m.u0 = u;
    m.v0 = v;
    return m;
}

// A game object holding a three-vertex mesh, placed at the origin, drawn with
// the renderer when one is given.
struct MeshObject {
    explicit MeshObject(PRender* render = nullptr)
    {
        // The owner takes the render object below, and ro keeps a raw pointer to it that is valid
        // only while owner lives.
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &owner, render);
        ro = mesh.get();
        ro->GetVertexList() = {Vertex(1, 0, 0, 0, 0), Vertex(0, 1, 0, 1, 0), Vertex(0, 0, 1, 1, 1)};
        // The atlas test later checks that this source copy is left untouched by the effects.
        ro->GetSourceVertexList() = ro->GetVertexList(); // as the loader sizes it
        ro->GetIndexList() = {0, 1, 2};
        owner.SetRenderObject(std::move(mesh), kRenderMesh);
        owner.SetPosition({0, 0, 0});
        // The owner sits at the origin here, so the first world vertices equal the model vertices.
        owner.UpdateTransform();
    }
    std::vector<MeshVertex> Write(uint16_t base = 0)
    {
        // Both buffers are sized from the object's own counts, and the indices are prefilled with
        // 0xEEEE so that any slot left unwritten shows up.
        std::vector<MeshVertex> out(static_cast<size_t>(ro->GetVertexCount()));
        indices.assign(static_cast<size_t>(ro->GetIndexCount()), 0xEEEE);
        ro->WriteGeometry(out.data(), indices.data(), base, 1);
        return out;
    }
    CPGameObject owner{ProcessContext().objects, "mesh"};
    CPRenderObject* ro = nullptr;
    std::vector<uint16_t> indices;
};

class RenderObjects : public ::testing::Test {
  protected:
    void SetUp() override { ProcessContext().clocks.frameTime = 0.0f; }
    void TearDown() override { ProcessContext().clocks.frameTime = 0.0f; }
};

TEST_F(RenderObjects, VertexIsFortyEightBytesAndWritesIndicesFromTheBase)
{
    // Later tests read vertex buffer bytes back as MeshVertex arrays, which depends on this size.
    static_assert(sizeof(MeshVertex) == 48);
    MeshObject m;
    const auto out = m.Write(100);
    EXPECT_EQ(m.indices, (std::vector<uint16_t>{100, 101, 102}));
    EXPECT_FLOAT_EQ(out[1].y, 1.0f);
    EXPECT_EQ(out[1].diffuse, 0x80112233u);

    // With base 2, index 0xFFFF becomes 0x10001, which is stored as 1 in 16 bits, and index 1
    // becomes 3.
    m.ro->GetIndexList() = {0xFFFF, 1};
    m.Write(2);
    EXPECT_EQ(m.indices, (std::vector<uint16_t>{1, 3})); // 16-bit wrap
}

TEST_F(RenderObjects, EffectsWriteTheirOutputInOrderAndLeaveTheWorldVertices)
{
    MeshObject m;
    auto scroll = std::make_unique<CPTextureScroll>(0.0f, 0.0f, ProcessContext().random);
    scroll->offsetU = 0.25f;
    scroll->offsetV = 0.0f;
    m.ro->AddVertexEffect(std::move(scroll));
    // The effects run in the order they were added: the scroll adds 0.25 to u, then the 2×1 atlas
    // at frame time 0 halves u, so vertex 1's u of 1 becomes 1.25 and then 0.625.
    m.ro->AddVertexEffect(std::make_unique<CPAtlasAnimation>(2, 1, 0.0f));

    const auto out = m.Write();
    // The atlas squeezes what the scroll produced into half the width.
    EXPECT_FLOAT_EQ(out[0].u0, 0.5f * (0.0f + 0.25f));
    EXPECT_FLOAT_EQ(out[1].u0, 0.5f * (1.0f + 0.25f));
    // With a single atlas row, v is scaled by 1, so vertex 2 keeps its v of 1.
    EXPECT_FLOAT_EQ(out[2].v0, 1.0f);
    EXPECT_FLOAT_EQ(m.ro->GetSourceVertexList()[1].u0, 1.0f) << "the effects work on the output only";
}

TEST_F(RenderObjects, StaticObjectReportsItsCountsButWritesNothing)
{
    MeshObject m;
    m.ro->SetStatic(true);
    EXPECT_TRUE(m.ro->IsStatic());
    EXPECT_EQ(m.ro->GetVertexCount(), 3);
    EXPECT_EQ(m.ro->GetIndexCount(), 3);
    // The sentinels 42 and 7 show that a static object's write changes neither buffer, even though
    // it still reports three vertices and three indices.
    MeshVertex out[3];
    out[0].x = 42.0f;
    uint16_t idx[3] = {7, 7, 7};
    m.ro->WriteGeometry(out, idx, 0, 1);
    EXPECT_EQ(out[0].x, 42.0f);
    EXPECT_EQ(idx[0], 7);

    uint16_t first = 0, last = 0;
    // CopyIndices still copies the raw list 0, 1, 2 and sets last to 2.
    m.ro->CopyIndices(idx, nullptr, &first, &last);
    EXPECT_EQ(idx[2], 2);
    EXPECT_EQ(last, 2);
}

TEST_F(RenderObjects, WorldVerticesFollowTheOwnerOnlyAfterItMoved)
{
    MeshObject m;
    m.owner.SetPosition({10, 0, 0});
    m.owner.UpdateTransform();
    // Vertex 0's model x of 1 plus the owner's x of 10 gives 11.
    EXPECT_FLOAT_EQ(m.Write()[0].x, 11.0f);

    // Without a move the cached world vertices are written as they are.
    m.ro->GetVertexList()[0].x = 5.0f;
    // The edit to the vertex list is not seen here, because the world vertices are rebuilt only
    // after the owner moves.
    EXPECT_FLOAT_EQ(m.Write()[0].x, 11.0f);

    m.owner.SetPosition({20, 0, 0});
    m.owner.UpdateTransform();
    // After this move the edited x of 5 plus 20 gives 25.
    EXPECT_FLOAT_EQ(m.Write()[0].x, 25.0f);
}

TEST_F(RenderObjects, TransformVerticesMovesPositionsAndTurnsNormals)
{
    MeshObject m;
    D3DXMATRIX r;
    // A rotation of about π/2 about z turns (1,0,0) into (0,1,0), and the x translation set in _41
    // then gives (3,1,0).
    D3DXMatrixRotationZ(&r, 1.5707964f);
    r._41 = 3.0f;
    m.ro->TransformVertices(r);
    const MeshVertex& v = m.ro->GetVertexList()[0];
    EXPECT_NEAR(v.x, 3.0f, 1e-5f);
    EXPECT_NEAR(v.y, 1.0f, 1e-5f);
    EXPECT_NEAR(v.nx, 0.0f, 1e-5f) << "normals take no translation";
    EXPECT_NEAR(v.ny, 1.0f, 1e-5f);
}

TEST_F(RenderObjects, CopyClonesEffectsThatOutliveTheSource)
{
    CPGameObject owner(ProcessContext().objects, "copy");
    CPRenderObject copy(ProcessContext(), ProcessContext(), &owner);
    {
        MeshObject m;
        // Four columns, two rows and a rate of 10: at frame time 0.5 the frame is 5, so the column
        // is 5 % 4 = 1 and the row is 5 / 4 = 1. Each cell is 0.25 wide and 0.5 high.
        m.ro->AddVertexEffect(std::make_unique<CPAtlasAnimation>(4, 2, 10.0f));
        m.ro->SetMaterial(CPObjectRef(&owner));
        // The copy takes the source's owner, its material and a separate clone of each effect.
        copy.CopyFrom(CPObjectRef(m.ro));
        EXPECT_EQ(copy.GetOwner(), &m.owner);
        EXPECT_EQ(copy.GetMaterial().Get(), &owner);
        ASSERT_EQ(copy.GetVertexEffects().size(), 1u);
        EXPECT_NE(copy.GetVertexEffects()[0].get(), m.ro->GetVertexEffects()[0].get());
        // The copy is moved to the local owner so that it can still be drawn after m and its owner
        // are destroyed.
        copy.SetOwner(&owner);
    }
    owner.SetPosition({0, 0, 0});
    owner.UpdateTransform();
    ProcessContext().clocks.frameTime = 0.5f; // frame 5 of 8: column 1, row 1
    std::array<MeshVertex, 3> out{};
    std::array<uint16_t, 3> idx{};
    copy.WriteGeometry(out.data(), idx.data(), 0, 1);
    // Vertex 2's u of 1 maps to 0.25 + 0.25 × 1, and its v of 1 maps to 0.5 + 0.5 × 1.
    EXPECT_FLOAT_EQ(out[2].u0, 0.25f + 0.25f);
    EXPECT_FLOAT_EQ(out[2].v0, 0.5f + 0.5f);
}

using StaticCopies = RenderTest;

TEST_F(StaticCopies, StaticCopySharesTheBuffersCachedUnderItsName)
{
    // The renderer is passed in so that the static object can build buffers cached under its name.
    MeshObject m(render_);
    m.ro->SetStaticBufferName("Crate");
    m.ro->SetStatic(true);
    CPRenderObject a(ProcessContext(), ProcessContext(), nullptr),
        b(ProcessContext(), ProcessContext(), nullptr);
    a.CopyFrom(CPObjectRef(m.ro));
    b.CopyFrom(CPObjectRef(m.ro));
    ASSERT_NE(a.GetStaticBuffers(), nullptr);
    // Both copies hold the same pointer, so the buffers are shared rather than rebuilt for each
    // copy.
    EXPECT_EQ(a.GetStaticBuffers(), b.GetStaticBuffers());
    EXPECT_EQ(a.GetStaticBuffers()->vertexCount, 3);
}

// Two games in one process: each numbers its meshes' geometry on its own, so
// that one game's versions are the same whether another plays beside it, and
// a mesh made in a state that goes leaves it with what it shares.
TEST(GeometryVersions, EachStateNumbersItsOwnMeshes)
{
    // The first context is on the heap so that it can be destroyed before the mesh made in it.
    auto first = std::make_unique<LauncherContext>();
    LauncherContext second;
    auto a = std::make_unique<CPRenderObject>(*first, *first, nullptr);
    CPRenderObject b(second, second, nullptr);
    EXPECT_EQ(a->GeometryVersion(), 1u);
    EXPECT_EQ(b.GeometryVersion(), 1u);
    // A call to the non-const GetVertexList raises this mesh's version from 1 to 2.
    a->GetVertexList();
    EXPECT_EQ(a->GeometryVersion(), 2u);
    CPRenderObject c(second, second, nullptr);
    // Mesh c in the second context gets 2 because b already took 1, whatever the first context
    // did.
    EXPECT_EQ(c.GeometryVersion(), 2u);
    // Context first is destroyed while a still exists, and a must then be destroyed without it.
    first.reset();
    a.reset();
}

} // namespace
