/*
 * Tests the terrain grid that CPPhysicWorld builds from a triangle mesh, covering the 2D geometry
 * helpers, how the origin and cell counts follow from the vertices, which cells a triangle is
 * filed in, the limits on cells and filing work, ground queries and heights, and that a refused
 * build keeps the earlier terrain. Mesh hands raw positions and indices to BuildTerrainGrid.
 * CellHas, VertexAt and Query read the result back through the world's accessors and fail the test
 * on out-of-range answers rather than reading past them. Tables reach a TerrainTables through the
 * world's hooks when a grid is built and are withdrawn when the world clears them or is destroyed.
 */
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "PRenderObject.h"
#include "PTerrainTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Triangle gives every triangle three fresh vertices, so triangle k uses vertices 3k to 3k + 2
// unless Vertex is also called directly, as in the limit test.
struct Mesh {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<uint16_t> indices;

    uint16_t Vertex(float x, float y, float z = 0)
    {
        positions.insert(positions.end(), {x, y, z});
        // The index of the vertex just added: after the first Vertex call the list holds 3 floats,
        // giving 0.
        return static_cast<uint16_t>(positions.size() / 3 - 1);
    }
    void Triangle(float ax, float ay, float bx, float by, float cx, float cy, float z = 0)
    {
        indices.push_back(Vertex(ax, ay, z));
        indices.push_back(Vertex(bx, by, z));
        indices.push_back(Vertex(cx, cy, z));
    }
    bool Build(CPPhysicWorld& world, const D3DXMATRIX* m = nullptr) const
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The stride is one packed position of three floats. Without a matrix, the identity keeps
        // the positions where they are.
        return world.BuildTerrainGrid(positions.data(), positions.size() / 3, 3 * sizeof(float),
                                      indices.data(), indices.size(), m ? *m : identity);
    }
};

// Whether the cell lists the triangle; a list that could not be a cell's (no
// entries to read, more than the triangles, one past the table) fails the
// test instead of being read.
bool CellHas(const CPPhysicWorld& world, int32_t x, int32_t y, int32_t triangle)
{
    // n starts at 0, so a call that leaves it unset reads as an empty cell.
    int32_t n = 0;
    const int32_t* list = world.CellTriangles(x, y, n);
    const auto triangles = static_cast<int32_t>(world.GetTriangleTable().size());
    // The count is checked against the triangle table before any entry is read, so a bad count
    // fails the test instead of reading past the list.
    if (n < 0 || n > triangles || (n > 0 && !list)) {
        ADD_FAILURE() << "cell (" << x << ", " << y << ") lists " << n << " of " << triangles << " triangles";
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (list[i] < 0 || list[i] >= triangles) {
            ADD_FAILURE() << "cell (" << x << ", " << y << ") lists triangle " << list[i];
            return false;
        }
        if (list[i] == triangle)
            return true;
    }
    return false;
}

// The world position of a vertex of the table, or a failure.
::testing::AssertionResult VertexAt(const CPPhysicWorld& world, size_t i, neV3& out)
{
    // Checked first, so an empty or short table fails the assertion instead of being indexed.
    if (i >= world.GetVertexTable().size())
        return ::testing::AssertionFailure()
               << "no vertex " << i << " in a table of " << world.GetVertexTable().size();
    out = world.GetVertexTable()[i];
    return ::testing::AssertionSuccess();
}

int32_t Query(const CPPhysicWorld& world, neV3 lo, neV3 hi, PhysicGroundList& out)
{
    const neTriangle* triangles = nullptr;
    const neV3* vertices = nullptr;
    // count and total start at -1, so a query that never sets them fails both checks below.
    int32_t count = -1, total = -1;
    world.QueryTerrainTriangles(lo, hi, out, triangles, vertices, count, total);
    EXPECT_EQ(count, out.count);
    EXPECT_EQ(total, static_cast<int32_t>(world.GetTriangleTable().size()));
    // The returned count must match the list's own count, and total must be the whole triangle
    // table.
    return count;
}

} // namespace

