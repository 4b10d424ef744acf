// The three node layouts of mesh files (plain, p3d and animated) and the check
// of a whole file's layout that comes before any of it is built.
#include "PAnimatedObject.h"
#include "PAnimation.h"
#include "PMeshBytes.h"
#include "PPhysicData.h"
#include "PRdfLoader.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PStringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

constexpr size_t kNameSize = 260;
constexpr size_t kPlacementSize = 28;
constexpr size_t kShapeSize = 52;
constexpr size_t kBoxRecordSize = 96;
// The smallest node of each layout: its fixed fields and empty counts.
constexpr size_t kMinPlainNode = 4 + kNameSize + 4 + 4 + 4 + 4;
constexpr size_t kMinP3dNode = 4 + kNameSize + kPlacementSize + kShapeSize + 4 + 4 + 4 + 4;
constexpr size_t kMinAnimatedNode = kNameSize + kPlacementSize + 2 * kShapeSize + 8 + 4 + 4;

// A 52-byte shape record.
struct Shape {
    int32_t kind = 0;
    float sizeX = 0, height = 0, sizeY = 0;
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    float diameter = 0;
    float mass = 0;
};

Shape ReadShape(CPResourceFile& f)
{
    Shape s;
    s.kind = f.ReadInt();
    s.sizeX = f.ReadFloat();
    s.height = f.ReadFloat();
    s.sizeY = f.ReadFloat();
    s.position.x = f.ReadFloat();
    s.position.y = f.ReadFloat();
    s.position.z = f.ReadFloat();
    s.rotation.x = f.ReadFloat();
    s.rotation.y = f.ReadFloat();
    s.rotation.z = f.ReadFloat();
    s.rotation.w = f.ReadFloat();
    s.diameter = f.ReadFloat();
    s.mass = f.ReadFloat();
    return s;
}

// A 260-byte name field: up to its first zero byte, lower-cased.
std::string ReadName(CPResourceFile& f)
{
    char field[kNameSize];
    f.Read(field, sizeof field);
    std::string name(field, std::find(field, field + kNameSize, '\0'));
    return ToLower(name);
}

D3DXQUATERNION Inverted(const D3DXQUATERNION& q)
{
    return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
}

// The box of a box shape: centred on the shape, turned by the engine's
// reading of its quaternion.
CPBoundingBox ShapeBox(const Shape& s)
{
    CPBoundingBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(s.sizeX / 2, s.sizeY / 2, s.height / 2));
    const D3DXQUATERNION q = Inverted(s.rotation);
    D3DXMATRIX r, t;
    D3DXMatrixRotationQuaternion(&r, &q);
    D3DXMatrixTranslation(&t, s.position.x, s.position.y, s.position.z + s.height / 2);
    box.SetLocalMatrix(r * t);
    return box;
}

// Collision shapes: boxes to the physics record (when there is one) and to
// the part boxes, cylinders to the physics record; other kinds are skipped.
void ReadShapes(CPResourceFile& f, CPGameObject& node, CPPhysicData* physics)
{
    const int32_t count = f.ReadInt();
    for (int32_t i = 0; i < count; ++i) {
        const Shape s = ReadShape(f);
        if (s.kind == 0) {
            if (physics)
                physics->AddBox(s.position + D3DXVECTOR3(0, 0, s.height / 2), s.rotation, s.sizeX, s.height,
                                s.sizeY, s.mass);
            node.GetPartBoxes().push_back(ShapeBox(s));
        } else if (s.kind == 1 && physics) {
            physics->AddCylinder(s.position, Inverted(s.rotation), s.diameter, s.height, s.mass);
        }
    }
}

// V vertices in the loader's colour, then I indices, into the mesh. With
// limits, they grow to take in every vertex.
void ReadGeometry(CPResourceFile& f, CPRenderObject& mesh, uint32_t colour, D3DXVECTOR3* lo = nullptr,
                  D3DXVECTOR3* hi = nullptr)
{
    std::vector<MeshVertex>& vertices = mesh.GetVertexList();
    vertices.resize(static_cast<size_t>(f.ReadInt()));
    f.Read(vertices.data(), vertices.size() * sizeof(MeshVertex));
    if (lo && hi) {
        D3DXVECTOR3 l = *lo, h = *hi;
        for (MeshVertex& v : vertices) {
            v.diffuse = colour;
            l = {std::min(l.x, v.x), std::min(l.y, v.y), std::min(l.z, v.z)};
            h = {std::max(h.x, v.x), std::max(h.y, v.y), std::max(h.z, v.z)};
        }
        *lo = l, *hi = h;
    } else {
        for (MeshVertex& v : vertices)
            v.diffuse = colour;
    }
    mesh.GetSourceVertexList() = vertices;
    std::vector<uint16_t>& indices = mesh.GetIndexList();
    indices.resize(static_cast<size_t>(f.ReadInt()));
    f.Read(indices.data(), indices.size() * sizeof(uint16_t));
}

