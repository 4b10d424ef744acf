#pragma once
// The level ground's terrain tables as the physics world holds them: world-
// space vertices and triangles whose first three fields index the vertices.
// The physics world publishes them whenever it builds its terrain; readers
// outside the game world (the renderer's shadow footprint) take them from the
// context (LauncherContext::terrain).
#include "ne_terrain.h"

#include <cstdint>

struct TerrainTables {
    const neV3* vertices = nullptr;
    int32_t vertexCount = 0;
    const neTriangle* triangles = nullptr;
    int32_t triangleCount = 0;
};
