#pragma once
#include "PBoundingBox.h"
#include "PDrawable.h"
#include "PObject.h"
#include "PObjectTree.h"
#include "PVector.h"
#include "PXmlDocument.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct CoreParts;
struct GameFiles;

class CPPhysicData;
class EnemyController;
class ScriptObject;
struct RayQuery;

// The engine's scene object: a named node of a transform tree with at most one
// drawable, part boxes for hit tests, keyframe animations, a script object
// that receives its events, and links to physics, a car and an enemy
// controller.
//
// Ownership: references never delete. A game object deletes what was handed
// to it (its drawable, its physics record, adopted objects) and what it made
// itself (copied children and animations, flames). Children added with
// AddChild stay their creator's.
class CPGameObject : public CPObject {
  public:
    // A level-of-detail version of the object and the distance from which it
    // takes over. The first entry is the object itself.
    struct Instance {
        CPObjectRef object;
        int32_t distance = 0;
    };

    // An object of the state whose records these are.
    CPGameObject(ObjectRecords& records, std::string name);
    ~CPGameObject() override;

    size_t GetObjectSize() const override { return sizeof(CPGameObject); }
    std::string GetTypeName() const override { return "CPGameObject - " + name_; }
    CPGameObject* ToGameObject() final { return this; }

    // Appends a reference to this object, then to each child's subtree.
    virtual void CollectSubtree(std::vector<CPObjectRef>& out);
    // Starts the default animation, a visible particle system and the script
    // object as tasks of that priority in the parts' kernel, activates the
    // children and sends "add_object". Once only, until deactivated. The
    // object (and each child) keeps the parts from then on.
    virtual void Activate(CoreParts& core, int32_t priority);
    virtual void Deactivate();
    // Makes this object a copy of the source tree (not its collision flag,
    // param, description name, line data, source name, enemy or car).
    virtual void CopyFrom(CPObjectRef source);
    virtual void OnAnimationEnd();

    // The core parts whose kernel runs its tasks, whose dispatcher takes its
    // commands and whose flame source makes its flames: those it was
    // activated in, was made in (SetContext) or its parent had when it was
    // added; null before.
    CoreParts* Context() const { return context_; }
    void SetContext(CoreParts& core) { context_ = &core; }

    const std::string& GetName() const { return name_; }
    // Renames the object (the parent's child map keeps the old name).
    void SetName(std::string name)
    {
        name_ = std::move(name);
        TreeChanged();
    }
    CPObjectRef GetParent() const { return CPObjectRef(parent_); }
    CPGameObject* GetParentObject() const { return parent_; }
    CPObjectRef GetCar() const { return car_; }
    void SetCar(const CPObjectRef& car) { car_ = car; }

    void SetPosition(const Vector3& position);
    void SetRotation(const D3DXQUATERNION& rotation);
    // Places the object where its rigid body now is, leaving the body alone.
    void FollowBody(const Vector3& position, const D3DXQUATERNION& rotation);
    // A keyframe animation places the object by a matrix of its own: it
    // stands in for rotation x translation as the local matrix until the
    // position or rotation is set again. Marks the object dirty.
    void SetKeyMatrix(const D3DXMATRIX& local);
    bool HasKeyMatrix() const { return keyMatrixOn_; }
    // Rebuilds the matrices and boxes of this object and its subtree when
    // this object is dirty; a clean object changes nothing.
    void UpdateTransform();
    void SetBoundingBox(const CPBoundingBox& box);

    // The child filed under name, else the first match in the children's
    // subtrees, in child order; empty when there is none.
    CPObjectRef FindChild(const std::string& name) const;
    // Files the child under its name (replacing a child of that name) and
    // makes this object its parent.
    void AddChild(CPObjectRef child);
    // The child filed under name. A missing name files an empty entry.
    CPObjectRef GetChild(const std::string& name);