const PRdfLoader::Section& SectionOf(const PRdfLoader::Sections& sections, const std::string& name)
{
    static const PRdfLoader::Section kEmpty;
    auto it = sections.find(name);
    return it == sections.end() ? kEmpty : it->second;
}

void AddChildNode(CPGameObject& parent, std::unique_ptr<CPGameObject> child)
{
    CPGameObject* c = child.get();
    parent.Adopt(std::move(child));
    parent.AddChild(CPObjectRef(c));
}

// The animation at the reader, through the manager under key; without a
// manager the data is passed over and nothing is filed.
CPObjectRef ReadVertexAnimation(CPResourceFile& f, const std::string& key)
{
    if (CPAnimationManager* manager = GetAnimationManager())
        return manager->GetAnimation(key, f);
    const size_t at = f.GetPosition();
    SkipBytes(f, CPAnimation::MeasureData(f.GetData() + at, f.GetSize() - at));
    return {};
}

constexpr const char* kUnfiniteShape = "a placement or shape that is not a finite number";

// A shape count and the shapes: the kind, then twelve finite floats each.
bool CheckShapes(MeshBytes& in, const char** fault)
{
    int32_t n = 0;
    if (!in.Count(n, kShapeSize))
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (!in.Skip(4) || !CheckFinite(in, 12, kUnfiniteShape, fault))
            return false;
    return true;
}

bool CheckNode(MeshBytes& in, PRdfLoader::MeshKind kind, int depth, const char** fault)
{
    using Kind = PRdfLoader::MeshKind;
    if (depth > PRdfLoader::kMaxNodeDepth)
        return false;
    int32_t n = 0;
    size_t minChild = kMinPlainNode;
    switch (kind) {
    case Kind::kPlain:
        if (!in.Skip(4 + kNameSize) || !CheckGeometry(in, fault) || !in.Count(n, kBoxRecordSize) ||
            !in.Skip(size_t(n) * kBoxRecordSize))
            return false;
        break;
    case Kind::kP3d:
        minChild = kMinP3dNode;
        // The placement, then the body shape.
        if (!in.Skip(4 + kNameSize) || !CheckFinite(in, kPlacementSize / 4, kUnfiniteShape, fault) ||
            !in.Skip(4) || !CheckFinite(in, 12, kUnfiniteShape, fault) || !CheckGeometry(in, fault) ||
            !CheckShapes(in, fault))
            return false;
        break;
    case Kind::kAnimated:
        minChild = kMinAnimatedNode;
        // The placement is not used; the body and box shapes are.
        if (!in.Skip(kNameSize + kPlacementSize + 4) || !CheckFinite(in, 12, kUnfiniteShape, fault) ||
            !in.Skip(4) || !CheckFinite(in, 12, kUnfiniteShape, fault) || !CheckFrames(in, fault) ||
            !CheckShapes(in, fault))
            return false;
        break;
    }
    int32_t children = 0;
    if (!in.Count(children, minChild))
        return false;
    for (int32_t i = 0; i < children; ++i)
        if (!CheckNode(in, kind, depth + 1, fault))
            return false;
    return true;
}

// What may follow the nodes: nothing, or the named-matrix block (a count,
// then per entry a length-prefixed name and 12 floats) up to the last byte.
// Bytes past it belong to no part of a mesh file.
bool CheckTail(MeshBytes& in, const char** fault)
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
    if (in.Left() == 0)
        return true;
    if (fault)
        *fault = "bytes after the last node and its named-matrix block";
    return false;
}

} // namespace

bool CheckFinite(MeshBytes& in, size_t n, const char* what, const char** fault)
{
    if (n > in.Left() / 4)
        return false;
    for (size_t i = 0; i < n; ++i) {
        float value = 0;
        std::memcpy(&value, in.Data() + in.Position(), sizeof value);
        if (!std::isfinite(value)) {
            if (fault)
                *fault = what;
            return false;
        }
        in.Skip(4);
    }
    return true;
}

