#pragma once
// Mesh files in their three node layouts (plain, p3d and animated) and the
// vertex animations inside animated ones, read in one pass into records from
// which the description loader builds game objects. A reader stops at the
// first fault: the cursor then says where it begins and, where there is more
// to say than that the bytes ran out, what it is; the record it fills is left
// as it was.
#include "PByteCursor.h"
#include "PMeshVertex.h"
#include "d3dx_math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A 52-byte shape record: a kind (0 box, 1 cylinder, others ignored) and
// twelve floats.
struct MeshShape {
    int32_t kind = 0;
    float sizeX = 0, height = 0, sizeY = 0;
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    float diameter = 0;
    float mass = 0;
};

// A vertex animation: the frame count, the frame time in 1/2400 s as
// stored, and each frame's vertices and indices.
struct VertexAnimationRecord {
    struct Frame {
        std::vector<MeshVertex> vertices;
        std::vector<uint16_t> indices;
    };
    int32_t frameCount = 0;
    float storedTime = 0;
    std::vector<Frame> frames;
};

struct MeshNodeRecord {
    size_t offset = 0; // where the node begins in its file
    std::string name;  // lower-cased
    // p3d: the placement; p3d and animated: the physics block; animated:
    // the box block.
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    MeshShape body;
    MeshShape box;
    // Plain and p3d: the geometry; plain: the part boxes (centre, half
    // extents); p3d and animated: the collision shapes.
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;
    std::vector<MeshShape> shapes;
    VertexAnimationRecord animation; // animated only
    std::vector<MeshNodeRecord> children;
};

enum class MeshKind { kPlain, kP3d, kAnimated };

struct MeshFileRecord {
    int32_t nodeCount = 0; // as the head says; an animated file holds one node whatever it says
    std::vector<MeshNodeRecord> nodes;
};

// Mesh files whose nodes nest deeper are refused.
inline constexpr int kMaxMeshNodeDepth = 64;

// A whole mesh file of the kind: every count within the bytes left, nodes
// nested no deeper than kMaxMeshNodeDepth, every vertex position and normal,
// placement and shape finite, every index one of its node's vertices, and
// after the nodes nothing but the named-matrix block (read past: nothing uses
// it).
bool ReadMeshFile(ByteCursor& in, MeshKind kind, MeshFileRecord& out);

// A vertex animation at the cursor: a frame count and time, then each
// frame's vertices and indices, checked as a node's geometry is.
bool ReadVertexAnimation(ByteCursor& in, VertexAnimationRecord& out);
