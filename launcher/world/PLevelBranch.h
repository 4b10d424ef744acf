#pragma once
// The level tree: a binary tree over the placed scenery of a level. A node
// holds its objects and the box around them; a node is split by the midpoint
// of its objects' box centres along x, y or z, keeping the split whose halves
// use the fewest distinct materials. It draws with frustum culling and
// distance-based detail, and answers ray tests and sphere queries.
#include "PBoundingBox.h"
#include "PObject.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CPPerspectiveCamera;
struct RayQuery;

class CPLevelBranch : public CPObject {
  public:
    // An empty node: no objects, no children, the empty box. A node of the
    // level of `services`, whose renderer it draws with.
    explicit CPLevelBranch(const WorldServices& services);
    ~CPLevelBranch() override;

    size_t GetObjectSize() const override { return sizeof(CPLevelBranch); }
    std::string GetTypeName() const override { return "CPLevelBranch"; }

    // Takes the objects (game objects, in order): the box around their world
    // boxes, the distinct materials of their subtrees' static meshes and
    // shadows, and the static (pass-marked) and dynamic lists.
    void Build(const std::vector<CPObjectRef>& objects);
    // Splits this node and then each new node in turn, depth first, left
    // before right, until no axis separates a node's objects. Works through
    // a list of its own, so the depth of the tree never grows the stack.
    void Split(int32_t depth);
    // Queues the part of the tree the view sees: dynamic objects as they are,
    // static ones by their detail variant for the distance from the eye of
    // the current view camera (the view's own eye without one).
    void Render(CPPerspectiveCamera& view, const CPPerspectiveCamera* currentView);
    // Deactivates this node's dynamic objects (not its children's).
    void DeactivateObjects();
    // Whether some object of the tree was hit; every object whose branch the
    // ray meets is asked, so the ray ends at the nearest hit.
    bool IntersectRay(RayQuery& ray);
    // Appends the objects whose hierarchy box meets the sphere.
    void CollectInSphere(const Vector3& centre, float radius, std::vector<CPObjectRef>& found);

    size_t GetMaterialCount() const { return materials_.size(); }
    const PAxisBox& GetBox() const { return box_; }
    CPLevelBranch* GetLeft() const { return leftChild_.get(); }
    CPLevelBranch* GetRight() const { return rightChild_.get(); }
    bool IsLeaf() const { return !leftChild_; }
    const std::vector<CPObjectRef>& GetObjects() const { return objects_; }
    const std::vector<CPObjectRef>& GetDynamicObjects() const { return dynamic_; }
    const std::vector<CPObjectRef>& GetStaticObjects() const { return static_; }

  private:
    struct RefHash {
        size_t operator()(const CPObjectRef& ref) const { return std::hash<const void*>()(ref.Get()); }
    };
    // One split step of this node; true when it now has children.
    bool SplitOnce();
    void DrawLeaf(const CPPerspectiveCamera& view, const D3DXVECTOR3& eye);

    WorldServices services_;
    std::unordered_set<CPObjectRef, RefHash> materials_;
    PAxisBox box_;
    CPObjectRef left_;
    CPObjectRef right_;
    std::vector<CPObjectRef> objects_;
    std::vector<CPObjectRef> dynamic_;
    std::vector<CPObjectRef> static_;
    // The node made its children; the destructor releases the references
    // above first, then deletes the subtree without recursing.
    std::unique_ptr<CPLevelBranch> leftChild_;
    std::unique_ptr<CPLevelBranch> rightChild_;
    // The tree in preorder for drawing, made at the first Render after a
    // Build or Split of this node: each node's box, the index after its
    // subtree, and the node itself when it is a leaf.
    struct FlatNode {
        float box[6]; // min x, y, z, max x, y, z
        uint32_t end;
        CPLevelBranch* leaf;
    };
    void Flatten();
    std::vector<FlatNode> flat_;
};
