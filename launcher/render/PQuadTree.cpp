/*
 * Builds a quadtree over a level's objects and draws from it per camera. Build runs once,
 * top-down: each node splits its cell and recurses, then refits its box to its children. Render
 * then walks only children whose boxes the camera sees, and queues leaf objects by distance.
 */
#include "PQuadTree.h"

#include "PCamera.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PRender.h"
#include "PRenderQueue.h"

PQuadTreeNode::PQuadTreeNode() = default;

PQuadTreeNode::~PQuadTreeNode() = default;

void PQuadTreeNode::SetBounds(const D3DXVECTOR3& centre, const D3DXVECTOR3& half)
{
    auto box = std::make_unique<PAxisBox>();
    box->minimum = centre - half;
    box->maximum = centre + half;
    box->half = half;
    box->centre = centre;
    bounds_ = std::move(box);
}

void PQuadTreeNode::Build(const std::vector<CPObjectRef>& objects, int depth, int32_t depthLimit)
{
    // A limit below the depth reached (never met exactly) ends the split too.
    if (depth >= depthLimit) {
        // The first usable object replaces the starting cell, so the leaf box becomes the union of
        // its objects' bounds alone.
        PAxisBox box = bounds_ ? *bounds_ : PAxisBox{};
        bool first = true;
        for (const CPObjectRef& ref : objects) {
            auto* object = ref.GetAs<CPGameObject>();
            if (!object)
                continue;
            if (first)
                box = object->GetBounds();
            first = false;
            staticObjects_.push_back(ref);
            box.Merge(object->GetBounds());
        }
        SetBounds(box.centre, box.half);
        return;
    }

    const D3DXVECTOR3 c = bounds_ ? bounds_->centre : D3DXVECTOR3{};
    const D3DXVECTOR3 h = bounds_ ? bounds_->half : D3DXVECTOR3{};
    // Only x and y are halved; z keeps the full half-height. For example, a centre of (0,0,0) with
    // half (8,8,4) gives children of half (4,4,4) centred at (±4,±4,0).
    const D3DXVECTOR3 quarter{h.x / 2, h.y / 2, h.z};
    const D3DXVECTOR3 centres[4] = {{c.x - h.x / 2, c.y - h.y / 2, c.z},
                                    {c.x + h.x / 2, c.y + h.y / 2, c.z},
                                    {c.x + h.x / 2, c.y - h.y / 2, c.z},
                                    {c.x - h.x / 2, c.y + h.y / 2, c.z}};
    std::unique_ptr<PQuadTreeNode> children[4];
    std::vector<CPObjectRef> parts[4];
    for (int i = 0; i < 4; ++i) {
        children[i] = std::make_unique<PQuadTreeNode>();
        children[i]->SetBounds(centres[i], quarter);
    }
    for (const CPObjectRef& ref : objects) {
        auto* object = ref.GetAs<CPGameObject>();
        if (!object)
            continue;
        for (int i = 0; i < 4; ++i) {
            if (children[i]->bounds_->Contains(object->GetPositionRef())) {
                parts[i].push_back(ref);
                // Stopping at the first match keeps any object from being queued by two leaves.
                break;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        children[i]->Build(parts[i], depth + 1, depthLimit);

    // This must follow the children's Build, since their boxes are refitted there.
    PAxisBox box = *children[0]->bounds_;
    for (int i = 1; i < 4; ++i)
        box.Merge(*children[i]->bounds_);
    SetBounds(box.centre, box.half);
    for (int i = 0; i < 4; ++i)
        children_[i] = std::move(children[i]);
}

void PQuadTreeNode::Render(CPPerspectiveCamera* camera, PRender* render)
{
    if (!camera)
        return;
    bool anyChild = false;
    for (const auto& child : children_) {
        if (!child)
            continue;
        anyChild = true;
        if (camera->IsBoxVisible(child->bounds_->minimum, child->bounds_->maximum))
            child->Render(camera, render);
    }
    // Only leaves draw, because a node with children owns no objects.
    if (anyChild || staticObjects_.empty() || !bounds_)
        return;

    PRenderQueue* queue = render ? render->RenderQueue() : nullptr;
    if (!queue)
        return;
    const D3DXVECTOR3 d = camera->eye - bounds_->centre;
    const int64_t distance = render->Core().settings.ViewDistance;
    // Squared distances avoid a square root, and the int64 product keeps the squared view distance
    // from overflowing. For example, a ViewDistance of 100 gives 10000, so a leaf centre 99 units
    // away is drawn.
    if (d.x * d.x + d.y * d.y + d.z * d.z >= static_cast<float>(distance * distance))
        return;
    render->drawingStatistics += static_cast<int32_t>(staticObjects_.size());
    for (const CPObjectRef& object : staticObjects_)
        queue->AddObjectTree(object);
    render->drawingStatistics += static_cast<int32_t>(dynamicObjects_.size());
    for (const CPObjectRef& object : dynamicObjects_)
        queue->AddObject(object);
}
