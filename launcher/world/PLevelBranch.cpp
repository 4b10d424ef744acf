/*
 * Builds a binary tree over a level's placed objects and answers drawing, ray and sphere queries
 * over it. Build gives a node its box, its set of distinct materials and its static and dynamic
 * lists. Split then runs SplitOnce over an explicit work list; SplitOnce builds candidate children
 * per axis and keeps the pair with the fewest materials in total. Render flattens the tree into a
 * preorder array once, culls that array against the view planes and has each visible leaf queue
 * its objects through DrawLeaf. IntersectRay and CollectInSphere walk their own stacks, prune by
 * node boxes and test objects only at leaves.
 */
#include "PLevelBranch.h"

#include "PCamera.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PRayQuery.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"

#include <algorithm>
#include <utility>

namespace {

// An inverted box (minimum above maximum) that stays in place when Build finds no game object
// among its references.
constexpr float kEmptyMin = 1000000.0f;
constexpr float kEmptyMax = -1000000.0f;

CPGameObject* AsGameObject(const CPObjectRef& ref)
{
    return ref.GetAs<CPGameObject>();
}

const D3DXVECTOR3& CentreOf(const CPObjectRef& ref)
{
    // References that are not game objects count as centred at the origin when SplitOnce places
    // them.
    static const D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f};
    const CPGameObject* object = AsGameObject(ref);
    return object ? object->GetBounds().centre : origin;
}

float Axis(const D3DXVECTOR3& v, int axis)
{
    // Axis 0 is x and 1 is y; any other index reads z.
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

} // namespace

CPLevelBranch::CPLevelBranch(const WorldServices& services)
    : CPObject(services.core.objects), services_(services)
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
    // The node's own references go first, so the children are no longer held through left_ and
    // right_ when the loop below takes them apart.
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
    flat_.clear();
    objects_ = objects;
    static_.clear();
    dynamic_.clear();
    materials_.clear();

    // The first valid game object sets the box and later ones widen it; references that are not
    // game objects leave it unchanged.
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
    // The set collapses duplicates, so GetMaterialCount is the number of distinct materials among
    // the pass-marked meshes of every subtree, which is what SplitOnce compares.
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

    // The static objects go into the render queue's buffers here, once per Build, and only when
    // static batching is on and there is a renderer.
    PRenderQueue* batch = nullptr;
    if (services_.core.settings.StaticBatchingEnabled)
        if (PRender* render = services_.render.render)
            batch = render->GetDynamicBuffers().GetAs<PRenderQueue>();
    for (const CPObjectRef& ref : objects_) {
        const CPGameObject* object = AsGameObject(ref);
        if (object && object->GetPassMark()) {
            static_.push_back(ref);
            if (batch)
                batch->FillDynamicBuffers(ref);
        } else {
            // Null references and objects without the pass mark both land in the dynamic list.
            dynamic_.push_back(ref);
        }
    }
}

bool CPLevelBranch::SplitOnce()
{
    if (objects_.empty())
        return false;
    // The midpoint is taken over the box around the objects' centres, not their full bounds:
    // centres at x 0, 4 and 10 give 5, so {10} goes upper and {0, 4} goes lower, and a centre
    // exactly on the midpoint goes lower.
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
        // An axis on which every centre is equal leaves one side empty and is skipped; when this
        // happens on all three axes, the node stays a leaf.
        if (upper.empty() || lower.empty())
            continue;
        auto a = std::make_unique<CPLevelBranch>(services_);
        auto b = std::make_unique<CPLevelBranch>(services_);
        a->Build(upper);
        b->Build(lower);
        // Later axes win only with strictly fewer materials in total.
        if (leftChild_ && a->GetMaterialCount() + b->GetMaterialCount() >=
                              leftChild_->GetMaterialCount() + rightChild_->GetMaterialCount())
            continue;
        // The counted references hold the children alongside the owning pointers; the destructor
        // clears them before deleting the subtree.
        left_ = a.get();
        right_ = b.get();
        leftChild_ = std::move(a);
        rightChild_ = std::move(b);
    }
    return leftChild_ != nullptr;
}

void CPLevelBranch::Split(int32_t /*depth*/)
{
    // The depth argument is never read, so the split ends only when SplitOnce fails for every
    // node.
    flat_.clear();
    // Depth first, left before right: the order a recursive split would take.
    std::vector<CPLevelBranch*> work{this};
    while (!work.empty()) {
        CPLevelBranch* node = work.back();
        work.pop_back();
        if (node->SplitOnce()) {
            // Right is pushed before left so that left is popped and split first.
            work.push_back(node->rightChild_.get());
            work.push_back(node->leftChild_.get());
        }
        DeletePendingObjects(Records(), services_.core.kernel);
    }
}

namespace {

// A view plane with, per axis, the end of a box furthest along its normal,
// as an index into a box stored as min x, y, z, max x, y, z: 3 + axis (the
// maximum) when the component is positive, else the axis (the minimum).
struct PlaneTest {
    float a, b, c, d;
    int x, y, z;
};

// The camera's box test: false when every corner lies outside one plane,
// decided by the corner furthest along its normal.
bool BoxInView(const PlaneTest* planes, const float* box)
{
    for (int i = 0; i < CPPerspectiveCamera::PlaneCount; ++i) {
        const PlaneTest& p = planes[i];
        if (!(p.a * box[p.x] + p.b * box[p.y] + p.c * box[p.z] + p.d > 0.0f))
            return false;
    }
    return true;
}

} // namespace

