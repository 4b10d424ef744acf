#pragma once
// A car's shadow as a decal on the ground: the rectangle of the shadow
// object's box, carried into the world and seen from above, and the ground
// triangles under it, lifted a little and mapped so that the shadow texture
// stretches over the rectangle. The world is z-up: x and y span the ground.
#include "PObject.h"
#include "d3dx_math.h"

struct TerrainTables;

// A parallelogram: origin O and edges E1, E2. The point O + u E1 + v E2 has
// frame coordinates (u, v); the frame covers u and v from 0 to 1.
// Enlarges the frame so that it covers t. Edges that are parallel or zero are
// widened along the first edge instead.
void GrowFootprintFrame(D3DXVECTOR2& origin, D3DXVECTOR2& edge1, D3DXVECTOR2& edge2, const D3DXVECTOR2& t);

// Rebuilds the shadow object's mesh from the terrain triangles (of the tables)
// of the physics record's ground list under the frame grown to reach farPoint. Each triangle
// is taken once, however often and in whatever vertex order it is listed;
// entries that name no terrain triangle or vertex are skipped, and at most
// the list's capacity is read. A frame without area keeps the previous mesh.
void BuildShadowMesh(const CPObjectRef& shadowObject, D3DXVECTOR2 origin, D3DXVECTOR2 farPoint,
                     D3DXVECTOR2 edge1, D3DXVECTOR2 edge2, const CPObjectRef& physics,
                     const TerrainTables& terrain);

// The shadow of a car placed by world: the shadow object's box widened by 0.1
// on every side, laid on the ground under the car.
void ProjectFootprint(const CPObjectRef& shadowObject, const D3DXMATRIX* world, const CPObjectRef& physics,
                      const TerrainTables& terrain);
