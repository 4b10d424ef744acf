/*
 * BuildTerrainGrid turns a terrain mesh into world-space vertex and triangle tables with a grid
 * over their x-y extent. It files every whole, finite triangle into each cell it touches, packs
 * those pairs into per-cell lists (cellStart offsets into cellTriangles) and publishes the vertex
 * and triangle tables through hooks_.terrain. A refused mesh puts the previous grid back. GetCell,
 * CellTriangles, QueryTerrainTriangles and GetTerrainHeight then read the packed lists, and
 * ClearTerrain withdraws the tables before emptying the grid. The free geometry functions are the
 * 2D overlap tests the filing uses.
 */
#include "PPhysicWorld.h"

#include "PGameObject.h"
#include "PRenderObject.h"
#include "PTerrainTables.h"
#include "PVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

float PointSideOfLine(const D3DXVECTOR2& p, const D3DXVECTOR2& s, const D3DXVECTOR2& e)
{
    // This is the cross product of s->e with s->p: positive when p lies left of the line from s to
    // e (y pointing up), 0 on the line. s (0,0), e (1,0), p (0,1) gives 1.
    return (p.y - s.y) * (e.x - s.x) - (e.y - s.y) * (p.x - s.x);
}

bool PointInTriangle(const D3DXVECTOR2& p, const D3DXVECTOR2& t1, const D3DXVECTOR2& t2,
                     const D3DXVECTOR2& t3)
{
    // A point is inside for either winding: all three sides at or below 0, or all at or above 0,
    // since the reversed edges negate each side. A point on an edge counts as inside.
    const bool anyLeft =
        PointSideOfLine(p, t1, t2) > 0 || PointSideOfLine(p, t2, t3) > 0 || PointSideOfLine(p, t3, t1) > 0;
    if (!anyLeft)
        return true;
    return !(PointSideOfLine(p, t3, t2) > 0 || PointSideOfLine(p, t1, t3) > 0 ||
             PointSideOfLine(p, t2, t1) > 0);
}

bool SegmentsCross(const D3DXVECTOR2& p1, const D3DXVECTOR2& p2, const D3DXVECTOR2& q1, const D3DXVECTOR2& q2)
{
    if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
        std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
        return false;
    const D3DXVECTOR2 a = p2 - p1;
    const D3DXVECTOR2 b = q2 - q1;
    const D3DXVECTOR2 c = p1 - q1;
    // s/d and t/d are where the two lines meet along each segment, compared against d instead of
    // divided by it. p (0,0)-(2,0) and q (1,-1)-(1,1) give d 4, s 2 and t 2, both halfway along.
    // Parallel segments, overlapping ones included, never count.
    const float d = a.x * b.y - a.y * b.x;
    const float s = b.x * c.y - b.y * c.x;
    const float t = a.x * c.y - a.y * c.x;
    if (d > 0)
        return s >= 0 && s <= d && t >= 0 && t <= d;
    if (d < 0)
        return s <= 0 && s >= d && t <= 0 && t >= d;
    return false;
}

bool TriangleTouchesCell(const D3DXVECTOR2& lo, const D3DXVECTOR2& hi, const D3DXVECTOR2& v0,
                         const D3DXVECTOR2& v1, const D3DXVECTOR2& v2)
{
    const D3DXVECTOR2 tri[3] = {v0, v1, v2};
    // Overlap is found by three tests: a triangle corner inside the cell (borders included), a
    // cell corner inside the triangle, or an edge of one crossing an edge of the other.
    for (const D3DXVECTOR2& v : tri)
        if (v.x >= lo.x && v.x <= hi.x && v.y >= lo.y && v.y <= hi.y)
            return true;
    const D3DXVECTOR2 corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    for (const D3DXVECTOR2& c : corners)
        if (PointInTriangle(c, v0, v1, v2))
            return true;
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k)
            if (SegmentsCross(corners[e], corners[(e + 1) % 4], tri[k], tri[(k + 1) % 3]))
                return true;
    return false;
}