TEST(TerrainGeometry, PointInTriangleBothWindingsAndEdges)
{
    // Vertices and edges count as inside with either winding: (0, 0) is a vertex, (2, 0) lies on
    // an edge and (2, 2) on the hypotenuse x + y = 4, while (3, 3) lies past it.
    const D3DXVECTOR2 a(0, 0), b(4, 0), c(0, 4);
    struct Case {
        D3DXVECTOR2 p;
        bool inside;
    } cases[] = {
        {{1, 1}, true}, {{0, 0}, true}, {{2, 0}, true}, {{2, 2}, true}, {{3, 3}, false}, {{-0.01f, 1}, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(PointInTriangle(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(PointInTriangle(k.p, a, c, b), k.inside) << "reversed " << k.p.x << "," << k.p.y;
    }
    // Positive means left of the direction from the second point to the third.
    EXPECT_GT(PointSideOfLine({0, 1}, {0, 0}, {1, 0}), 0.0f); // left of +x
    EXPECT_LT(PointSideOfLine({0, -1}, {0, 0}, {1, 0}), 0.0f);
}

// Touching at an end, a T and an end on the other's middle all count as crossing, while parallel
// and collinear overlapping segments do not. Each case is also run with the pair swapped.
TEST(TerrainGeometry, SegmentsCross)
{
    struct Case {
        D3DXVECTOR2 p1, p2, q1, q2;
        bool cross;
        const char* what;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, "an X"},
        {{0, 0}, {2, 0}, {2, 0}, {3, 1}, true, "touching at an end"},
        {{0, 0}, {2, 0}, {1, 0}, {1, 3}, true, "a T"},
        {{0, 0}, {2, 0}, {0, -1}, {0, 1}, true, "the start on the other's middle"},
        {{0, 0}, {2, 0}, {0, 1}, {0, -1}, true, "the start on the other's middle, turned"},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, "parallel"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, "collinear overlapping"},
        {{0, 0}, {1, 1}, {2, 0}, {3, -1}, false, "apart"},
        // Boxes overlapping, the lines crossing outside one segment: beyond
        // its end or before its start, with either turn of the pair.
        {{4, 2}, {1, 0}, {4, 0}, {4, 1}, false, "beyond the other's end"},
        {{1, 0}, {4, 2}, {4, 0}, {4, 1}, false, "beyond the other's end, turned"},
        {{0, 0}, {2, 2}, {3, 0}, {1.5f, 1}, false, "beyond the other's end, slanted"},
        {{2, 2}, {0, 0}, {3, 0}, {1.5f, 1}, false, "beyond the other's end, slanted and turned"},
        {{0, 0}, {2, 2}, {1.5f, 1}, {3, 0}, false, "before the other's start"},
        {{2, 2}, {0, 0}, {1.5f, 1}, {3, 0}, false, "before the other's start, turned"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(SegmentsCross(k.p1, k.p2, k.q1, k.q2), k.cross) << k.what;
        EXPECT_EQ(SegmentsCross(k.q1, k.q2, k.p1, k.p2), k.cross) << k.what << " swapped";
    }
}

// Cells are 4 units wide and each count is the span over 4, rounded up, plus ten: x 100 / 4 = 25
// gives 35, and y 30 / 4 = 7.5 gives 8 + 10 = 18.
TEST(TerrainGrid, OriginCellCountsAndFiling)
{
    {
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        m.Triangle(10, 10, 100, 10, 10, 30, 5);
        ASSERT_TRUE(m.Build(world));
        EXPECT_EQ(world.GetOrigin(), Vector3(0, 0, 0)) << "positive-only vertices keep the origin at 0";
        EXPECT_EQ(world.GetCellCountX(), 35) << "x from 0 to 100";
        EXPECT_EQ(world.GetCellCountY(), 18);
    }
    {
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        // x = 4 is column 1. The range starts one column before the lowest vertex's, so columns 0
        // and 1 list the triangle and column 2 does not.
        m.Triangle(4, 1, 4.5f, 1, 4.5f, 1.5f); // a vertex on the border of cells 0 and 1
        ASSERT_TRUE(m.Build(world));
        EXPECT_TRUE(CellHas(world, 0, 0, 0));
        EXPECT_TRUE(CellHas(world, 1, 0, 0));
        EXPECT_FALSE(CellHas(world, 2, 0, 0));
    }
    {
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        // With the origin at -100, cell (20, 20) spans -20 to -16 and lies wholly inside the
        // hypotenuse x + y = 100, while cell (70, 70) starts at 180.
        m.Triangle(-100, -100, 200, -100, -100, 200); // covers cell (20, 20) wholly
        ASSERT_TRUE(m.Build(world));
        EXPECT_EQ(world.GetOrigin(), Vector3(-100, -100, 0));
        EXPECT_TRUE(CellHas(world, 20, 20, 0)) << "filed through the corner test";
        EXPECT_FALSE(CellHas(world, 70, 70, 0)) << "beyond the hypotenuse";
    }
    TerrainTables filed;
    {
        // Moved by the holder's matrix.
        CPPhysicWorld world(ProcessContext());
        world.GetHooks().terrain = &filed;
        Mesh m;
        m.Triangle(0, 0, 1, 0, 0, 1);
        D3DXMATRIX t;
        D3DXMatrixTranslation(&t, 40, 8, 3);
        // The translation moves vertex 1 from (1, 0, 0) to (41, 8, 3), which lies in cell (40 / 4,
        // 8 / 4) = (10, 2). The origin stays at 0 because every vertex is positive.
        ASSERT_TRUE(m.Build(world, &t));
        neV3 v;
        ASSERT_TRUE(VertexAt(world, 1, v));
        EXPECT_FLOAT_EQ(v.x, 41);
        EXPECT_FLOAT_EQ(v.z, 3);
        EXPECT_TRUE(CellHas(world, 10, 2, 0));
        EXPECT_EQ(filed.vertices, world.GetVertexTable().data()) << "published for the renderer";
        EXPECT_EQ(filed.triangleCount, 1);
    }
    // filed outlives the world, so this checks what the world's destruction left in it.
    EXPECT_EQ(filed.vertices, nullptr) << "and withdrawn with the world";
}

TEST(TerrainGrid, DamagedMeshesAreSkippedOrRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        m.Triangle(0, 0, 20000, 0, 0, 20000);
        // 20000 / 4 + 10 = 5010 cells each way is about 25.1 million, over kMaxCells. The world
        // then has no grid, and queries and heights answer 0.
        EXPECT_FALSE(m.Build(world)) << "5010 x 5010 cells";
        PhysicGroundList out;
        EXPECT_EQ(Query(world, {0, 0, 0}, {10, 10, 0}, out), 0);
        EXPECT_EQ(world.GetTerrainHeight(Vector3(1, 1, 0)), 0.0f);
    }
    {
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        m.Triangle(0, 0, 3, 0, 0, 3, 7);
        m.Triangle(0, 0, nan, 0, 0, 3);                // a vertex that is not a number
        m.indices.insert(m.indices.end(), {0, 1, 99}); // past the vertex table
        m.indices.insert(m.indices.end(), {0, 1});     // a trailing partial triangle
        // The NaN triangle and the one indexing vertex 99 are kept in the table but filed nowhere.
        // The two trailing indices do not make a triangle, so the table holds 3.
        ASSERT_TRUE(m.Build(world));
        EXPECT_EQ(world.GetTriangleTable().size(), 3u);
        EXPECT_TRUE(CellHas(world, 0, 0, 0));
        EXPECT_FALSE(CellHas(world, 0, 0, 1));
        EXPECT_FALSE(CellHas(world, 0, 0, 2));
        // A NaN position falls in column 0.
        EXPECT_EQ(world.GetCell(Vector3(nan, nan, 0)).x, 0);
        EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(nan, 1, 0)), 0.0f) << "NaN is never nearer";
    }
    {
        // Many huge triangles: the filing work is bounded.
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        for (int i = 0; i < 3; ++i)
            m.Triangle(0, 0, 8000, 0, 0, 8000);
        // Each triangle fits the grid of 2010 x 2010 cells, but it visits about 2001 x 2001 cells.
        // Three of them make about 12 million visits, over kMaxCellVisits of 8,388,608.
        EXPECT_FALSE(m.Build(world));
    }
}

