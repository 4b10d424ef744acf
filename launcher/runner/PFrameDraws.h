#pragma once
// What a draw of the device's record holds, read back for the frame view and
// its outline: the kind of what it drew, the primitive type and count, the
// captured vertices and where a vertex format keeps its fields. Counts and
// index widths are the device's own answers.
#include "PVector.h"
#include "d3d9.h"
#include "d3dx9.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

enum class DrawKind : uint8_t {
    Sky,
    GroundAndRoad,
    Scenery,
    Cars,
    CarShadows,
    ParticlesAndSprites,
    Lines,
    Fade,
    Blur,
    Interface,
    Other, // a draw none of the above accounts for
    Count
};
constexpr size_t kDrawKinds = static_cast<size_t>(DrawKind::Count);
// "sky", "ground and road", ...
const char* DrawKindName(DrawKind kind);

namespace frame_draws {

// The primitive type and count of any of the three draws.
struct Shape {
    uint32_t type = 0;
    uint32_t primitives = 0;
};
Shape ShapeOf(const d3d_standin::CallRecord& r);

// Bytes of one captured vertex of a draw and how many whole vertices it
// captured (none for a draw the device reads no vertices from).
struct Layout {
    uint32_t stride = 0, count = 0;
};
Layout VertexLayout(const d3d_standin::CallRecord& r);

// A draw's primitives as runs of vertex numbers (into its captured vertices):
// triangles as three, lines as two.
struct Primitives {
    uint32_t type = 0;
    std::vector<uint32_t> vertices;
    size_t Size() const { return type == D3DPT_LINELIST || type == D3DPT_LINESTRIP ? 2 : 3; }
};
Primitives ReadPrimitives(const d3d_standin::Recorder& record, const d3d_standin::CallRecord& r,
                          uint32_t vertexCount);

// Where a vertex format keeps a field: the position first, then the normal,
// the point size, the diffuse and the specular colour; 0 for the field past
// them all (the first texture coordinates).
uint32_t OffsetOf(DWORD fvf, DWORD field);
// Where the format keeps the diffuse colour and the first texture
// coordinates; -1 for none.
int DiffuseOffset(DWORD fvf);
int TextureOffset(DWORD fvf);

inline bool ScreenSpace(DWORD fvf)
{
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
}

inline D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertices + size_t{i} * stride, sizeof p);
    return p;
}

// The two matrices hold the same bits.
inline bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A box of points, empty until it grows.
struct Box {
    D3DXVECTOR3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void Grow(const D3DXVECTOR3& p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    bool Empty() const { return lo.x > hi.x; }
};

// The drawn vertices lie where the drawable's own vertices lie when placed
// by its owner's world matrix: the same box, within 0.05 units and 0.05% of
// its size (the rounding of geometry written in world space), so that even
// the ground plane a few units off is not in place.
bool SameBox(const Box& drawn, const Box& expected);

// The call cleared the whole render target, and succeeded.
bool ClearsWholeTarget(const d3d_standin::CallRecord& r);

} // namespace frame_draws