namespace {

bool Finite(const neV3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// (value - origin) / 4 truncated toward zero, clamped into 0 .. count - 1; NaN
// gives 0. Clamped as a float first, so no out-of-range conversion happens.
int32_t CellCoordinate(float value, float origin, int32_t count)
{
    // Example: origin -6 and value 9 give 3.75, which is cell 3; value -7 gives a negative c,
    // which is cell 0.
    const float c = (value - origin) * 0.25f;
    if (!(c > 0.0f) || count <= 0)
        return 0;
    if (c >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<int32_t>(c);
}

} // namespace

void CPPhysicWorld::WithdrawTerrain()
{
    TerrainTables* published = hooks_.terrain;
    // Only tables still pointing at this grid's vertex buffer are reset; tables published from any
    // other buffer stay.
    if (published && published->vertices == terrain_.vertices.data() && !terrain_.vertices.empty())
        *published = TerrainTables();
}

void CPPhysicWorld::ClearTerrain()
{
    // Withdrawn before the vertices are cleared, because afterwards the buffer is empty and the
    // check would leave the old tables published.
    WithdrawTerrain();
    terrain_.origin = Vector3();
    terrain_.nx = terrain_.ny = 0;
    terrain_.vertices.clear();
    terrain_.triangles.clear();
    terrain_.cellStart.clear();
    terrain_.cellTriangles.clear();
}

void CPPhysicWorld::PublishTerrain() const
{
    TerrainTables tables;
    // These are raw pointers into terrain_'s vectors, so they stay right only while those buffers
    // are neither resized nor freed.
    tables.vertices = terrain_.vertices.data();
    tables.vertexCount = static_cast<int32_t>(terrain_.vertices.size());
    tables.triangles = terrain_.triangles.data();
    tables.triangleCount = static_cast<int32_t>(terrain_.triangles.size());
    if (hooks_.terrain)
        *hooks_.terrain = tables;
}

bool CPPhysicWorld::BuildTerrainGrid(const void* vertexData, size_t vertexCount, size_t stride,
                                     const uint16_t* indices, size_t indexCount, const D3DXMATRIX& m)
{
    // Each vertex needs at least three floats. Fewer than three indices make no triangle, so a
    // null index pointer is then accepted.
    if ((vertexCount > 0 && (vertexData == nullptr || stride < 3 * sizeof(float))) ||
        (indexCount >= 3 && indices == nullptr))
        return false;
    // The new grid is built in place of the one in use, which is kept aside
    // (with the tables published from it) and put back when the mesh is
    // refused.
    TerrainState earlier;
    // Swapping moves the buffers without copying. Tables published from the old grid therefore
    // keep pointing into earlier until PublishTerrain replaces them or a refused build swaps back.
    SwapTerrain(earlier);
    std::vector<std::pair<uint32_t, int32_t>> filed;
    if (!PlaceTerrainVertices(vertexData, vertexCount, stride, m) ||
        !FileTerrainTriangles(indices, indexCount, filed)) {
        SwapTerrain(earlier);
        return false;
    }
    GroupTrianglesByCell(filed);
    PublishTerrain();
    return true;
}

void CPPhysicWorld::SwapTerrain(TerrainState& other)
{
    std::swap(terrain_, other);
}

// The vertices in world space and the grid over their extent (from the
// origin or below it); false when the grid would be too large.
bool CPPhysicWorld::PlaceTerrainVertices(const void* vertexData, size_t vertexCount, size_t stride,
                                         const D3DXMATRIX& m)
{
    terrain_.vertices.resize(vertexCount);
    // The extent starts at 0, so the origin is never above 0 on any axis and the grid always
    // covers the world origin.
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    const auto* bytes = static_cast<const uint8_t*>(vertexData);
    for (size_t i = 0; i < vertexCount; ++i) {
        float p[3];
        std::memcpy(p, bytes + i * stride, sizeof p);
        const Vector3 placed = TransformPoint({p[0], p[1], p[2]}, m);
        neV3& w = terrain_.vertices[i];
        w.x = placed.x, w.y = placed.y, w.z = placed.z;
        if (!Finite(w))
            continue; // its triangles are skipped when filed
        const float c[3] = {w.x, w.y, w.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    terrain_.origin = Vector3(lo[0], lo[1], lo[2]);

    // Sizes in double, checked before anything depends on them.
    const double cellsX = std::ceil((static_cast<double>(hi[0]) - lo[0]) * 0.25) + 10;
    const double cellsY = std::ceil((static_cast<double>(hi[1]) - lo[1]) * 0.25) + 10;
    if (cellsX * cellsY > static_cast<double>(kMaxCells))
        return false;
    terrain_.nx = static_cast<int32_t>(cellsX);
    terrain_.ny = static_cast<int32_t>(cellsY);
    return true;
}

// Each whole, finite triangle and the (cell, triangle) pairs of the cells it
// touches, in filing order; false when the cells to visit are too many.
bool CPPhysicWorld::FileTerrainTriangles(const uint16_t* indices, size_t indexCount,
                                         std::vector<std::pair<uint32_t, int32_t>>& filed)
{
    const size_t vertexCount = terrain_.vertices.size();
    const size_t triangleCount = indexCount / 3;
    // Every index triple gets a slot, so triangle numbers follow the index list. A skipped triple
    // keeps a default triangle and is filed in no cell.
    terrain_.triangles.assign(triangleCount, neTriangle());
    int64_t visits = 0;
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint16_t* idx = indices + 3 * t;
        if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
            continue;
        const neV3& a = terrain_.vertices[idx[0]];
        const neV3& b = terrain_.vertices[idx[1]];
        const neV3& c = terrain_.vertices[idx[2]];
        if (!Finite(a) || !Finite(b) || !Finite(c))
            continue;
        neTriangle& tri = terrain_.triangles[t];
        tri.indices[0] = idx[0];
        tri.indices[1] = idx[1];
        tri.indices[2] = idx[2];

        const int32_t ax = CellCoordinate(a.x, terrain_.origin.x, terrain_.nx),
                      bx = CellCoordinate(b.x, terrain_.origin.x, terrain_.nx),
                      cx = CellCoordinate(c.x, terrain_.origin.x, terrain_.nx);
        const int32_t ay = CellCoordinate(a.y, terrain_.origin.y, terrain_.ny),
                      by = CellCoordinate(b.y, terrain_.origin.y, terrain_.ny),
                      cy = CellCoordinate(c.y, terrain_.origin.y, terrain_.ny);
        // One cell of margin sits below the range, because a vertex exactly on a cell's lower
        // border is given that cell yet also touches the cell under it in the inclusive test.
        // Vertices in columns 2 to 3 and row 5 visit columns 1 to 3 and rows 4 to 5, six cells.
        const int32_t x0 = std::max(std::min({ax, bx, cx}) - 1, 0);
        const int32_t x1 = std::min(std::max({ax, bx, cx}) + 1, terrain_.nx - 1); // exclusive
        const int32_t y0 = std::max(std::min({ay, by, cy}) - 1, 0);
        const int32_t y1 = std::min(std::max({ay, by, cy}) + 1, terrain_.ny - 1); // exclusive
        if (x1 > x0 && y1 > y0) {
            // Visits are counted before testing, and the whole mesh is refused once the running
            // total passes kMaxCellVisits.
            visits += static_cast<int64_t>(x1 - x0) * (y1 - y0);
            if (visits > kMaxCellVisits)
                return false;
        }
        const D3DXVECTOR2 va(a.x, a.y), vb(b.x, b.y), vc(c.x, c.y);
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                const D3DXVECTOR2 cellLo(terrain_.origin.x + kCellSize * x,
                                         terrain_.origin.y + kCellSize * y);
                const D3DXVECTOR2 cellHi(terrain_.origin.x + kCellSize * (x + 1),
                                         terrain_.origin.y + kCellSize * (y + 1));
                if (TriangleTouchesCell(cellLo, cellHi, va, vb, vc))
                    filed.emplace_back(static_cast<uint32_t>(CellIndex(x, y)), static_cast<int32_t>(t));
            }
        }
    }
    return true;
}

// Groups the filed pairs by cell with a stable counting sort, so each cell
// lists its triangles in index order.
void CPPhysicWorld::GroupTrianglesByCell(const std::vector<std::pair<uint32_t, int32_t>>& filed)
{
    const size_t cellCount = static_cast<size_t>(terrain_.nx) * static_cast<size_t>(terrain_.ny);
    terrain_.cellStart.assign(cellCount + 1, 0);
    for (const auto& f : filed)
        ++terrain_.cellStart[f.first + 1];
    for (size_t c = 0; c < cellCount; ++c)
        terrain_.cellStart[c + 1] += terrain_.cellStart[c];
    terrain_.cellTriangles.resize(filed.size());
    std::vector<uint32_t> next(terrain_.cellStart.begin(), terrain_.cellStart.end() - 1);
    for (const auto& f : filed)
        terrain_.cellTriangles[next[f.first]++] = f.second;
}

bool CPPhysicWorld::BuildTerrainGrid(CPRenderObject* terrain)
{
    if (!terrain) {
        ClearTerrain();
        return false;
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // The owner's world matrix places the mesh; without an owner it stays in its own space.
    if (const CPGameObject* holder = terrain->GetOwner())
        world = holder->GetWorldMatrix();
    const std::vector<MeshVertex>& vertices = terrain->GetVertexList();
    const std::vector<uint16_t>& indices = terrain->GetIndexList();
    return BuildTerrainGrid(vertices.data(), vertices.size(), sizeof(MeshVertex), indices.data(),
                            indices.size(), world);
}

TerrainCell CPPhysicWorld::GetCell(const Vector3& p) const
{
    return {CellCoordinate(p.x, terrain_.origin.x, terrain_.nx),
            CellCoordinate(p.y, terrain_.origin.y, terrain_.ny)};
}

const int32_t* CPPhysicWorld::CellTriangles(int32_t x, int32_t y, int32_t& count) const
{
    count = 0;
    if (x < 0 || y < 0 || x >= terrain_.nx || y >= terrain_.ny || terrain_.cellStart.empty())
        return nullptr;
    const size_t c = CellIndex(x, y);
    count = static_cast<int32_t>(terrain_.cellStart[c + 1] - terrain_.cellStart[c]);
    return terrain_.cellTriangles.data() + terrain_.cellStart[c];
}

void CPPhysicWorld::QueryTerrainTriangles(const neV3& minBound, const neV3& maxBound,
                                          PhysicGroundList& candidates, const neTriangle*& triangles,
                                          const neV3*& vertices, int32_t& candidateCount,
                                          int32_t& triangleCount) const
{
    candidates.count = 0;
    // The tables are handed back even when no grid exists, with zero candidates.
    triangles = terrain_.triangles.data();
    vertices = terrain_.vertices.data();
    triangleCount = static_cast<int32_t>(terrain_.triangles.size());
    candidateCount = 0;
    if (terrain_.nx <= 0 || terrain_.ny <= 0 || terrain_.cellStart.empty())
        return;

    const Vector3 probes[5] = {
        {minBound.x, minBound.y, 0},
        {maxBound.x, maxBound.y, 0},
        {minBound.x, maxBound.y, 0},
        {maxBound.x, minBound.y, 0},
        {(minBound.x + maxBound.x) * 0.5f, (minBound.y + maxBound.y) * 0.5f, 0},
    };
    TerrainCell probeCells[5];
    int probeCount = 0;
    for (const Vector3& p : probes) {
        // The box corners and centre collapse to distinct cells, so a box inside one cell yields
        // one probe cell.
        const TerrainCell c = GetCell(p);
        if (std::find(probeCells, probeCells + probeCount, c) == probeCells + probeCount)
            probeCells[probeCount++] = c;
    }
    int32_t loX = probeCells[0].x, hiX = loX, loY = probeCells[0].y, hiY = loY;
    for (int i = 1; i < probeCount; ++i) {
        loX = std::min(loX, probeCells[i].x);
        hiX = std::max(hiX, probeCells[i].x);
        loY = std::min(loY, probeCells[i].y);
        hiY = std::max(hiY, probeCells[i].y);
    }

    int32_t count = 0;
    // False once the next cell would take the list to 1000 entries or more.
    // Every cell asked for lies in the grid: the probes' cells are clamped
    // into it, and so is the ring.
    const uint32_t* cellStart = terrain_.cellStart.data();
    const int32_t* cellTriangles = terrain_.cellTriangles.data();
    auto take = [&](const TerrainCell& cell) {
        const size_t c = CellIndex(cell.x, cell.y);
        const auto n = static_cast<int32_t>(cellStart[c + 1] - cellStart[c]);
        // The check is made per cell, so a cell that does not fit stops all collecting and the
        // list holds only whole cells. A triangle filed in several collected cells appears once
        // per cell.
        if (count + n >= PhysicGroundList::kCapacity)
            return false;
        const int32_t* list = cellTriangles + cellStart[c];
        for (int32_t i = 0; i < n; ++i)
            candidates.indices[count + i] = list[i];
        count += n;
        return true;
    };
    bool open = true;
    for (int i = 0; i < probeCount && open; ++i)
        open = take(probeCells[i]);
    // The ring around the probes; clamping folds cells beyond the border onto
    // the border cells, which the walk has then already collected.
    const int32_t x0 = std::max(loX - 1, 0), x1 = std::min(hiX + 1, terrain_.nx - 1);
    const int32_t y0 = std::max(loY - 1, 0), y1 = std::min(hiY + 1, terrain_.ny - 1);
    // This walk covers the whole rectangle of the probe cells widened by one, so the cells between
    // the probes of a wide box are collected too.
    for (int32_t x = x0; x <= x1 && open; ++x) {
        for (int32_t y = y0; y <= y1 && open; ++y) {
            const TerrainCell c{x, y};
            if (std::find(probeCells, probeCells + probeCount, c) == probeCells + probeCount)
                open = take(c);
        }
    }
    candidates.count = count;
    candidateCount = count;
}

float CPPhysicWorld::GetTerrainHeight(const Vector3& point) const
{
    const TerrainCell cell = GetCell(point);
    int32_t n = 0;
    const int32_t* list = CellTriangles(cell.x, cell.y, n);
    // The result is the z of the nearest vertex, by 3D distance including the point's own z, among
    // the triangles of the point's cell; it is not a height interpolated across a triangle. Only
    // vertices nearer than 1000 count, and none gives 0.
    float best = 1000.0f;
    float result = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const neTriangle& tri = terrain_.triangles[list[i]];
        for (int32_t k : tri.indices) {
            const neV3& v = terrain_.vertices[k];
            const float dx = point.x - v.x, dy = point.y - v.y, dz = point.z - v.z;
            const float sq = dx * dx + dy * dy + dz * dz;
            const float d = sq < 1e-6f ? 0.0f : std::sqrt(sq);
            if (d < best) {
                best = d;
                result = v.z;
            }
        }
    }
    return result;
}
