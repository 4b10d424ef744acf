/*
 * Builds an object's ground shadow as a mesh of the terrain triangles it touches, textured through
 * a parallelogram frame on the ground plane. ProjectFootprint places the object's widened bottom
 * corners in the world and hands them to BuildShadowMesh. BuildShadowMesh grows the frame with
 * GrowFootprintFrame to take in the far corner. It then copies each touched terrain triangle once,
 * slightly raised, with texture coordinates from the inverse of the frame map. Each call replaces
 * the shadow mesh's vertex, index and source vertex lists.
 */
#include "PFootprint.h"

#include "PGameObject.h"
#include "PPhysicData.h"
#include "PRenderObject.h"
#include "PTerrainTables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr float kWiden = 0.1f;
// The height by which shadow vertices are raised above the terrain points they copy.
constexpr float kLift = 0.03f;
// A squared edge length at or below this counts as a zero-length edge.
constexpr float kTiny = 1e-30f;

float LengthSq(const D3DXVECTOR2& v)
{
    return v.x * v.x + v.y * v.y;
}

// The affine map of frame coordinates to the ground.
D3DXMATRIX FrameMatrix(const D3DXVECTOR2& o, const D3DXVECTOR2& e1, const D3DXVECTOR2& e2)
{
    // With row vectors, the frame point (u, v) maps to o + u·e1 + v·e2. For example, o (2,3), e1
    // (1,0), e2 (0,2) send (0.5, 1) to (2.5, 5).
    return D3DXMATRIX(e1.x, e1.y, 0, 0, e2.x, e2.y, 0, 0, 0, 0, 1, 0, o.x, o.y, 0, 1);
}

} // namespace

// Grows the frame to cover t, t+e1 and t+e2 as well as its own unit square, keeping the edge
// directions. The three points are taken into frame coordinates and boxed together with [0,1]².
// Three corners of that box map back to the new o, e1 and e2. For example, o (0,0), e1 (1,0), e2
// (0,1) and t (2,0) give e1 (3,0), with o and e2 unchanged.
void GrowFootprintFrame(D3DXVECTOR2& o, D3DXVECTOR2& e1, D3DXVECTOR2& e2, const D3DXVECTOR2& t)
{
    const D3DXMATRIX m = FrameMatrix(o, e1, e2);
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &m)) {
        const D3DXVECTOR2 points[3] = {t, t + e1, t + e2};
        D3DXVECTOR2 frame[3];
        D3DXVec2TransformCoordArray(frame, sizeof(D3DXVECTOR2), points, sizeof(D3DXVECTOR2), &inverse, 3);
        float umin = 0, umax = 1, vmin = 0, vmax = 1;
        for (const D3DXVECTOR2& p : frame) {
            umin = std::min(umin, p.x);
            umax = std::max(umax, p.x);
            vmin = std::min(vmin, p.y);
            vmax = std::max(vmax, p.y);
        }
        const D3DXVECTOR2 corners[3] = {{umin, vmin}, {umax, vmin}, {umin, vmax}};
        D3DXVECTOR2 back[3];
        for (int i = 0; i < 3; ++i)
            D3DXVec2TransformCoord(&back[i], &corners[i], &m);
        o = back[0];
        e1 = back[1] - o;
        e2 = back[2] - o;
        return;
    }
    // Without an inverse the frame is flat. A zero-length edge is simply replaced by the vector
    // from o to t.
    if (LengthSq(e1) <= kTiny) {
        e1 = t - o;
        return;
    }
    if (LengthSq(e2) <= kTiny) {
        e2 = t - o;
        return;
    }
    // Here both edges lie on one line, and s is e2 measured in units of e1. For s < 0 the origin
    // moves back and e1 lengthens to reach its old end. For example, e1 (2,0) and e2 (-2,0) give s
    // = -1, o moves by (-2,0), and e1 becomes (4,0). For s > 1, e1 takes e2.
    const float s = (e1.x * e2.x + e1.y * e2.y) / LengthSq(e1);
    D3DXVECTOR2 w = t;
    if (s < 0) {
        o += e1 * s;
        w += e1 * s;
        e1 = e1 * (1 - s);
    } else if (s > 1) {
        e1 = e2;
    }
    e2 = w - o;
}