    void SetPassMark(bool mark);
    // A non-empty script object first clears the pass marks of this object and
    // its subtree; then it is stored, uncounted. An empty one changes nothing.
    void SetScriptObject(CPObjectRef scriptObject);
    CPObjectRef GetScriptObject() const;
    // The nearest object up the parent chain, this one first, that has a
    // script object; the top of the chain when none has.
    CPObjectRef GetScriptOwner();

    void AddAnimation(const std::string& name, CPObjectRef animation);
    void SetAnimation(const AnimationRequest& request, bool restart);
    void OnAnimationStopped();
    void OnAnimationReport();

    // True when this object or one of its descendants was hit; each hit
    // shortens the query's length.
    bool IntersectRay(RayQuery& query);
    // "damage" to the script object unless oil-only; the enemy controller
    // takes the amount times the damage factor.
    void ReportDamage(const Vector3& point, const Vector3& direction, float amount, bool noEffects,
                      bool oilOnly);

    // Sets the object and its subtree burning: an object with a flame type
    // that has a prototype gets a "flame" child holding a copy of it.
    void AttachFlame(float value = 1.0f);
    // Hands the material to the mesh or animated mesh, here and below.
    void ApplyMaterial();
    // Reads "Data\Descriptions\<description name>" of the game's files into
    // the description.
    bool LoadDescription(GameFiles& files);

    // Sets the shadow flag of the subtree and marks it as casting a planar
    // shadow (or not): only such objects are drawn again flattened onto the
    // ground, never one whose material block merely gave it a shadow
    // material.
    void SetShadowCaster(bool shadow);
    bool IsShadowCaster() const { return caster_; }
    void SetVisible(bool visible)
    {
        if (visible_ != visible)
            TreeChanged();
        visible_ = visible;
    }
    bool IsVisible() const { return visible_; }

    // Drawable and render type, together; the object owns the drawable.
    void SetRenderObject(std::unique_ptr<CPObject> drawable, int32_t renderType);
    CPObject* GetRenderObject() const { return renderObject_.Get(); }
    // The render object as a drawable of the render queue (a mesh, animated
    // mesh, sprite or particle kind); null for any other or none.
    DrawnObject* GetRenderable() const { return renderObject_.IsValid() ? renderable_ : nullptr; }
    int32_t GetRenderType() const { return renderType_; }

    // The object owns its physics record.
    void SetPhysicData(std::unique_ptr<CPPhysicData> physics);
    CPPhysicData* GetPhysicData() const;
    // Hands an object to this one, to be deleted with it.
    void Adopt(std::unique_ptr<CPObject> object);

    void AddInstance(CPObjectRef object, int32_t distance);
    const std::vector<Instance>& GetInstances() const { return instances_; }

    const std::vector<CPObjectRef>& GetChildren() const { return children_; }
    size_t GetChildMapSize() const { return childMap_.size(); }
    const std::unordered_map<std::string, CPObjectRef>& GetAnimations() const { return animations_; }
    CPObjectRef GetDefaultAnimation() const { return defaultAnimation_; }
    std::vector<CPBoundingBox>& GetPartBoxes() { return partBoxes_; }
    const CPBoundingBox& GetOwnBox() const { return ownBox_; }
    const PAxisBox& GetBounds() const { return bounds_; }
    const PAxisBox& GetPartBounds() const { return partBounds_; }

    const D3DXMATRIX& GetWorldMatrix() const { return world_; }
    const D3DXMATRIX& GetLocalMatrix() const { return local_; }
    const D3DXMATRIX& GetParentWorld() const { return parentWorld_; }
    // Places the object in another frame (its parent's world matrix for a
    // child); the next UpdateTransform takes it.
    void SetParentFrame(const D3DXMATRIX& frame)
    {
        parentWorld_ = frame;
        worldChanged_ = false;
        dirty_ = true;
    }
    Vector3& GetPositionRef() { return position_; }
    D3DXQUATERNION& GetRotationRef() { return rotation_; }
    TiXmlDocument& GetDescription() { return description_; }

