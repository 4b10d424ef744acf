#pragma once
#include <cstdint>

// A point of the simulator's terrain tables: x, y, z and a spare fourth float.
struct neV3 {
    float x = 0, y = 0, z = 0, w = 0;
};

// A terrain triangle: three indices into the vertex table, a material index,
// a flag and the caller's data.
struct neTriangle {
    int32_t indices[3] = {-1, -1, -1};
    int32_t materialID = 0;
    uint32_t flag = 0;
    void* userData = nullptr;
};
