#pragma once
// The vertex of every engine mesh: position, normal, diffuse and specular
// colours, two texture coordinate pairs (48 bytes).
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
