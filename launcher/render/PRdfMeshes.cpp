// The builders of the three node layouts of mesh files (plain, p3d and
// animated) from the records a one-pass read of the file made (PMeshFile.h).
#include "PAnimatedObject.h"
#include "PAnimation.h"
#include "PCoreParts.h"
#include "PMeshFile.h"
#include "PPhysicData.h"
#include "PRdfLoader.h"
#include "PRenderObject.h"

#include <algorithm>
#include <map>

namespace {

constexpr size_t kNameSize = 260;

D3DXQUATERNION Inverted(const D3DXQUATERNION& q)
{
    return D3DXQUATERNION(-q.x, -q.y, -q.z, q.w);
}

// The box of a box shape: centred on the shape, turned by the engine's
// reading of its quaternion.
CPBoundingBox ShapeBox(const MeshShape& s)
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
void AddShapes(const std::vector<MeshShape>& shapes, CPGameObject& node, CPPhysicData* physics)
{
    for (const MeshShape& s : shapes) {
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

// The record's vertices in the loader's colour, and its indices, into the
// mesh. With limits, they grow to take in every vertex.
void TakeGeometry(MeshNodeRecord& record, CPRenderObject& mesh, uint32_t colour, D3DXVECTOR3* lo = nullptr,
                  D3DXVECTOR3* hi = nullptr)
{
    std::vector<MeshVertex>& vertices = mesh.GetVertexList();
    vertices = std::move(record.vertices);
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
    mesh.GetIndexList() = std::move(record.indices);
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

// The record's vertex animation in the colour, through the manager under key;
// without a manager nothing is filed.
CPObjectRef VertexAnimation(CPAnimationManager* manager, MeshNodeRecord& record, const std::string& key,
                            uint32_t colour)
{
    if (manager)
        return manager->GetAnimation(key, std::move(record.animation), colour);
    return {};
}

} // namespace

std::unique_ptr<CPGameObject> PRdfLoader::BuildMeshNode(MeshNodeRecord& record, const Sections& sections,
                                                        int32_t option)
{
    auto node = std::make_unique<CPGameObject>(core_->objects, record.name);
    auto mesh = std::make_unique<CPRenderObject>(*core_, *parts_, node.get(), parts_->render);
    TakeGeometry(record, *mesh, vertexColour);
    node->SetRenderObject(std::move(mesh), kRenderMesh);

    for (const auto& [centre, half] : record.boxes)
        node->GetPartBoxes().emplace_back(centre, half);
    for (MeshNodeRecord& child : record.children)
        AddChildNode(*node, BuildMeshNode(child, sections, option));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

std::unique_ptr<CPGameObject> PRdfLoader::BuildP3dNode(MeshNodeRecord& record, const Sections& sections,
                                                       int32_t option)
{
    auto node = std::make_unique<CPGameObject>(core_->objects, record.name);
    const MeshShape& body = record.body;
    auto physics = std::make_unique<CPPhysicData>(core_->objects, node.get());
    physics->SetBoxInertia(body.sizeX, body.height, body.sizeY, body.mass);
    CPPhysicData* physicsRecord = physics.get();
    node->SetPhysicData(std::move(physics));
    node->SetPosition(record.position);
    node->SetRotation(Inverted(record.rotation));

    // The box of the vertices from these starting limits; a node without
    // vertices (a dummy) is a point at its origin rather than a box of the
    // limits, which would stretch every ancestor's bounds.
    auto mesh = std::make_unique<CPRenderObject>(*core_, *parts_, node.get(), parts_->render);
    D3DXVECTOR3 lo(5000000.0f, 5000000.0f, 5000000.0f);
    D3DXVECTOR3 hi(-500000.0f, -5000000.0f, -500000.0f);
    TakeGeometry(record, *mesh, vertexColour, &lo, &hi);
    if (mesh->GetVertexList().empty())
        lo = hi = D3DXVECTOR3(0, 0, 0);
    node->SetBoundingBox(CPBoundingBox((hi + lo) * 0.5f, (hi - lo) * 0.5f));
    node->SetRenderObject(std::move(mesh), kRenderMesh);

    AddShapes(record.shapes, *node, physicsRecord);
    for (MeshNodeRecord& child : record.children)
        AddChildNode(*node, BuildP3dNode(child, sections, option));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

std::unique_ptr<CPGameObject> PRdfLoader::BuildAnimatedNode(MeshNodeRecord& record, const Sections& sections,
                                                            int32_t option, const std::string& animationName)
{
    auto node = std::make_unique<CPGameObject>(core_->objects, record.name);
    CPPhysicData* physicsRecord = nullptr;
    if (record.body.mass > 0.0f) {
        auto physics = std::make_unique<CPPhysicData>(core_->objects, node.get());
        physics->SetBoxInertia(record.body.sizeX, record.body.height, record.body.sizeY, record.body.mass);
        physicsRecord = physics.get();
        node->SetPhysicData(std::move(physics));
    }

    auto animated = std::make_unique<CPAnimatedObject>(*core_, *parts_);
    animated->SetOwner(node.get());
    const CPObjectRef animation = VertexAnimation(
        parts_->animations, record, node->GetName() + "&" + parts_->animationFile, vertexColour);
    animated->AddAnimation(animationName, animation);
    if (record.box.mass > 0.0f) {
        node->SetBoundingBox(ShapeBox(record.box));
    } else if (auto* a = animation.GetAs<CPAnimation>()) {
        node->SetBoundingBox(a->GetBounds());
    }
    node->SetRenderObject(std::move(animated), kRenderAnimated);

    AddShapes(record.shapes, *node, physicsRecord);
    for (MeshNodeRecord& child : record.children)
        AddChildNode(*node, BuildAnimatedNode(child, sections, option, animationName));
    ApplyMaterialBlock(*node, SectionOf(sections, node->GetName()), option);
    return node;
}

bool PRdfLoader::AddNodeAnimation(CPGameObject* object, MeshNodeRecord& record,
                                  const std::string& animationName, ByteCursor& in)
{
    if (!object)
        return false;
    const CPObjectRef animation = VertexAnimation(
        parts_->animations, record, object->GetName() + "&" + parts_->animationFile, vertexColour);
    if (object->GetRenderType() == kRenderAnimated)
        if (auto* animated = dynamic_cast<CPAnimatedObject*>(object->GetRenderObject()))
            animated->AddAnimation(animationName, animation);

    std::map<std::string, size_t> seen; // children of each name matched so far
    for (MeshNodeRecord& c : record.children) {
        // The direct child of that name in the same place among its
        // namesakes as in the first file, which built the tree in file
        // order; without one the rest of the file cannot be matched.
        CPGameObject* child = nullptr;
        size_t skip = seen[c.name]++;
        for (const CPObjectRef& ref : object->GetChildren())
            if (auto* o = ref.GetAs<CPGameObject>(); o && o->GetName() == c.name && skip-- == 0) {
                child = o;
                break;
            }
        if (!child)
            return in.RefuseAt(c.offset + kNameSize, "a node that the first animation file does not have");
        if (!AddNodeAnimation(child, c, animationName, in))
            return false;
    }
    return true;
}
