// Car damage: the body's vertices grouped into small parts with boxes, and
// impacts that dent the parts they reach.
#include "PGameObject.h"
#include "PRandom.h"
#include "PRenderObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

// A vertex nearer than this to a weld group's first vertex joins that group.
constexpr float kWeldDistance = 0.1f;
// A weld group whose first vertex is nearer than this to a part's first group joins that part. It
// is also the size a small part's box takes in each axis.
constexpr float kPartDistance = 0.3f;
// A part whose box diagonal is shorter than this gets the fixed-size box instead of one fitted to
// its groups.
constexpr float kSmallPart = 0.4f;
// The distance along which an impact is tested, from its point in its direction.
constexpr float kImpactReach = 1.7f;
// The diffuse written to each vertex an impact reaches, replacing the 0xFFFFFFFF that SplitParts
// sets.
constexpr D3DCOLOR kDentColour = 0x96FFFFFFu;

// Only exact, case-sensitive matches count, so a name such as "w0x" is not a wheel and its mesh is
// split into parts.
bool IsWheel(const std::string& name)
{
    static constexpr std::array<std::string_view, 8> kWheels = {"w0", "w0d", "w1", "w1d",
                                                                "w2", "w2d", "w3", "w3d"};
    return std::find(kWheels.begin(), kWheels.end(), name) != kWheels.end();
}

// Indexes without a range check, so r must name a vertex the mesh still holds; SplitParts calls it
// right after listing them.
D3DXVECTOR3 PositionOf(const CPRenderObject::VertexRef& r)
{
    const MeshVertex& v = r.mesh->GetVertexList()[static_cast<size_t>(r.index)];
    return {v.x, v.y, v.z};
}

// Points filed in cubes of the search radius, so that the points near one
// are found among its 27 neighbouring cubes. Points that are not finite are
// near nothing and are not filed.
class PointGrid {
  public:
    explicit PointGrid(float radius) : radius_(radius) {}

    void Insert(const D3DXVECTOR3& p, int32_t id)
    {
        if (Finite(p))
            cells_[Key(Cell(p.x), Cell(p.y), Cell(p.z))].push_back(id);
    }

    // Ids filed near p, ascending.
    void Near(const D3DXVECTOR3& p, std::vector<int32_t>& out) const
    {
        // Only the 27 cubes around p's cube are searched. With cubes one radius wide, every point
        // within the radius lies in one of them, but farther points do too, so callers still test
        // the distance.
        out.clear();
        if (!Finite(p))
            return;
        const int64_t cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz)
                    if (auto it = cells_.find(Key(cx + dx, cy + dy, cz + dz)); it != cells_.end())
                        out.insert(out.end(), it->second.begin(), it->second.end());
        // Sorting makes GroupGreedily take later points in ascending order, and unique drops any
        // id filed twice.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