// A grid of exactly kMaxCells cells, and a filing of exactly kMaxCellVisits
// cell visits, are built; one cell or one visit more is refused. A cell
// visit is a cell of a triangle's range: from the column (row) before its
// lowest vertex's to its highest vertex's.
TEST(TerrainGrid, CellAndVisitLimitsAtTheirEdges)
{
    // Both limits are pinned so that the spans below land exactly on them.
    static_assert(CPPhysicWorld::kMaxCells == 4096 * 4096 && CPPhysicWorld::kMaxCellVisits == 4096 * 2048);
    // Only vertices: x spans 4086 cells, y `rows` cells, ten more each.
    for (const auto& [span, built] : {std::pair{16344.0f, true}, std::pair{16345.0f, false}}) {
        SCOPED_TRACE(span);
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        m.Vertex(0, 0);
        // 16344 / 4 + 10 = 4096 rows fills the grid exactly. 16345 rounds up to 4087 + 10 = 4097
        // rows, and the refusal leaves both counts at 0.
        m.Vertex(16344, span);
        EXPECT_EQ(m.Build(world), built);
        EXPECT_EQ(world.GetCellCountX(), built ? 4096 : 0);
        EXPECT_EQ(world.GetCellCountY(), built ? 4096 : 0);
    }
    // 1024 small triangles of 2 x 2 cells, then `corners` triangles in cell
    // (0, 0) of one cell each, then one triangle over 4096 x 2047 cells.
    for (const auto& [corners, built] : {std::pair{0, true}, std::pair{1, false}}) {
        SCOPED_TRACE(corners);
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        for (int i = 0; i < 1024; ++i)
            m.Triangle(100, 100, 101, 100, 100, 101);
        for (int i = 0; i < corners; ++i)
            m.Triangle(1, 1, 2, 1, 1, 2);
        // Each small triangle visits columns and rows 24 to 25, giving 4 visits and 4096 in all.
        // The big one visits columns 0 to 4095 and rows 0 to 2046, giving 4096 x 2047 visits; the
        // two sum to 4096 x 2048 exactly. One corner triangle adds a visit and is refused.
        m.Triangle(0, 0, 16380, 0, 0, 8184);
        EXPECT_EQ(m.Build(world), built);
        // The big triangle's index is 1024 plus the corner triangles before it.
        EXPECT_EQ(CellHas(world, 4095, 0, 1024 + corners), built);
    }
}

