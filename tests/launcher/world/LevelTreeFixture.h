#pragma once
// Scenery for level-tree tests: game objects with a unit box (their own box
// and one part box) placed at a point, optionally a mesh with one of a few
// shared materials, pass-marked (static) or not (dynamic).
#include "PGameObject.h"
#include "PRenderObject.h"

#include <memory>
#include <string>
#include <vector>

namespace tree_fixture {

struct Material : CPObject {
    Material() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(Material); }
    std::string GetTypeName() const override { return "Material"; }
};

class Scenery {
  public:
    // material -1: no mesh.
    CPGameObject* Add(const std::string& name, const Vector3& at, int material = -1, bool pass = true,
                      float half = 1.0f)
    {
        auto object = std::make_unique<CPGameObject>(ProcessContext().objects, name);
        object->SetBoundingBox(CPBoundingBox({0, 0, 0}, {half, half, half}));
        object->GetPartBoxes().push_back(CPBoundingBox({0, 0, 0}, {half, half, half}));
        object->SetPosition(at);
        object->SetPassMark(pass);
        object->SetShadowCaster(false);
        if (material >= 0) {
            auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), object.get());
            mesh->SetMaterial(Material(material));
            object->SetRenderObject(std::move(mesh), kRenderMesh);
        }
        object->UpdateTransform();
        objects_.push_back(std::move(object));
        return objects_.back().get();
    }

    CPObjectRef Material(int i)
    {
        while (static_cast<int>(materials_.size()) <= i)
            materials_.push_back(std::make_unique<tree_fixture::Material>());
        return materials_[i].get();
    }

    static std::vector<CPObjectRef> Refs(const std::vector<CPGameObject*>& objects)
    {
        return {objects.begin(), objects.end()};
    }

  private:
    std::vector<std::unique_ptr<tree_fixture::Material>> materials_;
    std::vector<std::unique_ptr<CPGameObject>> objects_;
};

} // namespace tree_fixture
