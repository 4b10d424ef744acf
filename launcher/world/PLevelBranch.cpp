#include "PLevelBranch.h"

#include "PGameObject.h"
#include "PRayQuery.h"
#include "PRenderObject.h"

#include <algorithm>
#include <utility>

namespace {

constexpr float kEmptyMin = 1000000.0f;
constexpr float kEmptyMax = -1000000.0f;

CPGameObject* AsGameObject(const CPObjectRef& ref) { return ref.GetAs<CPGameObject>(); }

const D3DXVECTOR3& CentreOf(const CPObjectRef& ref)
{
    static const D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f};
    const CPGameObject* object = AsGameObject(ref);
    return object ? object->GetBounds().centre : origin;
}

float Axis(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

CPLevelBranch::CPLevelBranch()
{
    box_.minimum = {kEmptyMin, kEmptyMin, kEmptyMin};
    box_.maximum = {kEmptyMax, kEmptyMax, kEmptyMax};
    materials_.reserve(100);
}

CPLevelBranch::~CPLevelBranch()
{
    static_.clear();
    dynamic_.clear();
    objects_.clear();
    right_.Reset();
    left_.Reset();
    materials_.clear();
    // Take the subtree apart one node at a time: each node is deleted only
    // once its children have been moved out, so no destructor recurses.
    std::vector<std::unique_ptr<CPLevelBranch>> pending;
    pending.push_back(std::move(leftChild_));
    pending.push_back(std::move(rightChild_));
    while (!pending.empty()) {
        std::unique_ptr<CPLevelBranch> node = std::move(pending.back());
        pending.pop_back();
        if (!node)
            continue;
        node->left_.Reset();
        node->right_.Reset();
        pending.push_back(std::move(node->leftChild_));
        pending.push_back(std::move(node->rightChild_));
    }
}

void CPLevelBranch::Build(const std::vector<CPObjectRef>& objects)
{
    objects_ = objects;
    static_.clear();
    dynamic_.clear();
    materials_.clear();

    bool first = true;
    for (const CPObjectRef& ref : objects_) {
        const CPGameObject* object = AsGameObject(ref);
        if (!object)
            continue;
        if (first)
            box_ = object->GetBounds();
        else
            box_.Merge(object->GetBounds());
        first = false;
    }

    std::vector<CPObjectRef> subtree;
    for (const CPObjectRef& ref : objects_)
        if (CPGameObject* object = AsGameObject(ref))
            object->CollectSubtree(subtree);
    for (const CPObjectRef& ref : subtree) {
        const CPGameObject* object = AsGameObject(ref);
        if (!object || object->GetRenderType() != kRenderMesh || !object->GetPassMark())
            continue;
        // A mesh or shadow without a material adds nothing.
        if (const auto* mesh = dynamic_cast<const PRenderable*>(object->GetRenderObject()))
            if (CPObjectRef material = mesh->GetMaterial(); material.IsValid())
                materials_.insert(material);
        if (object->GetShadow())
            if (CPObjectRef shadow = object->GetShadowMaterial(); shadow.IsValid())
                materials_.insert(shadow);
    }

    for (const CPObjectRef& ref : objects_) {
        const CPGameObject* object = AsGameObject(ref);
        if (object && object->GetPassMark())
            static_.push_back(ref);
        else
            dynamic_.push_back(ref);
    }
}

bool CPLevelBranch::SplitOnce()
{
    if (objects_.empty())
        return false;
    D3DXVECTOR3 lo = CentreOf(objects_.front()), hi = lo;
    for (const CPObjectRef& ref : objects_) {
        const D3DXVECTOR3& c = CentreOf(ref);
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    const D3DXVECTOR3 middle = (lo + hi) * 0.5f;

    std::vector<CPObjectRef> upper, lower;
    for (int axis = 0; axis < 3; ++axis) {
        upper.clear();
        lower.clear();
        const float m = Axis(middle, axis);
        for (const CPObjectRef& ref : objects_)
            (Axis(CentreOf(ref), axis) > m ? upper : lower).push_back(ref);
        if (upper.empty() || lower.empty())
            continue;
        auto a = std::make_unique<CPLevelBranch>();
        auto b = std::make_unique<CPLevelBranch>();
        a->Build(upper);
        b->Build(lower);
        // Later axes win only with strictly fewer materials in total.
        if (leftChild_ &&
            a->GetMaterialCount() + b->GetMaterialCount() >=
                leftChild_->GetMaterialCount() + rightChild_->GetMaterialCount())
            continue;
        left_ = a.get();
        right_ = b.get();
        leftChild_ = std::move(a);
        rightChild_ = std::move(b);
    }
    return leftChild_ != nullptr;
}

void CPLevelBranch::Split(int32_t /*depth*/)
{
    // Depth first, left before right: the order a recursive split would take.
    std::vector<CPLevelBranch*> work{this};
    while (!work.empty()) {
        CPLevelBranch* node = work.back();
        work.pop_back();
        if (node->SplitOnce()) {
            work.push_back(node->rightChild_.get());
            work.push_back(node->leftChild_.get());
        }
        DeletePendingObjects();
    }
}

void CPLevelBranch::DeactivateObjects()
{
    for (const CPObjectRef& ref : dynamic_)
        if (CPGameObject* object = AsGameObject(ref))
            object->Deactivate();
}

bool CPLevelBranch::IntersectRay(RayQuery& ray)
{
    bool hit = false;
    std::vector<CPLevelBranch*> work{this};
    while (!work.empty()) {
        CPLevelBranch* node = work.back();
        work.pop_back();
        if (!node->box_.IntersectsRay(ray.origin, ray.direction, ray.length))
            continue;
        if (node->leftChild_) {
            work.push_back(node->rightChild_.get());
            work.push_back(node->leftChild_.get());
            continue;
        }
        for (const CPObjectRef& ref : node->objects_)
            if (CPGameObject* object = AsGameObject(ref); object && object->IntersectRay(ray))
                hit = true;
    }
    return hit;
}

void CPLevelBranch::CollectInSphere(const Vector3& centre, float radius, std::vector<CPObjectRef>& found)
{
    std::vector<CPLevelBranch*> work{this};
    while (!work.empty()) {
        CPLevelBranch* node = work.back();
        work.pop_back();
        if (!node->box_.IntersectsSphere(centre, radius))
            continue;
        if (node->leftChild_) {
            work.push_back(node->rightChild_.get());
            work.push_back(node->leftChild_.get());
            continue;
        }
        for (const CPObjectRef& ref : node->objects_)
            if (const CPGameObject* object = AsGameObject(ref);
                object && object->GetPartBounds().IntersectsSphere(centre, radius))
                found.push_back(ref);
    }
}