void BuildShadowMesh(const CPObjectRef& shadowObject, D3DXVECTOR2 origin, D3DXVECTOR2 farPoint,
                     D3DXVECTOR2 edge1, D3DXVECTOR2 edge2, const CPObjectRef& physicsRef,
                     const TerrainTables& terrain)
{
    auto* shadow = shadowObject.GetAs<CPGameObject>();
    auto* mesh = shadow ? dynamic_cast<CPRenderObject*>(shadow->GetRenderObject()) : nullptr;
    if (!mesh)
        return;
    GrowFootprintFrame(origin, edge1, edge2, farPoint);

    // Frame coordinates plus (1, 0): the texture frame's origin is O - E1.
    const D3DXMATRIX m = FrameMatrix(origin - edge1, edge1, edge2);
    D3DXMATRIX texture;
    if (!D3DXMatrixInverse(&texture, nullptr, &m))
        return;

    std::vector<MeshVertex>& vertices = mesh->GetVertexList();
    std::vector<uint16_t>& indices = mesh->GetIndexList();
    // Cleared before the physics and terrain check, so without either the mesh ends up empty.
    vertices.clear();
    indices.clear();
    mesh->GetSourceVertexList().clear();

    auto* physics = physicsRef.GetAs<CPPhysicData>();
    if (physics && terrain.vertices && terrain.triangles) {
        const PhysicGroundList& ground = physics->GetGroundList();
        // Clamped to the list's capacity so that reading stays within the stored indices.
        const int32_t count = std::clamp(ground.count, 0, PhysicGroundList::kCapacity);
        std::vector<std::array<int32_t, 3>> used;
        used.reserve(static_cast<size_t>(count));
        for (int32_t n = 0; n < count; ++n) {
            const int32_t t = ground.indices[n];
            if (t < 0 || t >= terrain.triangleCount)
                continue;
            const neTriangle& triangle = terrain.triangles[t];
            // A triangle is keyed by its sorted corner indices, so one listed twice, even with its
            // corners in another order, is added once.
            std::array<int32_t, 3> key = {triangle.indices[0], triangle.indices[1], triangle.indices[2]};
            if (std::any_of(key.begin(), key.end(),
                            [&](int32_t v) { return v < 0 || v >= terrain.vertexCount; }))
                continue;
            std::sort(key.begin(), key.end());
            // Compared a corner at a time: inline, where the arrays' == calls memcmp.
            if (std::any_of(used.begin(), used.end(), [&](const std::array<int32_t, 3>& u) {
                    return u[0] == key[0] && u[1] == key[1] && u[2] == key[2];
                }))
                continue;
            used.push_back(key);
            // Each kept triangle gets three new vertices with consecutive indices; no vertex is
            // shared between triangles.
            for (const int32_t v : triangle.indices) {
                const neV3& p = terrain.vertices[v];
                MeshVertex out;
                out.x = p.x;
                out.y = p.y;
                out.z = p.z + kLift;
                out.nz = 1.0f;
                out.diffuse = 0xFFFFFFFFu;
                const D3DXVECTOR2 ground2{p.x, p.y};
                D3DXVECTOR2 ab;
                D3DXVec2TransformCoord(&ab, &ground2, &texture);
                // Undoes the +1 of the shifted texture frame, leaving the point's coordinates in
                // the grown frame: 0 to 1 across the footprint.
                out.u0 = ab.x - 1.0f;
                out.v0 = ab.y;
                indices.push_back(static_cast<uint16_t>(vertices.size()));
                vertices.push_back(out);
            }
        }
    }
    // The source list becomes a copy of the finished vertices.
    mesh->GetSourceVertexList() = vertices;
}

void ProjectFootprint(const CPObjectRef& shadowObject, const D3DXMATRIX* world, const CPObjectRef& physics,
                      const TerrainTables& terrain)
{
    auto* shadow = shadowObject.GetAs<CPGameObject>();
    if (!shadow || !world)
        return;
    const D3DXVECTOR3 h = shadow->GetBounds().half;
    // Corner 2 lies only 2·kWiden along y from corner 0, so the second edge starts short. Corner
    // 3, the far point, makes the grow step stretch that edge to hy + kWiden. For example, with hy
    // 1 the edge spans y from -1.1 to -0.9 before growing and from -1.1 to 1.1 after.
    const D3DXVECTOR3 corners[4] = {{-h.x - kWiden, -h.y - kWiden, -h.z},
                                    {h.x + kWiden, -h.y - kWiden, -h.z},
                                    {-h.x - kWiden, kWiden - h.y, -h.z},
                                    {-h.x - kWiden, h.y - kWiden, -h.z}};
    D3DXVECTOR3 placed[4];
    D3DXVec3TransformCoordArray(placed, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), world, 4);
    const D3DXVECTOR2 p[4] = {{placed[0].x, placed[0].y},
                              {placed[1].x, placed[1].y},
                              {placed[2].x, placed[2].y},
                              {placed[3].x, placed[3].y}};
    // The edges run from p[0] to p[1] and to p[2]; p[3] is the point the frame must grow to cover.
    BuildShadowMesh(shadowObject, p[0], p[3], p[1] - p[0], p[2] - p[0], physics, terrain);
}