  private:
    static bool Finite(const D3DXVECTOR3& p)
    {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    // Far-away cubes share the outermost cell; the distance test still decides.
    int64_t Cell(float v) const
    {
        // Dividing in double keeps large coordinates in their right cube. For example, with radius
        // 0.1, v = 0.25 gives floor(2.5) = 2 and v = -0.05 gives floor(-0.5) = -1.
        return static_cast<int64_t>(std::clamp(std::floor(static_cast<double>(v) / radius_), -1.0e6, 1.0e6));
    }
    static uint64_t Key(int64_t x, int64_t y, int64_t z)
    {
        constexpr int64_t kBias = 1 << 20; // cells lie within +-1e6 + 1
        // The bias of 2^20 makes each coordinate non-negative and below 2^21, so the three 21-bit
        // fields at shifts 42, 21 and 0 never overlap; cube (0,0,0) packs 1048576 into each field.
        return (static_cast<uint64_t>(x + kBias) << 42) | (static_cast<uint64_t>(y + kBias) << 21) |
               static_cast<uint64_t>(z + kBias);
    }

    float radius_;
    std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
};

// Greedy in order: each unmarked point starts a group that every later
// unmarked point nearer than the radius joins. Returns the groups as lists of
// point numbers, in order.
std::vector<std::vector<int32_t>> GroupGreedily(const std::vector<D3DXVECTOR3>& points, float radius)
{
    PointGrid grid(radius);
    for (size_t i = 0; i < points.size(); ++i)
        grid.Insert(points[i], static_cast<int32_t>(i));
    std::vector<uint8_t> marked(points.size(), 0);
    std::vector<std::vector<int32_t>> groups;
    std::vector<int32_t> near;
    // Distance is measured from the group's first point only, with no chaining. With radius 0.1,
    // points at x = 0, 0.08 and 0.16 give the groups {0, 1} and {2}, because 0.16 is not nearer
    // than 0.1 to 0.
    for (size_t i = 0; i < points.size(); ++i) {
        if (marked[i])
            continue;
        std::vector<int32_t>& group = groups.emplace_back();
        group.push_back(static_cast<int32_t>(i));
        // A point that is not finite finds no neighbours and stays a group of one.
        grid.Near(points[i], near);
        for (const int32_t j : near) {
            // Every earlier point already starts or belongs to a group, marked points belong to an
            // earlier group, and j == i is the group's own start.
            if (static_cast<size_t>(j) <= i || marked[static_cast<size_t>(j)])
                continue;
            const D3DXVECTOR3 d = points[static_cast<size_t>(j)] - points[i];
            // The test is strict, so a point exactly one radius away is left for another group.
            if (D3DXVec3Length(&d) < radius) {
                group.push_back(j);
                marked[static_cast<size_t>(j)] = 1;
            }
        }
    }
    return groups;
}

} // namespace

void CPRenderObject::SplitParts()
{
    // Marks the object for Deform and drops earlier parts, so calling this again rebuilds the
    // parts from the current vertices.
    deformable_ = 1;
    damageParts_.clear();

    std::vector<VertexRef> refs;
    // Resets each gathered vertex's diffuse, so no dent colour from an earlier split remains, and
    // lists the vertex by mesh and index.
    auto take = [&refs](CPRenderObject* mesh) {
        std::vector<MeshVertex>& vertices = mesh->GetVertexList();
        for (size_t i = 0; i < vertices.size(); ++i) {
            vertices[i].diffuse = 0xFFFFFFFFu;
            refs.push_back({mesh, static_cast<int32_t>(i)});
        }
    };
    take(this);
    if (owner_) {
        std::vector<CPObjectRef> subtree;
        owner_->CollectSubtree(subtree);
        for (const CPObjectRef& ref : subtree) {
            auto* object = ref.GetAs<CPGameObject>();
            // Wheels, meshes of other render types, and objects that are not game objects keep
            // their vertices out of the parts.
            if (!object || object->GetRenderType() != kRenderMesh || IsWheel(object->GetName()))
                continue;
            auto* mesh = dynamic_cast<CPRenderObject*>(object->GetRenderObject());
            // This mesh's vertices are listed once, above.
            if (mesh && mesh != this)
                take(mesh);
        }
    }

    std::vector<D3DXVECTOR3> positions;
    positions.reserve(refs.size());
    for (const VertexRef& r : refs)
        positions.push_back(PositionOf(r));
    // First stage: weld groups of indices into refs and positions.
    const std::vector<std::vector<int32_t>> welds = GroupGreedily(positions, kWeldDistance);

    std::vector<D3DXVECTOR3> firsts;
    firsts.reserve(welds.size());
    for (const auto& weld : welds)
        firsts.push_back(positions[static_cast<size_t>(weld.front())]);
    // The second stage groups only each weld group's first vertex, so a part's members and its box
    // depend on those positions, not on every vertex.
    const std::vector<std::vector<int32_t>> parts = GroupGreedily(firsts, kPartDistance);

    // Boxes are placed with the owner's world matrix when there is an owner, otherwise with this
    // object's own.
    const D3DXMATRIX& world = owner_ ? owner_->GetWorldMatrix() : worldMatrix_;
    damageParts_.reserve(parts.size());
    for (const auto& members : parts) {
        DamagePart& part = damageParts_.emplace_back();
        // The bounds span the first vertices of the part's weld groups.
        D3DXVECTOR3 lo = firsts[static_cast<size_t>(members.front())];
        D3DXVECTOR3 hi = lo;
        for (const int32_t k : members) {
            const D3DXVECTOR3& p = firsts[static_cast<size_t>(k)];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            WeldGroup& group = part.groups.emplace_back();
            for (const int32_t r : welds[static_cast<size_t>(k)])
                group.push_back(refs[static_cast<size_t>(r)]);
        }
        const D3DXVECTOR3 extent = hi - lo;
        // Example: first vertices spanning (0,0,0) to (0.3,0.2,0) give a diagonal of about 0.36,
        // under kSmallPart, so the box gets lo where a fitted box takes its centre and
        // kPartDistance in each axis. A span to (0.4,0,0) gives a fitted box centred at (0.2,0,0).
        if (D3DXVec3Length(&extent) >= kSmallPart)
            part.box = CPBoundingBox((lo + hi) * 0.5f, extent * 0.5f);
        else
            part.box = CPBoundingBox(lo, {kPartDistance, kPartDistance, kPartDistance});
        // Placed with the car now, so that an impact before its next move
        // meets the boxes where the car stands.
        part.box.SetWorldMatrix(part.box.GetLocalMatrix() * world);
        part.box.RecomputePlanes();
    }
}

