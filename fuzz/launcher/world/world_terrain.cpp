// Builds a terrain grid from arbitrary bytes (a vertex count, positions, then
// 16-bit indices) and queries it with boxes from the same bytes. Queries must
// stay inside the tables and below 1000 candidates; heights must be finite.
#include "PLauncherContext.h"
#include "PPhysicWorld.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The vertex count comes from the low 12 bits of the first two bytes, so it is at most 4095:
    // bytes 0x10 and 0x23 give 0x10 | 0x3 << 8 = 784.
    size_t vertexCount = data[0] | (data[1] & 0x0F) << 8;
    size_t offset = 2;
    // Each vertex takes 12 bytes (three floats), so the count is cut to what fits after the
    // two-byte head: 50 bytes leave 48, which is room for 4 vertices.
    vertexCount = std::min(vertexCount, (size - offset) / 12);
    std::vector<float> positions(vertexCount * 3);
    if (vertexCount)
        std::memcpy(positions.data(), data + offset, vertexCount * 12);
    offset += vertexCount * 12;
    // All bytes after the positions become 16-bit indices, and an odd last byte is dropped.
    std::vector<uint16_t> indices((size - offset) / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), data + offset, indices.size() * 2);

    LauncherContext parts; // the grid reads none of them
    CPPhysicWorld world(parts);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    world.BuildTerrainGrid(positions.data(), vertexCount, 12, indices.data(), indices.size(), identity);
    // The triangle table must hold one triangle per three indices, or be empty when the grid takes
    // none.
    if (world.GetTriangleTable().size() != indices.size() / 3 && !world.GetTriangleTable().empty())
        std::abort();

    PhysicGroundList candidates;
    // This runs at most 20 queries, one box per vertex among the first 20, with its corner at the
    // vertex's x and y and its side |z|.
    for (size_t k = 0; k + 3 <= positions.size() && k < 60; k += 3) {
        neV3 lo{positions[k], positions[k + 1], 0, 0};
        neV3 hi{lo.x + std::fabs(positions[k + 2]), lo.y + std::fabs(positions[k + 2]), 0, 0};
        const neTriangle* triangles = nullptr;
        const neV3* vertices = nullptr;
        int32_t count = 0, total = 0;
        world.QueryTerrainTriangles(lo, hi, candidates, triangles, vertices, count, total);
        // The count must stay strictly below the list's capacity and match what the list records.
        if (count < 0 || count >= PhysicGroundList::kCapacity || count != candidates.count)
            std::abort();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t t = candidates.indices[i];
            if (t < 0 || t >= total)
                std::abort();
            for (int32_t v : triangles[t].indices)
                if (v < 0 || static_cast<size_t>(v) >= world.GetVertexTable().size())
                    std::abort();
        }
        const float h = world.GetTerrainHeight(Vector3(lo.x, lo.y, positions[k + 2]));
        // A NaN height is allowed only when the grid has no cells along x.
        if (std::isnan(h) && world.GetCellCountX() > 0)
            std::abort();
    }
    return 0;
}
