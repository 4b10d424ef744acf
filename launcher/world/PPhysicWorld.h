#pragma once
// The physics world's ground: the level's terrain mesh copied into world-space
// tables and filed in a grid of 4 x 4-unit cells over the ground plane, so that
// a body near the ground is answered with the triangles around it, and a cheap
// height lookup for the paths.
#include "PPhysicData.h"
#include "PVector.h"
#include "ne_terrain.h"

class CPRenderObject;

#include <cstddef>
#include <cstdint>
#include <vector>

struct TerrainCell {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TerrainCell& o) const { return x == o.x && y == o.y; }
};

// Ground-plane tests (x and y only).
// g > 0: p lies strictly to the left of the directed line s -> e.
float PointSideOfLine(const D3DXVECTOR2& p, const D3DXVECTOR2& s, const D3DXVECTOR2& e);
// Inside or on the boundary, whatever the triangle's winding.
bool PointInTriangle(const D3DXVECTOR2& p, const D3DXVECTOR2& t1, const D3DXVECTOR2& t2, const D3DXVECTOR2& t3);
// Segments that touch cross; parallel ones never do.
bool SegmentsCross(const D3DXVECTOR2& p1, const D3DXVECTOR2& p2, const D3DXVECTOR2& q1, const D3DXVECTOR2& q2);
// The square [lo, hi] and the triangle share a point.
bool TriangleTouchesCell(const D3DXVECTOR2& lo, const D3DXVECTOR2& hi, const D3DXVECTOR2& v0, const D3DXVECTOR2& v1,
                         const D3DXVECTOR2& v2);

class CPPhysicWorld {
public:
    // A grid of more cells than this, or whose filing would visit more cells
    // than kMaxCellVisits, is refused: its queries are empty, its heights 0.
    static constexpr int64_t kMaxCells = 16 * 1024 * 1024;
    static constexpr int64_t kMaxCellVisits = 8 * 1024 * 1024;
    static constexpr float kCellSize = 4.0f;

    CPPhysicWorld() = default;
    virtual ~CPPhysicWorld();
    CPPhysicWorld(const CPPhysicWorld&) = delete;
    CPPhysicWorld& operator=(const CPPhysicWorld&) = delete;

    // Builds the tables and the grid from a mesh: `vertexCount` vertices of
    // `stride` bytes whose first three floats are the position, a 16-bit index
    // list (a trailing partial triangle is dropped) and the holder's world
    // matrix (row vectors). Replaces any earlier terrain and publishes the
    // tables (GetTerrainTables). False when the terrain was refused (it is
    // then empty).
    bool BuildTerrainGrid(const void* vertices, size_t vertexCount, size_t stride, const uint16_t* indices,
                          size_t indexCount, const D3DXMATRIX& world);

    // The same from the terrain's render object, placed by its holder's world
    // matrix (identity without a holder).
    bool BuildTerrainGrid(CPRenderObject* terrain);

    // The terrain triangles around a body's world box, into its ground list
    // (rewritten in place, never allocated); the tables and counts are handed
    // back as the simulator expects.
    void QueryTerrainTriangles(const neV3& minBound, const neV3& maxBound, PhysicGroundList& candidates,
                               const neTriangle*& triangles, const neV3*& vertices, int32_t& candidateCount,
                               int32_t& triangleCount) const;

    // The height of the terrain vertex nearest to the point among the
    // triangles of its cell (0 when none lies within 1000).
    float GetTerrainHeight(const Vector3& point) const;
    TerrainCell GetCell(const Vector3& point) const;

    const Vector3& GetOrigin() const { return origin_; }
    int32_t GetCellCountX() const { return nx_; }
    int32_t GetCellCountY() const { return ny_; }
    // The triangles filed in a cell, in index-list order.
    const int32_t* CellTriangles(int32_t x, int32_t y, int32_t& count) const;
    const std::vector<neV3>& GetVertexTable() const { return vertices_; }
    const std::vector<neTriangle>& GetTriangleTable() const { return triangles_; }

private:
    void ClearTerrain();
    void PublishTerrain() const;
    size_t CellIndex(int32_t x, int32_t y) const { return static_cast<size_t>(y) * nx_ + x; }

    Vector3 origin_;
    int32_t nx_ = 0;
    int32_t ny_ = 0;
    std::vector<neV3> vertices_;
    std::vector<neTriangle> triangles_;
    // Cell c holds cellTriangles_[cellStart_[c] .. cellStart_[c + 1]).
    std::vector<uint32_t> cellStart_;
    std::vector<int32_t> cellTriangles_;
};