// A refused mesh leaves the terrain built before as it was: its tables, its
// grid, its answers and what was published from it.
TEST(TerrainGrid, ARefusedMeshKeepsTheEarlierTerrain)
{
    CPPhysicWorld world(ProcessContext());
    TerrainTables filed;
    world.GetHooks().terrain = &filed;
    Mesh good;
    good.Triangle(0, 0, 3, 0, 0, 3, 2);
    // The good grid covers 3 / 4 rounded up to 1, plus ten, giving 11 x 11 cells; every check in
    // the loop compares against it.
    ASSERT_TRUE(good.Build(world));
    const TerrainTables published = filed;
    ASSERT_EQ(published.vertices, world.GetVertexTable().data());

    Mesh tooManyCells; // 5010 x 5010 cells from (-20000, -20000)
    tooManyCells.Triangle(-20000, -20000, 0, -20000, -20000, 0, 9);
    Mesh tooManyVisits; // 4010 x 3010 cells, 4001 x 3001 of them to visit
    tooManyVisits.Triangle(0, 0, 1, 0, 0, 1, 9);
    // 4010 x 3010 cells fit under kMaxCells, but 4001 x 3001 visits exceed kMaxCellVisits.
    tooManyVisits.Triangle(0, 0, 16000, 0, 0, 12000, 9);
    const float nothing[3] = {};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const std::pair<const char*, std::function<bool()>> refused[] = {
        {"too many cells", [&] { return tooManyCells.Build(world); }},
        {"too many visits", [&] { return tooManyVisits.Build(world); }},
        {"vertices without data",
         [&] { return world.BuildTerrainGrid(nullptr, 3, 12, good.indices.data(), 3, identity); }},
        {"a stride shorter than a position",
         [&] { return world.BuildTerrainGrid(nothing, 1, 11, good.indices.data(), 3, identity); }},
        {"indices without data",
         [&] { return world.BuildTerrainGrid(nothing, 1, 12, nullptr, 3, identity); }},
    };
    // After each refused build, the tables, the grid, the height and query answers and the
    // published pointers must all still be the good mesh's.
    for (const auto& [what, build] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(build());
        EXPECT_EQ(world.GetCellCountX(), 11);
        EXPECT_EQ(world.GetCellCountY(), 11);
        EXPECT_EQ(world.GetOrigin(), Vector3(0, 0, 0));
        ASSERT_EQ(world.GetVertexTable().size(), 3u);
        EXPECT_EQ(world.GetVertexTable()[1].x, 3.0f);
        EXPECT_EQ(world.GetTriangleTable().size(), 1u);
        EXPECT_TRUE(CellHas(world, 0, 0, 0));
        EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(0.5f, 0.5f, 2)), 2.0f);
        PhysicGroundList out;
        EXPECT_EQ(Query(world, {0, 0, 0}, {1, 1, 0}, out), 1);
        EXPECT_EQ(filed.vertices, published.vertices);
        EXPECT_EQ(filed.vertexCount, 3);
        EXPECT_EQ(filed.triangles, published.triangles);
        EXPECT_EQ(filed.triangleCount, 1);
    }
}