bool CheckGeometry(MeshBytes& in, const char** fault)
{
    int32_t vertices = 0;
    if (!in.Count(vertices, sizeof(MeshVertex)))
        return false;
    for (int32_t i = 0; i < vertices; ++i) {
        // Position and normal lead the vertex; colours and texture
        // coordinates follow and may hold any bits.
        if (!CheckFinite(in, 6, "a vertex position or normal that is not a finite number", fault))
            return false;
        in.Skip(sizeof(MeshVertex) - 6 * sizeof(float));
    }
    int32_t indices = 0;
    if (!in.Count(indices, sizeof(uint16_t)))
        return false;
    for (int32_t i = 0; i < indices; ++i) {
        const uint8_t* at = in.Data() + in.Position();
        if (static_cast<int32_t>(at[0] | at[1] << 8) >= vertices) {
            if (fault)
                *fault = "an index past the last vertex";
            return false;
        }
        in.Skip(sizeof(uint16_t));
    }
    return true;
}

bool CheckFrames(MeshBytes& in, const char** fault)
{
    int32_t frames = 0;
    // Every frame holds at least its two counts.
    if (!in.Count(frames, 8) || !in.Skip(4))
        return false;
    for (int32_t k = 0; k < frames; ++k)
        if (!CheckGeometry(in, fault))
            return false;
    return true;
}

void SkipBytes(CPResourceFile& reader, size_t n)
{
    uint8_t scratch[4096];
    while (n > 0) {
        const size_t take = std::min(n, sizeof scratch);
        reader.Read(scratch, take);
        n -= take;
    }
}

bool PRdfLoader::CheckMeshFile(const uint8_t* data, size_t size, MeshKind kind, size_t* stoppedAt,
                               const char** fault)
{
    MeshBytes in(data, size);
    const char* found = nullptr;
    auto fail = [&] {
        if (stoppedAt)
            *stoppedAt = in.Position();
        if (fault)
            *fault = found;
        return false;
    };
    int32_t version = 0;
    int32_t nodes = 0;
    if (!in.Int(version) || !in.Int(nodes))
        return fail();
    // An animated-mesh file's first node is read whatever its count says.
    const int32_t first = kind == MeshKind::kAnimated ? 1 : 0;
    if (first && !CheckNode(in, kind, 1, &found))
        return fail();
    const size_t smallest = kind == MeshKind::kAnimated ? kMinAnimatedNode
                            : kind == MeshKind::kP3d    ? kMinP3dNode
                                                        : kMinPlainNode;
    if (nodes > first && static_cast<size_t>(nodes - first) > in.Left() / smallest)
        return fail();
    for (int32_t i = first; i < nodes; ++i)
        if (!CheckNode(in, kind, 1, &found))
            return fail();
    return CheckTail(in, &found) || fail();
}

