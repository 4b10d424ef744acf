#pragma once
// A waved patch of ground for probe tests: 6 x 6 quads of 2 x 2 units from
// (ox, oy), two triangles a quad, each vertex at height oz plus what wave()
// gives, asked row by row.
#include "ne_terrain.h"

#include <cstdint>
#include <vector>

struct GroundPatch {
    template <class Wave> GroundPatch(float ox, float oy, float oz, Wave wave)
    {
        for (int y = 0; y <= 6; ++y)
            for (int x = 0; x <= 6; ++x)
                vertices.push_back({ox + 2.0f * x, oy + 2.0f * y, oz + wave(), 0});
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const int32_t a = y * 7 + x;
                neTriangle t;
                t.indices[0] = a, t.indices[1] = a + 1, t.indices[2] = a + 8;
                triangles.push_back(t);
                t.indices[0] = a, t.indices[1] = a + 8, t.indices[2] = a + 7;
                triangles.push_back(t);
            }
    }
    std::vector<neV3> vertices;
    std::vector<neTriangle> triangles;
};