// The probes' box covers cell (5, 5) only, so the query takes that cell and then the ring of cells
// around it. A cell is added only while the total stays under 1000: 600 + 600 and 600 + 400 both
// stop at 600, while 600 + 399 gives 999.
TEST(TerrainGrid, QueryCollectsTheCellsAroundTheBoxUpTo1000)
{
    PhysicGroundList out;
    // 600 small triangles in cell (5, 5) and some in cell (6, 5): the
    // neighbour that would make 1000 is left out with every later cell.
    for (const auto& [neighbour, collected] :
         {std::pair{600, 600}, std::pair{400, 600}, std::pair{399, 999}}) {
        SCOPED_TRACE(neighbour);
        CPPhysicWorld world(ProcessContext());
        Mesh m;
        for (int i = 0; i < 600; ++i)
            m.Triangle(21, 21, 22, 21, 21, 22);
        for (int i = 0; i < neighbour; ++i)
            m.Triangle(25, 21, 26, 21, 25, 22);
        m.Triangle(60, 60, 61, 60, 60, 61); // far away
        ASSERT_TRUE(m.Build(world));
        EXPECT_EQ(Query(world, {20.5f, 20.5f, 0}, {23.5f, 23.5f, 0}, out), collected);
        // Entries come in filing order, so the 600 triangles of cell (5, 5) occupy 0 to 599.
        EXPECT_EQ(out.indices[0], 0);
        EXPECT_EQ(out.indices[599], 599);
    }

    CPPhysicWorld small(ProcessContext());
    Mesh s;
    s.Triangle(21, 21, 22, 21, 21, 22);
    s.Triangle(25, 21, 26, 21, 25, 22);
    s.Triangle(29, 21, 30, 21, 29, 22); // two cells away: outside the ring
    s.Triangle(17, 21, 18, 21, 17, 22); // one cell below: in the ring
    s.Triangle(13, 21, 14, 21, 13, 22); // two cells below: outside
    ASSERT_TRUE(s.Build(small));
    // The -7 fill shows whether the query writes anything past the count it returns.
    std::fill(std::begin(out.indices), std::end(out.indices), -7);
    EXPECT_EQ(Query(small, {20.5f, 20.5f, 0}, {23.5f, 23.5f, 0}, out), 3);
    EXPECT_EQ(out.indices[0], 0) << "the probes' cell first";
    // Triangle 3 is in cell (4, 5) and triangle 1 in cell (6, 5). The ring goes by x first, so x =
    // 4 comes before x = 6.
    EXPECT_EQ(out.indices[1], 3) << "then the ring, x outermost";
    EXPECT_EQ(out.indices[2], 1);
    EXPECT_EQ(out.indices[3], -7) << "nothing written past the list";
    // A box beyond the origin is clamped to cell (0, 0), and neither it nor its ring holds a
    // triangle.
    EXPECT_EQ(Query(small, {-50, -50, 0}, {-40, -40, 0}, out), 0) << "clamped to the corner cell";
}