std::unique_ptr<CPGameObject> PRdfLoader::ReadMeshNode(CPResourceFile& f, const Sections& sections,
                                                       int32_t option)
{
    f.ReadInt();
    auto node = std::make_unique<CPGameObject>(ReadName(f));
    auto mesh = std::make_unique<CPRenderObject>(node.get());
    ReadGeometry(f, *mesh, vertexColour);
    node->SetRenderObject(std::move(mesh), kRenderMesh);

    const int32_t boxes = f.ReadInt();
    for (int32_t i = 0; i < boxes; ++i) {
        uint8_t record[kBoxRecordSize];
        f.Read(record, sizeof record);
        D3DXVECTOR3 centre, half;
        std::memcpy(&centre, record, sizeof centre);
        std::memcpy(&half, record + 16, sizeof half);
        node->GetPartBoxes().emplace_back(centre, half);
    }
    const int32_t children = f.ReadInt();
    for (int32_t i = 0; i < children; ++i)
        AddChildNode(*node, ReadMeshNode(f, sections, option));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

std::unique_ptr<CPGameObject> PRdfLoader::ReadP3dNode(CPResourceFile& f, const Sections& sections,
                                                      int32_t option)
{
    f.ReadInt();
    auto node = std::make_unique<CPGameObject>(ReadName(f));
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    f.Read(&position, sizeof position);
    f.Read(&rotation, sizeof rotation);
    const Shape body = ReadShape(f);

    auto physics = std::make_unique<CPPhysicData>(node.get());
    physics->SetBoxInertia(body.sizeX, body.height, body.sizeY, body.mass);
    CPPhysicData* record = physics.get();
    node->SetPhysicData(std::move(physics));
    node->SetPosition(position);
    node->SetRotation(Inverted(rotation));

    // The box of the vertices from these starting limits; a node without
    // vertices (a dummy) is a point at its origin rather than a box of the
    // limits, which would stretch every ancestor's bounds.
    auto mesh = std::make_unique<CPRenderObject>(node.get());
    D3DXVECTOR3 lo(5000000.0f, 5000000.0f, 5000000.0f);
    D3DXVECTOR3 hi(-500000.0f, -5000000.0f, -500000.0f);
    ReadGeometry(f, *mesh, vertexColour, &lo, &hi);
    if (mesh->GetVertexList().empty())
        lo = hi = D3DXVECTOR3(0, 0, 0);
    node->SetBoundingBox(CPBoundingBox((hi + lo) * 0.5f, (hi - lo) * 0.5f));
    node->SetRenderObject(std::move(mesh), kRenderMesh);

    ReadShapes(f, *node, record);
    const int32_t children = f.ReadInt();
    for (int32_t i = 0; i < children; ++i)
        AddChildNode(*node, ReadP3dNode(f, sections, option));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

std::unique_ptr<CPGameObject> PRdfLoader::ReadAnimatedNode(CPResourceFile& f, const Sections& sections,
                                                           int32_t option, const std::string& animationName)
{
    auto node = std::make_unique<CPGameObject>(ReadName(f));
    SkipBytes(f, kPlacementSize);
    const Shape body = ReadShape(f);
    const Shape box = ReadShape(f);

    CPPhysicData* record = nullptr;
    if (body.mass > 0.0f) {
        auto physics = std::make_unique<CPPhysicData>(node.get());
        physics->SetBoxInertia(body.sizeX, body.height, body.sizeY, body.mass);
        record = physics.get();
        node->SetPhysicData(std::move(physics));
    }

    auto animated = std::make_unique<CPAnimatedObject>();
    animated->SetOwner(node.get());
    const CPObjectRef animation = ReadVertexAnimation(f, node->GetName() + "&" + CurrentAnimationFile);
    animated->AddAnimation(animationName, animation);
    if (box.mass > 0.0f) {
        node->SetBoundingBox(ShapeBox(box));
    } else if (auto* a = animation.GetAs<CPAnimation>()) {
        node->SetBoundingBox(a->GetBounds());
    }
    node->SetRenderObject(std::move(animated), kRenderAnimated);

    ReadShapes(f, *node, record);
    const int32_t children = f.ReadInt();
    for (int32_t i = 0; i < children; ++i)
        AddChildNode(*node, ReadAnimatedNode(f, sections, option, animationName));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

bool PRdfLoader::AddNodeAnimation(CPGameObject* object, CPResourceFile& f, const Sections& sections,
                                  int32_t option, const std::string& animationName)
{
    if (!object)
        return false;
    SkipBytes(f, kPlacementSize + 2 * kShapeSize);
    const CPObjectRef animation = ReadVertexAnimation(f, object->GetName() + "&" + CurrentAnimationFile);
    if (object->GetRenderType() == kRenderAnimated)
        if (auto* animated = dynamic_cast<CPAnimatedObject*>(object->GetRenderObject()))
            animated->AddAnimation(animationName, animation);
    SkipBytes(f, static_cast<size_t>(f.ReadInt()) * kShapeSize);

    const int32_t children = f.ReadInt();
    std::map<std::string, size_t> seen; // children of each name matched so far
    for (int32_t i = 0; i < children; ++i) {
        const std::string name = ReadName(f);
        // The direct child of that name in the same place among its
        // namesakes as in the first file, which built the tree in file
        // order; without one the rest of the file cannot be matched.
        CPGameObject* child = nullptr;
        size_t skip = seen[name]++;
        for (const CPObjectRef& c : object->GetChildren())
            if (auto* o = c.GetAs<CPGameObject>(); o && o->GetName() == name && skip-- == 0) {
                child = o;
                break;
            }
        if (!child || !AddNodeAnimation(child, f, sections, option, animationName))
            return false;
    }
    return true;
}