void CPLevelBranch::Render(CPPerspectiveCamera& view, const CPPerspectiveCamera* currentView)
{
    // The nodes a walk from the root would test, in the same order, over a
    // flat copy of the boxes: a box out of view skips its whole subtree.
    if (flat_.empty())
        Flatten();
    // Both the detail distances and the eye passed to each leaf come from the current view camera
    // when there is one; the planes always come from view.
    const D3DXVECTOR3 eye = currentView ? currentView->eye : view.eye;
    PlaneTest planes[CPPerspectiveCamera::PlaneCount];
    for (int i = 0; i < CPPerspectiveCamera::PlaneCount; ++i) {
        const D3DXPLANE& p = view.planes[i];
        // Example: a plane with a > 0 tests box[3], the maximum x, because that corner lies
        // furthest along the normal; a ≤ 0 tests box[0], the minimum x.
        planes[i] = {p.a, p.b, p.c, p.d, p.a > 0.0f ? 3 : 0, p.b > 0.0f ? 4 : 1, p.c > 0.0f ? 5 : 2};
    }
    // A culled node jumps to its end and skips its subtree; a drawn leaf also jumps, and since its
    // end is i + 1 it just steps on; an inner node in view steps to its first child.
    for (uint32_t i = 0; i < flat_.size();) {
        const FlatNode& node = flat_[i];
        if (!BoxInView(planes, node.box)) {
            i = node.end;
        } else if (node.leaf) {
            node.leaf->DrawLeaf(view, eye);
            i = node.end;
        } else {
            ++i;
        }
    }
}

void CPLevelBranch::Flatten()
{
    flat_.clear();
    // Preorder; a node's end is the index after its last descendant, known
    // when the walk comes back to it.
    std::vector<uint32_t> open;
    // The flag is false when the node is entered and true when the walk returns to close it.
    std::vector<std::pair<CPLevelBranch*, bool>> stack{{this, false}};
    while (!stack.empty()) {
        auto [node, done] = stack.back();
        stack.pop_back();
        if (done) {
            // Example: a root with two leaves gives index 0 root, 1 left, 2 right; the left leaf's
            // end is 2, the right's is 3 and the root's is 3.
            flat_[open.back()].end = static_cast<uint32_t>(flat_.size());
            open.pop_back();
            continue;
        }
        open.push_back(static_cast<uint32_t>(flat_.size()));
        const D3DXVECTOR3& lo = node->box_.minimum;
        const D3DXVECTOR3& hi = node->box_.maximum;
        flat_.push_back({{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}, 0, node->leftChild_ ? nullptr : node});
        stack.push_back({node, true});
        if (node->leftChild_) {
            stack.push_back({node->rightChild_.get(), false});
            stack.push_back({node->leftChild_.get(), false});
        }
    }
}

void CPLevelBranch::DrawLeaf(const CPPerspectiveCamera& view, const D3DXVECTOR3& eye)
{
    PRender* render = services_.render.render;
    if (!render)
        return;
    PRenderQueue* queue = render->RenderQueue();
    if (!queue)
        return;
    // The count covers every object of the leaf, including static ones that the distance test
    // below then skips.
    render->drawingStatistics += static_cast<int32_t>(objects_.size());
    for (const CPObjectRef& ref : dynamic_)
        queue->AddObjectTree(ref);

    const int64_t viewDistance = services_.core.settings.ViewDistance;
    // Squared in 64-bit integers before the conversion: a view distance of 300 gives 90000.
    const float range2 = static_cast<float>(viewDistance * viewDistance);
    for (const CPObjectRef& ref : static_) {
        auto* object = ref.GetAs<CPGameObject>();
        if (!object)
            continue;
        CPObjectRef draw = ref;
        const auto& instances = object->GetInstances();
        // An object with fewer than two instances is always drawn as itself, at any distance.
        if (instances.size() >= 2) {
            const Vector3 d = object->GetPositionRef() - eye;
            const float d2 = Vec3Dot(d, d);
            if (d2 > range2)
                continue;
            float bound = range2;
            // Instance k is chosen when the squared distance lies in (its distance squared,
            // bound], where bound is the previous instance's value, starting at the view range.
            // With range 300 and instance distances 50 and 150: beyond 150 gives instance 2, 50 to
            // 150 gives instance 1, and 50 or less keeps the object.
            for (size_t k = instances.size() - 1; k >= 1; --k) {
                const int64_t f = instances[k].distance;
                const float f2 = static_cast<float>(f * f);
                if (d2 <= bound && d2 > f2) {
                    draw = instances[k].object;
                    break;
                }
                bound = f2;
            }
        }
        if (draw.IsValid())
            queue->AddObjectTree(draw);
    }
}

void CPLevelBranch::DeactivateObjects()
{
    // Static objects and the children's objects are left active.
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
        // Each box test reads the ray's current fields, which the object tests below are handed
        // and may change.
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
        // Results are appended; earlier contents of found are kept.
        for (const CPObjectRef& ref : node->objects_)
            if (const CPGameObject* object = AsGameObject(ref);
                object && object->GetPartBounds().IntersectsSphere(centre, radius))
                found.push_back(ref);
    }
}