TEST(TerrainGrid, HeightIsTheNearestVertexOfTheCell)
{
    CPPhysicWorld world(ProcessContext());
    Mesh m;
    m.Triangle(0, 0, 3, 0, 0, 3, 2);
    // positions[2] is vertex 0's z, so that vertex stands at 5 and the other two at 2.
    m.positions[2] = 5; // first vertex higher
    // This triangle only widens the grid, so cell (25, 25) exists and is empty.
    m.Triangle(200, 200, 201, 200, 200, 201);
    ASSERT_TRUE(m.Build(world));
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(0.5f, 0.5f, 5)), 5.0f);
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(2.5f, 0.2f, 0)), 2.0f) << "nearest in 3D";
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(100, 100, 0)), 0.0f) << "an empty cell";
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(1, 1, 2000)), 0.0f) << "every vertex 1000 or more away";
    // The limit is strict: at exactly 1000 the answer is 0, while 999.5 at 1004.5 gives 5. The
    // other vertices lie more than 1000 away in both cases.
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(0, 0, 1005)), 0.0f)
        << "the first vertex exactly 1000 away";
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(0, 0, 1004.5f)), 5.0f);
    EXPECT_FLOAT_EQ(world.GetTerrainHeight(Vector3(-30, -30, 5)), 5.0f) << "the border cell answers";
    EXPECT_EQ(world.GetCell(Vector3(-30, -30, 0)), (TerrainCell{0, 0})) << "left of the origin: border cell";
    // Positions past either end of the grid clamp to the border column.
    EXPECT_EQ(world.GetCell(Vector3(1e9f, 3, 0)), (TerrainCell{world.GetCellCountX() - 1, 0}));
}

TEST(TerrainGrid, BuiltFromTheGroundsRenderObjectWhereItsHolderPlacesIt)
{
    CPGameObject holder(ProcessContext().objects, "ground");
    auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &holder);
    for (const auto& p : {std::array<float, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) {
        MeshVertex v;
        v.x = p[0], v.y = p[1], v.z = p[2];
        mesh->GetVertexList().push_back(v);
    }
    mesh->GetIndexList() = {0, 1, 2};
    CPRenderObject* ground = mesh.get();
    // The holder takes ownership of the mesh. ground keeps a plain pointer to the render object
    // for the build.
    holder.SetRenderObject(std::move(mesh), kRenderMesh);
    holder.SetPosition(Vector3(40, 8, 3));
    holder.UpdateTransform();

    CPPhysicWorld world(ProcessContext());
    TerrainTables filed;
    world.GetHooks().terrain = &filed;
    // Built from the render object, the vertices are placed by the holder's transform, so vertex 1
    // lands at (41, 8, 3) as in the matrix case.
    ASSERT_TRUE(world.BuildTerrainGrid(ground));
    neV3 v;
    ASSERT_TRUE(VertexAt(world, 1, v));
    EXPECT_FLOAT_EQ(v.x, 41);
    EXPECT_FLOAT_EQ(v.z, 3);
    EXPECT_TRUE(CellHas(world, 10, 2, 0));
    ASSERT_EQ(filed.vertices, world.GetVertexTable().data());
    // A null render object refuses the build and clears the grid.
    EXPECT_FALSE(world.BuildTerrainGrid(nullptr));
    EXPECT_EQ(world.GetCellCountX(), 0);
    EXPECT_EQ(filed.vertices, nullptr) << "the cleared tables are withdrawn";

    // Tables published by another world since stay where they are.
    ASSERT_TRUE(world.BuildTerrainGrid(ground));
    const neV3 other{};
    // filed now points at tables that are not this world's. The second clear leaves them, so it
    // withdraws only tables that are still its own.
    filed = TerrainTables{&other, 1, nullptr, 0};
    EXPECT_FALSE(world.BuildTerrainGrid(nullptr));
    EXPECT_EQ(filed.vertices, &other);
}
