#pragma once
// Drawables that write their geometry into the frame's dynamic buffers, and
// the mesh drawable of a game object.
#include "PBoundingBox.h"
#include "PCoreParts.h"
#include "PDrawable.h"
#include "PMeshVertex.h"
#include "PObject.h"
#include "PObjectTree.h"
#include "PRenderParts.h"
#include "PStageModifier.h"
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPGameObject;
class CPRenderObject;
struct StaticBufferPair;
class PRender;

// An object that tells how much geometry it writes this frame and writes it.
// One that goes while a render queue holds it (queued for the frame, or
// written into the buffer ring) is dropped from the queue as it goes.
class PRenderable : public DrawnObject {
  public:
    // A drawable of the state whose parts these are. Copies and draws read
    // them; a drawable that goes after them only leaves what it shares.
    PRenderable(CoreParts& core, const RenderParts& parts);
    ~PRenderable() override;
    PRenderable* ToRenderable() final { return this; }
    // What kind of drawable this is, fixed by its class.
    enum class Kind { Mesh, Animated, Sprite, Particles, Other };
    virtual Kind GetKind() const { return Kind::Other; }
    // The drawable as a game object's mesh; null for any other kind.
    virtual const CPRenderObject* ToMesh() const { return nullptr; }
    // The game object that holds and places it; null for a drawable of no
    // game object (a particle kind).
    virtual CPGameObject* GetOwner() const { return nullptr; }
    // Drawn from cached static buffers instead of dynamic geometry.
    virtual bool IsStatic() const = 0;
    virtual void SetStatic(bool isStatic) = 0;
    virtual int GetVertexCount() = 0;
    virtual int GetIndexCount() = 0;
    // Writes the vertices and the indices, each index increased by baseVertex
    // (16-bit, wrapping). flag is not read.
    virtual void WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int flag) = 0;
    // Copies the raw indices and reports the first and last value; spare is
    // not read.
    virtual void CopyIndices(uint16_t* dst, uint16_t* spare, uint16_t* first, uint16_t* last) = 0;
    virtual CPObjectRef GetMaterial() const = 0;

  protected:
    CoreParts& Core() const { return core_; }
    const RenderParts& Parts() const { return parts_; }
    // A version no mesh of the state took before.
    uint64_t NextGeometryVersion() const { return ++drawables_->lastGeometryVersion; }

  private:
    friend class PRenderQueue;
    CoreParts& core_;
    const RenderParts& parts_;
    std::shared_ptr<RenderParts::Drawables> drawables_;
    // The render queue frame it was last queued in (0: never).
    uint64_t queuedFrame_ = 0;
};

// The drawable a game object or a reference holds by its core base: every
// DrawnObject is a PRenderable, so the cast is a plain one.
inline PRenderable* AsRenderable(DrawnObject* drawn)
{
    return static_cast<PRenderable*>(drawn);
}

// A mesh placed by its game object's world matrix. Its world vertices are
// recomputed only when the owner reports a changed world matrix; vertex
// effects then work on their way to the buffers.
class CPRenderObject : public PRenderable, public GameDrawable {
  public:
    // A mesh of the state whose parts these are, drawn with `render` (null:
    // none), whose cache its static buffers come from.
    CPRenderObject(CoreParts& core, const RenderParts& parts, CPGameObject* owner, PRender* render = nullptr);
    ~CPRenderObject() override;

    size_t GetObjectSize() const override { return sizeof(CPRenderObject); }
    std::string GetTypeName() const override { return "CPRenderObject"; }
    Kind GetKind() const override { return Kind::Mesh; }
    const CPRenderObject* ToMesh() const final { return this; }