    bool IsActive() const { return active_; }
    bool IsDirty() const { return dirty_; }
    bool GetWorldChanged() const { return worldChanged_; }
    void SetWorldChanged(bool changed) { worldChanged_ = changed; }
    bool GetPassMark() const { return passMark_; }
    bool GetCollision() const { return collision_; }
    void SetCollision(bool collision) { collision_ = collision; }
    bool GetShadow() const { return shadow_; }
    // This object's shadow flag alone (SetShadowCaster sets the subtree's).
    void SetShadow(bool shadow) { shadow_ = shadow; }
    int32_t GetFlameType() const { return flameType_; }
    void SetFlameType(int32_t type) { flameType_ = type; }
    void SetDescriptionName(const std::string& name) { descriptionName_ = name; }
    const std::string& GetDescriptionName() const { return descriptionName_; }
    void SetParam(const std::string& param) { param_ = param; }
    const std::string& GetParam() const { return param_; }
    void SetSourceName(const std::string& name) { sourceName_ = name; }
    const std::string& GetSourceName() const { return sourceName_; }
    std::vector<Vector3>& GetLinePoints() { return linePoints_; }
    uint32_t GetLineColour() const { return lineColour_; }
    void SetLineColour(uint32_t colour) { lineColour_ = colour; }
    void SetMaterial(const CPObjectRef& material) { material_ = material; }
    CPObjectRef GetMaterial() const { return material_; }
    void SetShadowMaterial(const CPObjectRef& material) { shadowMaterial_ = material; }
    CPObjectRef GetShadowMaterial() const { return shadowMaterial_; }
    void SetEnemyController(EnemyController* controller) { enemy_ = controller; }
    EnemyController* GetEnemyController() const { return enemy_; }

  private:
    void ApplyPosition(const Vector3& position);
    void ClearSubtreePassMarks();
    GameDrawable* Drawable() const;
    CPTask* ParticleTask() const;
    void SendToScript(const std::string& command, const std::string& params);
    void DetachFromParent();

    CoreParts* context_ = nullptr;
    std::vector<Instance> instances_;
    ResourceXmlDocument description_;
    int32_t flameType_ = -1;
    bool active_ = false;
    std::unordered_map<std::string, CPObjectRef> animations_;
    CPObjectRef defaultAnimation_;
    PAxisBox partBounds_;
    PAxisBox bounds_;
    CPBoundingBox ownBox_;
    std::vector<CPBoundingBox> partBoxes_;
    D3DXMATRIX parentWorld_;
    D3DXMATRIX local_;
    D3DXMATRIX world_;
    Vector3 position_;
    D3DXQUATERNION rotation_{0.0f, 0.0f, 0.0f, 1.0f};
    D3DXMATRIX keyMatrix_;
    bool keyMatrixOn_ = false;
    bool dirty_ = true;
    std::vector<CPObjectRef> children_;
    std::unordered_map<std::string, CPObjectRef> childMap_;
    CPGameObject* parent_ = nullptr;
    std::string name_;
    bool visible_ = true;
    bool passMark_ = true;
    ScriptObject* scriptObject_ = nullptr;
    bool collision_ = true;
    std::string param_;
    std::string descriptionName_;
    EnemyController* enemy_ = nullptr;
    CPObjectRef shadowMaterial_;
    CPObjectRef material_;
    std::vector<Vector3> linePoints_;
    uint32_t lineColour_ = 0xFF4E4E4E;
    std::string sourceName_;
    bool worldChanged_ = true;
    bool shadow_ = true;
    bool caster_ = false;
    CPObjectRef renderObject_;
    // What the render object is, found once when it is set: read only while
    // renderObject_ still holds it.
    GameDrawable* drawable_ = nullptr;
    DrawnObject* renderable_ = nullptr;
    int32_t renderType_ = kRenderNone;
    CPObjectRef physics_;
    CPObjectRef car_;
    // Deleted with the object, after every reference above is gone.
    std::vector<std::unique_ptr<CPObject>> owned_;
};

// The nose of a car or any object: (0, -1, 0) turned by its rotation,
// normalised.
Vector3 Forward(CPGameObject& object);
