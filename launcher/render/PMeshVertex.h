#pragma once
// The vertex of every engine mesh: position, normal, diffuse and specular
// colours, two texture coordinate pairs (48 bytes).
#include "PVector.h"
#include "d3d9.h"

#include <cstdint>

struct MeshVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    D3DCOLOR diffuse = 0;
    D3DCOLOR specular = 0;
    float u0 = 0, v0 = 0;
    float u1 = 0, v1 = 0;
};
static_assert(sizeof(MeshVertex) == 48);

// XYZ | NORMAL | DIFFUSE | SPECULAR | TEX2
constexpr DWORD kMeshVertexFvf = 0x2D2;

// The vertex's position placed by a matrix as a point, its normal turned as a
// direction; the rest of `out` is left as it is (`out` may be `in`).
[[gnu::always_inline]] inline void PlaceVertex(const MeshVertex& in, MeshVertex& out, const D3DXMATRIX& m)
{
    const Vector3 p = TransformPoint({in.x, in.y, in.z}, m);
    const Vector3 n = TransformDirection({in.nx, in.ny, in.nz}, m);
    out.x = p.x, out.y = p.y, out.z = p.z;
    out.nx = n.x, out.ny = n.y, out.nz = n.z;
}
