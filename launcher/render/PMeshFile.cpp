#include "PMeshFile.h"

#include "PStringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kNameSize = 260;
constexpr size_t kPlacementSize = 28;
constexpr size_t kShapeSize = 52;
constexpr size_t kBoxRecordSize = 96;
// The smallest node of each layout: its fixed fields and empty counts.
constexpr size_t kMinPlainNode = 4 + kNameSize + 4 + 4 + 4 + 4;
constexpr size_t kMinP3dNode = 4 + kNameSize + kPlacementSize + kShapeSize + 4 + 4 + 4 + 4;
constexpr size_t kMinAnimatedNode = kNameSize + kPlacementSize + 2 * kShapeSize + 8 + 4 + 4;

constexpr const char* kUnfiniteShape = "a placement or shape that is not a finite number";

size_t SmallestNode(MeshKind kind)
{
    return kind == MeshKind::kAnimated ? kMinAnimatedNode
           : kind == MeshKind::kP3d    ? kMinP3dNode
                                       : kMinPlainNode;
}

// A 260-byte name field: up to its first zero byte, lower-cased.
bool Name(ByteCursor& in, std::string& out)
{
    char field[kNameSize];
    if (!in.Bytes(field, sizeof field))
        return false;
    out.assign(field, std::find(field, field + kNameSize, '\0'));
    ToLower(out);
    return true;
}

// The kind, then twelve finite floats.
bool Shape(ByteCursor& in, MeshShape& s)
{
    float f[12];
    if (!in.Int(s.kind) || !in.FiniteFloats(f, 12, kUnfiniteShape))
        return false;
    s.sizeX = f[0], s.height = f[1], s.sizeY = f[2];
    s.position = D3DXVECTOR3(f[3], f[4], f[5]);
    s.rotation = D3DXQUATERNION(f[6], f[7], f[8], f[9]);
    s.diameter = f[10];
    s.mass = f[11];
    return true;
}

bool Shapes(ByteCursor& in, std::vector<MeshShape>& out)
{
    int32_t n = 0;
    if (!in.Count(n, kShapeSize))
        return false;
    out.resize(static_cast<size_t>(n));
    for (MeshShape& s : out)
        if (!Shape(in, s))
            return false;
    return true;
}

// A vertex count and the vertices, an index count and the indices: every
// vertex position and normal finite, every index one of those vertices.
bool Geometry(ByteCursor& in, std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices)
{
    int32_t v = 0;
    if (!in.Count(v, sizeof(MeshVertex)))
        return false;
    const size_t vertexAt = in.Position();
    vertices.resize(static_cast<size_t>(v));
    in.Bytes(vertices.data(), vertices.size() * sizeof(MeshVertex));
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Position and normal lead the vertex; colours and texture
        // coordinates follow and may hold any bits.
        const float* f = &vertices[i].x;
        for (size_t k = 0; k < 6; ++k)
            if (!std::isfinite(f[k]))
                return in.RefuseAt(vertexAt + i * sizeof(MeshVertex) + k * sizeof(float),
                                   "a vertex position or normal that is not a finite number");
    }
    int32_t n = 0;
    if (!in.Count(n, sizeof(uint16_t)))
        return false;
    const size_t indexAt = in.Position();
    indices.resize(static_cast<size_t>(n));
    in.Bytes(indices.data(), indices.size() * sizeof(uint16_t));
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= v)
            return in.RefuseAt(indexAt + i * sizeof(uint16_t), "an index past the last vertex");
    return true;
}