    bool IsStatic() const override { return static_ != 0; }
    void SetStatic(bool isStatic) override { static_ = isStatic ? 1 : 0; }
    int GetVertexCount() override { return static_cast<int>(localVertices_.size()); }
    int GetIndexCount() override { return static_cast<int>(indices_.size()); }
    void WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int flag) override;
    void CopyIndices(uint16_t* dst, uint16_t* spare, uint16_t* first, uint16_t* last) override;
    CPObjectRef GetMaterial() const override { return material_; }

    // Becomes a copy of the source: owner, renderer, vertex lists, material,
    // static state (with the buffers its renderer caches under its name) and
    // clones of its effects.
    virtual void CopyFrom(CPObjectRef source);

    void SetMaterial(const CPObjectRef& material) override { material_ = material; }
    // Bakes a placement into the mesh: positions by m, normals by its upper
    // 3x3 (not renormalised).
    void TransformVertices(const D3DXMATRIX& m);
    // Takes ownership; effects apply in the order added.
    void AddVertexEffect(std::unique_ptr<CPStageModifier> effect);
    const std::vector<std::unique_ptr<CPStageModifier>>& GetVertexEffects() const { return effects_; }

    // The lists as the caller may change them: each call counts as a change
    // (GeometryVersion moves on). Readers take the const ones.
    std::vector<MeshVertex>& GetVertexList()
    {
        Changed();
        return localVertices_;
    }
    std::vector<uint16_t>& GetIndexList()
    {
        Changed();
        return indices_;
    }
    const std::vector<MeshVertex>& GetVertexList() const { return localVertices_; }
    const std::vector<uint16_t>& GetIndexList() const { return indices_; }
    // Moves on whenever the vertex or the index list may have changed; no two
    // meshes of the state ever share a version, so that a mesh made where
    // another was is not taken for it.
    uint64_t GeometryVersion() const { return geometryVersion_; }
    // The world vertices: the input of the vertex effects.
    std::vector<MeshVertex>& GetSourceVertexList() { return worldVertices_; }

    CPGameObject* GetOwner() const override { return owner_; }
    const D3DXMATRIX& GetWorldMatrix() const { return worldMatrix_; }
    const std::string& GetStaticBufferName() const { return staticBufferName_; }
    void SetStaticBufferName(const std::string& name) { staticBufferName_ = name; }
    StaticBufferPair* GetStaticBuffers() const { return staticBuffers_.get(); }
    // Shares a record of the renderer's cache (or none).
    void SetStaticBuffers(StaticBufferPair* buffers);

    // The game object's side.
    std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const override;
    void SetOwner(CPGameObject* owner) override
    {
        owner_ = owner;
        TreeChanged();
    }
    void SetWorldMatrix(const D3DXMATRIX& m) override { worldMatrix_ = m; }

    // Carries the local vertices into world space by the owner's world
    // matrix (positions, normals, diffuse), and the boxes of the damage parts
    // not yet wrecked with them. WriteGeometry runs it when the owner reports
    // a move; a static object is left alone.
    void UpdateWorldVertices();

    // A vertex of this or another render object of the same body.
    struct VertexRef {
        CPRenderObject* mesh = nullptr;
        int32_t index = 0;
    };
    // Vertices within 0.1 of the group's first one, dented together.
    using WeldGroup = std::vector<VertexRef>;
    // Neighbouring weld groups, with a box in the vertices' object space.
    struct DamagePart {
        std::vector<WeldGroup> groups;
        CPBoundingBox box;
        float damage = 0.0f;
    };
    // Groups the vertices of the body (this mesh and the meshes of the
    // owner's subtree but the four wheels and their dummies) into damage
    // parts, and makes the mesh deformable.
    void SplitParts();
    // An impact: every damage part not yet wrecked whose box the 1.7-long
    // segment from point along direction meets takes the amount, and its
    // vertices get jittered normals and the dent colour. Amounts of 0.01 and
    // less do nothing.
    void Deform(CrtRandom& random, D3DXVECTOR3 point, D3DXVECTOR3 direction, float amount);
    bool IsDeformable() const { return deformable_ != 0; }
    std::vector<DamagePart>& GetDamageParts() { return damageParts_; }

  private:
    void Changed() { geometryVersion_ = NextGeometryVersion(); }

    CPGameObject* owner_;
    uint64_t geometryVersion_ = NextGeometryVersion();
    std::vector<std::unique_ptr<CPStageModifier>> effects_;
    std::vector<MeshVertex> localVertices_;
    std::vector<uint16_t> indices_;
    std::vector<MeshVertex> worldVertices_;
    CPObjectRef material_;
    std::vector<DamagePart> damageParts_;
    uint8_t deformable_ = 0;
    uint8_t static_ = 0;
    D3DXMATRIX worldMatrix_;
    std::string staticBufferName_;
    std::shared_ptr<StaticBufferPair> staticBuffers_;
    PRender* render_ = nullptr;
};
