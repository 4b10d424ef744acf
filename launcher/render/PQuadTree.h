#pragma once
// The scene quadtree: a level's static objects partitioned by position into
// a tree of boxes split in x and y. For a camera it queues the objects of the
// visible leaves that lie within the view distance.
#include "PBoundingBox.h"
#include "PObject.h"
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPPerspectiveCamera;
class PRender;

class PQuadTreeNode {
  public:
    PQuadTreeNode();
    virtual ~PQuadTreeNode();
    PQuadTreeNode(const PQuadTreeNode&) = delete;
    PQuadTreeNode& operator=(const PQuadTreeNode&) = delete;

    // Bounds from centre - half to centre + half.
    void SetBounds(const D3DXVECTOR3& centre, const D3DXVECTOR3& half);
    // At the depth limit (the render parts' quadTreeDepthLimit: 0 at start,
    // when the level builds no tree; the level's quadtree switch raises it to
    // at least 1) the node becomes a leaf holding the objects, its box
    // fitted to theirs (an empty leaf keeps its cell). Above it, the box is
    // split in x and y into four children; each object goes to the first
    // child whose box strictly contains its position, and one on a dividing
    // line or outside goes nowhere. The node's box then covers its children.
    void Build(const std::vector<CPObjectRef>& objects, int depth, int32_t depthLimit);
    // Walks the children the camera sees; a leaf with static objects whose
    // centre is nearer than the view distance of the renderer's settings
    // queues its objects in the renderer's queue (none without a renderer).
    void Render(CPPerspectiveCamera* camera, PRender* render);

    PQuadTreeNode* GetChild(int i) const { return children_[i].get(); }
    bool IsLeaf() const { return !children_[0]; }
    const PAxisBox* GetBounds() const { return bounds_.get(); }
    std::vector<CPObjectRef>& GetStaticObjects() { return staticObjects_; }
    std::vector<CPObjectRef>& GetDynamicObjects() { return dynamicObjects_; }

  private:
    std::unique_ptr<PQuadTreeNode> children_[4];
    std::vector<CPObjectRef> staticObjects_;
    std::vector<CPObjectRef> dynamicObjects_;
    std::unique_ptr<PAxisBox> bounds_;
};