bool Node(ByteCursor& in, MeshKind kind, int depth, MeshNodeRecord& node)
{
    if (depth > kMaxMeshNodeDepth)
        return in.Refuse(nullptr);
    node.offset = in.Position();
    int32_t ignored = 0;
    switch (kind) {
    case MeshKind::kPlain: {
        int32_t boxes = 0;
        if (!in.Int(ignored) || !Name(in, node.name) || !Geometry(in, node.vertices, node.indices) ||
            !in.Count(boxes, kBoxRecordSize))
            return false;
        node.boxes.resize(static_cast<size_t>(boxes));
        for (auto& [centre, half] : node.boxes) {
            uint8_t record[kBoxRecordSize];
            in.Bytes(record, sizeof record);
            std::memcpy(&centre, record, sizeof centre);
            std::memcpy(&half, record + 16, sizeof half);
        }
        break;
    }
    case MeshKind::kP3d: {
        float placement[7];
        if (!in.Int(ignored) || !Name(in, node.name) || !in.FiniteFloats(placement, 7, kUnfiniteShape))
            return false;
        node.position = D3DXVECTOR3(placement[0], placement[1], placement[2]);
        node.rotation = D3DXQUATERNION(placement[3], placement[4], placement[5], placement[6]);
        if (!Shape(in, node.body) || !Geometry(in, node.vertices, node.indices) || !Shapes(in, node.shapes))
            return false;
        break;
    }
    case MeshKind::kAnimated:
        // The placement is not used; the body and box shapes are.
        if (!Name(in, node.name) || !in.Skip(kPlacementSize) || !Shape(in, node.body) ||
            !Shape(in, node.box) || !ReadVertexAnimation(in, node.animation) || !Shapes(in, node.shapes))
            return false;
        break;
    }
    int32_t children = 0;
    if (!in.Count(children, SmallestNode(kind)))
        return false;
    node.children.resize(static_cast<size_t>(children));
    for (MeshNodeRecord& child : node.children)
        if (!Node(in, kind, depth + 1, child))
            return false;
    return true;
}

// What may follow the nodes: nothing, or the named-matrix block (a count,
// then per entry a length-prefixed name and 12 floats) up to the last byte.
// Bytes past it belong to no part of a mesh file.
bool Tail(ByteCursor& in)
{
    if (in.Left() == 0)
        return true;
    int32_t entries = 0;
    if (!in.Count(entries, 4 + 12 * sizeof(float)))
        return false;
    for (int32_t i = 0; i < entries; ++i) {
        int32_t length = 0;
        if (!in.Count(length, 1) || !in.Skip(static_cast<size_t>(length)) || !in.Skip(12 * sizeof(float)))
            return false;
    }
    return in.Left() == 0 || in.Refuse("bytes after the last node and its named-matrix block");
}

} // namespace

bool ReadVertexAnimation(ByteCursor& in, VertexAnimationRecord& out)
{
    VertexAnimationRecord a;
    // Every frame holds at least its two counts.
    if (!in.Count(a.frameCount, 8) || !in.Float(a.storedTime))
        return false;
    a.frames.resize(static_cast<size_t>(a.frameCount));
    for (VertexAnimationRecord::Frame& f : a.frames)
        if (!Geometry(in, f.vertices, f.indices))
            return false;
    out = std::move(a);
    return true;
}

bool ReadMeshFile(ByteCursor& in, MeshKind kind, MeshFileRecord& out)
{
    MeshFileRecord file;
    int32_t version = 0;
    if (!in.Int(version) || !in.Int(file.nodeCount))
        return false;
    // An animated-mesh file's first node is read whatever its count says.
    const int32_t first = kind == MeshKind::kAnimated ? 1 : 0;
    if (first) {
        file.nodes.emplace_back();
        if (!Node(in, kind, 1, file.nodes.back()))
            return false;
    }
    const int32_t nodes = file.nodeCount;
    if (nodes > first && static_cast<size_t>(nodes - first) > in.Left() / SmallestNode(kind))
        return in.Refuse(nullptr);
    for (int32_t i = first; i < nodes; ++i) {
        file.nodes.emplace_back();
        if (!Node(in, kind, 1, file.nodes.back()))
            return false;
    }
    if (!Tail(in))
        return false;
    out = std::move(file);
    return true;
}