void CPRenderObject::Deform(CrtRandom& random, D3DXVECTOR3 point, D3DXVECTOR3 direction, float amount)
{
    // Nothing dents an object that was never split, and an amount of 0.01 or less, or NaN, is
    // ignored.
    if (!deformable_ || !(amount > 0.01f))
        return;
    for (DamagePart& part : damageParts_) {
        // A part takes impacts until its damage reaches 1, and the amount is not capped: 0.9 plus
        // 0.5 leaves 1.4, and the part takes no further impacts.
        if (part.damage >= 1.0f)
            continue;
        // Each part starts from the full reach, so one impact can dent several parts.
        float distance = kImpactReach;
        D3DXPLANE plane;
        if (!part.box.IntersectSegment(point, direction, distance, plane))
            continue;
        // Every impact that reaches the part adds its full amount, whatever the distance.
        part.damage += amount;
        for (const WeldGroup& group : part.groups) {
            for (const VertexRef& r : group) {
                // If LauncherRand yields 0 to 32767, this gives an angle from 0.05 down to -0.05
                // radians: 0 gives 0.05 and 32767 gives -0.05.
                auto jitter = [&random] {
                    return 0.05f - static_cast<float>(LauncherRand(random)) / 32767.0f * 0.1f;
                };
                // The three angles are drawn before the range check, so each listed vertex takes
                // three draws from random whether or not its mesh still holds it.
                const float roll = jitter();
                const float pitch = jitter();
                const float yaw = jitter();
                std::vector<MeshVertex>& vertices = r.mesh->GetVertexList();
                // A mesh rebuilt since the split no longer holds the vertex.
                if (r.index < 0 || static_cast<size_t>(r.index) >= vertices.size())
                    continue;
                MeshVertex& v = vertices[static_cast<size_t>(r.index)];
                D3DXMATRIX m;
                // Only the normal turns, by a small random rotation of its own for each vertex.
                // Positions stay put, so the dent shows only in shading and colour.
                D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
                const D3DXVECTOR3 n{v.nx, v.ny, v.nz};
                D3DXVECTOR3 turned;
                D3DXVec3TransformNormal(&turned, &n, &m);
                // Renormalised so that the turned normal keeps unit length.
                D3DXVec3Normalize(&turned, &turned);
                v.nx = turned.x;
                v.ny = turned.y;
                v.nz = turned.z;
                v.diffuse = kDentColour;
            }
        }
    }
}
