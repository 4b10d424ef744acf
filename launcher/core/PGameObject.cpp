/*
 * Implements a node of the game's object tree, holding its transform, boxes and bounds, children,
 * instances, animations, a render object, physics data and a script object. Objects it creates or
 * is handed are owned through `Adopt` in `owned_`, while the other references it keeps do not own.
 * Setters only mark the node dirty. `UpdateTransform` then rebuilds the local and world matrices
 * and boxes and pushes the world matrix down to each child in turn. `Activate` and `Deactivate`
 * start and end the node's tasks through the kernel and tell the script, recursing through the
 * children.
 */
#include "PGameObject.h"

#include "PCommand.h"
#include "PCoreParts.h"
#include "PEnemyController.h"
#include "PEngineSettings.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PObject.h"
#include "PPhysicData.h"
#include "PRayQuery.h"
#include "PScriptObject.h"

#include <algorithm>
#include <cstdio>

namespace {
// Yields null when the reference does not hold a `CPGameObject`; every caller skips such entries.
CPGameObject* AsGameObject(const CPObjectRef& ref)
{
    return ref.GetAs<CPGameObject>();
}

// Runs a task at the given priority, when there is a kernel. A task ended in
// this frame is still listed: it is begun in place rather than listed twice.
void StartTask(CPKernel* kernel, CPTask* task, int32_t priority)
{
    // The priority is set before the kernel check, so the task carries it even when no kernel runs
    // it.
    task->SetPriority(priority);
    if (!kernel)
        return;
    // Beginning a listed task again restarts it in place, so it is never listed twice.
    if (kernel->Contains(task))
        task->Begin();
    else
        kernel->AddTask(CPObjectRef(task));
}
} // namespace

CPGameObject::CPGameObject(ObjectRecords& records, std::string name)
    : CPObject(records), name_(std::move(name))
{
    // With identity matrices, an object that was never parented has a world matrix equal to its
    // local one.
    D3DXMatrixIdentity(&parentWorld_);
    D3DXMatrixIdentity(&local_);
    D3DXMatrixIdentity(&world_);
    instances_.reserve(1);
    animations_.reserve(100);
    childMap_.reserve(100);
    TreeChanged();
}

CPGameObject::~CPGameObject()
{
    TreeChanged();
    // `Deactivate` runs while `children_` is still filled, so the children are deactivated and the
    // script hears of the deletion.
    Deactivate();
    DetachFromParent();
    // Only children that still point here are cut loose, so none of them reaches back to this
    // object after it is gone.
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child); c && c->parent_ == this)
            c->parent_ = nullptr;
    if (CPTask* particles = ParticleTask())
        particles->End();

    instances_.clear();
    animations_.clear();
    defaultAnimation_.Reset();
    children_.clear();
    childMap_.clear();
    shadowMaterial_.Reset();
    material_.Reset();
    renderObject_.Reset();
    physics_.Reset();
    car_.Reset();

    // A task the kernel still lists is ended and left to the pending-deletion
    // list: the kernel drops it at its next frame and must not find it freed.
    CPKernel* kernel = context_ ? context_->kernel : nullptr;
    // A task still listed is released from its `unique_ptr`, so the loop below does not free it.
    for (std::unique_ptr<CPObject>& object : owned_) {
        auto* task = dynamic_cast<CPTask*>(object.get());
        if (task && kernel && kernel->Contains(task)) {
            task->End();
            ObjectRegistry::AddPendingObject(object.release());
        }
    }
    // Newest first: what was handed over later (a car simulation) may hold
    // references to what came before it (the copied wheels).
    while (!owned_.empty())
        owned_.pop_back();
}

void CPGameObject::DetachFromParent()
{
    if (!parent_)
        return;
    CPGameObject* parent = parent_;
    parent_ = nullptr;
    // Every reference to this object is removed by identity, including duplicates.
    std::erase_if(parent->children_, [this](const CPObjectRef& c) { return c.Get() == this; });
    // An entry naming this object would point at freed memory once it is gone.
    std::erase_if(parent->childMap_, [this](const auto& entry) { return entry.second.Get() == this; });
}

void CPGameObject::CollectSubtree(std::vector<CPObjectRef>& out)
{
    // Pre-order traversal: this object first, then each child's whole subtree depth-first.
    out.emplace_back(this);
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->CollectSubtree(out);
}

void CPGameObject::ApplyPosition(const Vector3& position)
{
    // Entry 0 of `instances_` is skipped; each later instance is given the same position.
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object))
            o->SetPosition(position);
    position_ = position;
    // Turning the key matrix off makes the next `UpdateTransform` build the local matrix from
    // position and rotation again.
    keyMatrixOn_ = false;
    worldChanged_ = false;
    dirty_ = true;
    if (CPPhysicData* physics = GetPhysicData())
        physics->SetPosition(position);
}

void CPGameObject::SetPosition(const Vector3& position)
{
    ApplyPosition(position);
}

void CPGameObject::SetRotation(const D3DXQUATERNION& rotation)
{
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object))
            o->SetRotation(rotation);
    rotation_ = rotation;
    keyMatrixOn_ = false;
    worldChanged_ = false;
    dirty_ = true;
    if (CPPhysicData* physics = GetPhysicData())
        physics->SetRotation(rotation);
}

// Unlike `SetPosition` and `SetRotation`, this does not write back to the physics data.
void CPGameObject::FollowBody(const Vector3& position, const D3DXQUATERNION& rotation)
{
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object)) {
            o->SetPosition(position);
            o->SetRotation(rotation);
        }
    position_ = position;
    rotation_ = rotation;
    keyMatrixOn_ = false;
    worldChanged_ = false;
    dirty_ = true;
}

void CPGameObject::SetKeyMatrix(const D3DXMATRIX& local)
{
    // Until a setter clears `keyMatrixOn_`, this matrix is used as the local matrix in place of
    // position and rotation.
    keyMatrix_ = local;
    keyMatrixOn_ = true;
    dirty_ = true;
}

void CPGameObject::UpdateTransform()
{
    // A clean object returns at once, without visiting its instances or children.
    if (!dirty_)
        return;
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object))
            o->UpdateTransform();

    if (keyMatrixOn_) {
        local_ = keyMatrix_;
    } else {
        D3DXMATRIX rotation;
        D3DXMATRIX translation;
        D3DXMatrixRotationQuaternion(&rotation, &rotation_);
        D3DXMatrixTranslation(&translation, position_.x, position_.y, position_.z);
        // In D3DX row-vector order this rotates first and then translates.
        local_ = rotation * translation;
    }
    // The parent's world transform is applied after the object's own local one.
    world_ = local_ * parentWorld_;

    for (CPBoundingBox& box : partBoxes_) {
        box.SetWorldMatrix(box.GetLocalMatrix() * world_);
        box.RecomputePlanes();
    }
    ownBox_.SetWorldMatrix(ownBox_.GetLocalMatrix() * world_);
    ownBox_.RecomputePlanes();
    bounds_.FromBoundingBox(ownBox_);
    partBounds_.FromBoxes(partBoxes_);

    // Each child takes the new world matrix, is forced dirty and updated at once. Its bounds are
    // then merged into this object's bounds.
    for (const CPObjectRef& child : children_) {
        CPGameObject* c = AsGameObject(child);
        if (!c)
            continue;
        c->worldChanged_ = false;
        c->parentWorld_ = world_;
        c->dirty_ = true;
        c->UpdateTransform();
        partBounds_.Merge(c->partBounds_);
        bounds_.Include(c->bounds_);
    }
    // A shadow caster's bounds are stretched by the planar shadow placement, so the shadow is
    // covered too.
    if (shadow_)
        bounds_.ExtendByPlacement(Records().planarShadow);
    bounds_.UpdateCentre();
    worldChanged_ = true;
    dirty_ = false;
    // Only a mesh drawable is handed the world matrix here.
    if (renderType_ == kRenderMesh)
        if (GameDrawable* drawable = Drawable())
            drawable->SetWorldMatrix(world_);
}

void CPGameObject::SetBoundingBox(const CPBoundingBox& box)
{
    ownBox_ = box;
    bounds_.FromBoundingBox(ownBox_);
}

CPObjectRef CPGameObject::FindChild(const std::string& name) const
{
    // GetChild leaves empty entries behind; they do not stop the search.
    if (auto it = childMap_.find(name); it != childMap_.end() && it->second.IsValid())
        return it->second;
    for (const CPObjectRef& child : children_)
        if (const CPGameObject* c = AsGameObject(child))
            if (CPObjectRef found = c->FindChild(name); found.IsValid())
                return found;
    return {};
}

void CPGameObject::AddChild(CPObjectRef child)
{
    CPGameObject* c = AsGameObject(child);
    if (!c)
        return;
    c->parent_ = this;
    // A child keeps a context it already has; otherwise it inherits this one's.
    if (!c->context_)
        c->context_ = context_;
    children_.push_back(child);
    // A second child with the same name replaces the first in the map, but both stay in
    // `children_`.
    childMap_[c->name_] = child;
    TreeChanged();
}

CPObjectRef CPGameObject::GetChild(const std::string& name)
{
    const auto found = childMap_.find(name);
    // Only direct children are looked up here, unlike `FindChild`.
    return found == childMap_.end() ? CPObjectRef() : found->second;
}

void CPGameObject::SetPassMark(bool mark)
{
    passMark_ = mark;
    // The mark spreads to instances, not to children; `ClearSubtreePassMarks` covers the children.
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object))
            o->SetPassMark(mark);
}

void CPGameObject::ClearSubtreePassMarks()
{
    passMark_ = false;
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->ClearSubtreePassMarks();
}

void CPGameObject::SetScriptObject(CPObjectRef scriptObject)
{
    if (!scriptObject.IsValid())
        return;
    // An invalid reference leaves both the current script object and the marks as they were.
    ClearSubtreePassMarks();
    scriptObject_ = scriptObject.GetAs<ScriptObject>();
}

CPObjectRef CPGameObject::GetScriptObject() const
{
    return CPObjectRef(scriptObject_);
}

CPObjectRef CPGameObject::GetScriptOwner()
{
    CPGameObject* o = this;
    // Climbs to the nearest ancestor, itself included, that has a script object. When none has
    // one, the root is returned.
    while (!o->scriptObject_ && o->parent_)
        o = o->parent_;
    return CPObjectRef(o);
}

void CPGameObject::SendToScript(const std::string& command, const std::string& params)
{
    // Without a script object, or without a context or dispatcher, nothing is sent.
    if (!scriptObject_)
        return;
    if (CPCommandDispatcher* dispatcher = context_ ? context_->commands : nullptr)
        dispatcher->SendCommandByObject(CPObjectRef(scriptObject_), command, params);
}

void CPGameObject::AddAnimation(const std::string& name, CPObjectRef animation)
{
    passMark_ = false;
    animations_[name] = animation;
    // The animation named "idle" becomes the default animation, is set to loop, and is the one
    // `Activate` starts.
    if (name == "idle") {
        defaultAnimation_ = animation;
        if (auto* a = animation.GetAs<ObjectAnimation>())
            a->SetLooping(true);
    }
}

void CPGameObject::SetAnimation(const AnimationRequest& request, bool restart)
{
    // Only an animated drawable takes the request, but it is passed on to every child regardless.
    if (renderType_ == kRenderAnimated)
        if (GameDrawable* drawable = Drawable())
            drawable->SetAnimation(request, restart);
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->SetAnimation(request, restart);
}

void CPGameObject::Activate(CoreParts& context, int32_t priority)
{
    // A second call does nothing until `Deactivate` has run.
    if (active_)
        return;
    active_ = true;
    context_ = &context;
    if (auto* animation = defaultAnimation_.GetAs<CPTask>())
        StartTask(context.kernel, animation, priority);
    // Particles start only on a visible object, and not when they are already running.
    if (CPTask* particles = ParticleTask(); particles && visible_ && !particles->IsRunning())
        StartTask(context.kernel, particles, priority);
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->Activate(context, priority);
    if (scriptObject_) {
        StartTask(context.kernel, scriptObject_, priority);
        AddRef();
        SendToScript("add_object", HandleText(this));
    }
}

void CPGameObject::Deactivate()
{
    // The script task itself is not ended here; the script only receives "delete_object".
    if (!active_)
        return;
    if (CPTask* particles = ParticleTask())
        particles->End();
    active_ = false;
    if (auto* animation = defaultAnimation_.GetAs<CPTask>())
        animation->End();
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->Deactivate();
    SendToScript("delete_object", HandleText(this));
}

void CPGameObject::OnAnimationEnd()
{
    SendToScript("animation_end", HandleText(this));
}

void CPGameObject::OnAnimationStopped()
{
    if (enemy_)
        enemy_->OnAnimationStopped();
}

void CPGameObject::OnAnimationReport()
{
    if (enemy_)
        enemy_->OnEnemyAttack();
}

bool CPGameObject::IntersectRay(RayQuery& query)
{
    // A miss on the combined part bounds returns before any child is tested.
    if (!collision_ || query.ignored.Get() == this ||
        !partBounds_.IntersectsRay(query.origin, query.direction, query.length))
        return false;
    bool hit = false;
    // Every box is tested, without stopping at the first hit.
    for (const CPBoundingBox& box : partBoxes_)
        if (box.IntersectSegment(query.origin, query.direction, query.length, query.hitPlane))
            hit = true;
    // A child that also hits, being tested later, overwrites `hitObject` and `hitOwner`.
    if (hit) {
        query.hitObject = this;
        query.hitOwner = GetScriptOwner();
    }
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child); c && c->IntersectRay(query))
            hit = true;
    return hit;
}

void CPGameObject::ReportDamage(const Vector3& point, const Vector3& direction, float amount, bool noEffects,
                                bool oilOnly)
{
    if (scriptObject_ && !oilOnly) {
        char text[64];
        // The amount is sent with two decimals: 7.5 becomes "7.50".
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(amount));
        SendToScript("damage", text);
    }
    if (enemy_)
        enemy_->OnEnemyDeath(point, direction, amount * enemy_->DamageFactor(), noEffects, oilOnly);
}

void CPGameObject::AttachFlame(float value)
{
    // Setting `flameType_` to -1 below makes the flame attach only once.
    if (flameType_ >= 0) {
        // A flame type without a prototype is ignored.
        FlameSource* source = context_ ? context_->flames : nullptr;
        std::unique_ptr<CPObject> particles = source ? source->MakeFlame(flameType_) : nullptr;
        auto* task = dynamic_cast<CPTask*>(particles.get());
        auto* drawable = dynamic_cast<GameDrawable*>(particles.get());
        // When the made object is not both a task and a drawable, `flameType_` is kept and no
        // child is added.
        if (task && drawable) {
            StartTask(context_->kernel, task, 200);
            auto flame = std::make_unique<CPGameObject>(Records(), "flame");
            drawable->SetOwner(flame.get());
            flame->SetRenderObject(std::move(particles), kRenderParticles);
            CPGameObject* child = flame.get();
            // This object owns the new flame node, while `children_` holds only a reference to it.
            Adopt(std::move(flame));
            AddChild(CPObjectRef(child));
            // `ApplyPosition` marks the object dirty, so `UpdateTransform` recomputes it together
            // with the new child.
            ApplyPosition(position_);
            UpdateTransform();
            flameType_ = -1;
        }
    }
    // By index: a flame added above is visited too.
    for (size_t i = 0; i < children_.size(); ++i)
        if (CPGameObject* c = AsGameObject(children_[i]))
            c->AttachFlame(value);
}

void CPGameObject::ApplyMaterial()
{
    // Only mesh and animated drawables take a material; children are visited either way.
    if (material_.IsValid() && (renderType_ == kRenderMesh || renderType_ == kRenderAnimated))
        if (GameDrawable* drawable = Drawable())
            drawable->SetMaterial(material_);
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->ApplyMaterial();
}

bool CPGameObject::LoadDescription(GameFiles& files)
{
    // The name comes from data: it must name a file of the folder itself.
    const std::string& n = descriptionName_;
    // The length-4 string puts the NUL among the rejected characters, which a plain literal would
    // end at. Together with ".." these checks keep the name inside Data\Descriptions.
    if (n.empty() || n.find_first_of(std::string("/\\:\0", 4)) != std::string::npos ||
        n.find("..") != std::string::npos)
        return false;
    return LoadXmlDocument(files, description_, "Data\\Descriptions\\" + n);
}

void CPGameObject::SetShadowCaster(bool shadow)
{
    shadow_ = shadow;
    caster_ = shadow;
    for (const CPObjectRef& child : children_)
        if (CPGameObject* c = AsGameObject(child))
            c->SetShadowCaster(shadow);
    // As in the other setters, instance 0 is skipped.
    for (size_t i = 1; i < instances_.size(); ++i)
        if (CPGameObject* o = AsGameObject(instances_[i].object))
            o->SetShadowCaster(shadow);
}

void CPGameObject::CopyFrom(CPObjectRef sourceRef)
{
    CPGameObject* source = AsGameObject(sourceRef);
    if (!source)
        return;
    // Snapshots: copying an object from itself must not walk lists it grows.
    const std::vector<CPBoundingBox> sourceBoxes = source->partBoxes_;
    const std::vector<CPObjectRef> sourceChildren = source->children_;
    const std::vector<std::pair<std::string, CPObjectRef>> sourceAnimations(source->animations_.begin(),
                                                                            source->animations_.end());

    // The drawable, the children, the name and visibility may all change.
    TreeChanged();
    ownBox_ = source->ownBox_;
    bounds_ = source->bounds_;
    renderType_ = source->renderType_;
    // Copying from itself keeps the description, and the name below, as they are.
    if (source != this)
        description_ = source->description_;

    std::unique_ptr<CPObject> drawable;
    if (renderType_ != kRenderNone)
        if (GameDrawable* from = source->Drawable())
            drawable = from->CopyFor(this);
    // The old render reference is dropped first, so when nothing is copied the object is left with
    // no drawable.
    renderObject_.Reset();
    if (drawable)
        SetRenderObject(std::move(drawable), renderType_);

    // The source's boxes are appended after any this object already has, not in their place.
    partBoxes_.insert(partBoxes_.end(), sourceBoxes.begin(), sourceBoxes.end());

    for (const auto& [name, animation] : sourceAnimations) {
        auto* from = animation.GetAs<ObjectAnimation>();
        if (!from)
            continue;
        std::unique_ptr<ObjectAnimation> copy = from->CopyFor(this);
        if (!copy)
            continue;
        CPObjectRef ref(copy.get());
        Adopt(std::move(copy));
        // Each copy goes through `AddAnimation`, so a copied "idle" becomes the default animation
        // again.
        AddAnimation(name, ref);
    }

    for (const CPObjectRef& childRef : sourceChildren) {
        CPGameObject* from = AsGameObject(childRef);
        if (!from)
            continue;
        auto child = std::make_unique<CPGameObject>(Records(), from->name_);
        CPGameObject* c = child.get();
        // Children are linked directly rather than through `AddChild`; a copied child with no
        // context takes the source child's context in its own `CopyFrom`.
        c->parent_ = this;
        Adopt(std::move(child));
        c->CopyFrom(childRef);
        children_.emplace_back(c);
        childMap_[c->name_] = CPObjectRef(c);
    }

    shadowMaterial_ = source->shadowMaterial_;
    material_ = source->material_;
    flameType_ = source->flameType_;
    position_ = source->position_;
    rotation_ = source->rotation_;
    keyMatrix_ = source->keyMatrix_;
    keyMatrixOn_ = source->keyMatrixOn_;
    parentWorld_ = source->parentWorld_;
    local_ = source->local_;
    world_ = source->world_;
    // The copied matrices are only a starting point: `dirty_` makes the closing `UpdateTransform`
    // recompute them.
    worldChanged_ = false;
    dirty_ = true;
    if (source != this)
        name_ = source->name_;
    visible_ = source->visible_;
    passMark_ = source->passMark_;
    shadow_ = source->shadow_;
    caster_ = source->caster_;
    // The script object is shared with the source, not copied.
    scriptObject_ = source->scriptObject_;
    if (!context_)
        context_ = source->context_;

    // New physics data bound to this object is made only when copying from another object.
    if (CPPhysicData* from = source->GetPhysicData(); from && source != this) {
        auto physics = std::make_unique<CPPhysicData>(Records(), this);
        physics->CopySettingsFrom(*from);
        SetPhysicData(std::move(physics));
    }
    UpdateTransform();
}

void CPGameObject::SetRenderObject(std::unique_ptr<CPObject> drawable, int32_t renderType)
{
    TreeChanged();
    renderType_ = renderType;
    // `drawable_` and `renderable_` are cached raw pointers; `Drawable` checks `renderObject_`
    // before handing `drawable_` out.
    renderObject_ = drawable.get();
    drawable_ = dynamic_cast<GameDrawable*>(drawable.get());
    renderable_ = drawable ? drawable->ToRenderable() : nullptr;
    if (drawable)
        Adopt(std::move(drawable));
}

void CPGameObject::SetPhysicData(std::unique_ptr<CPPhysicData> physics)
{
    physics_ = physics.get();
    // The physics data is owned through `owned_`; `physics_` is only a reference to it.
    if (physics)
        Adopt(std::move(physics));
}

CPPhysicData* CPGameObject::GetPhysicData() const
{
    return static_cast<CPPhysicData*>(physics_.Get());
}

void CPGameObject::Adopt(std::unique_ptr<CPObject> object)
{
    if (object)
        owned_.push_back(std::move(object));
}

void CPGameObject::AddInstance(CPObjectRef object, int32_t distance)
{
    // Instances keep the order they were added in, with their distances.
    instances_.push_back({object, distance});
}

GameDrawable* CPGameObject::Drawable() const
{
    return renderObject_.IsValid() ? drawable_ : nullptr;
}

CPTask* CPGameObject::ParticleTask() const
{
    // Null for any render type other than particles, or when the render object is not a task.
    return renderType_ == kRenderParticles ? dynamic_cast<CPTask*>(renderObject_.Get()) : nullptr;
}

Vector3 Forward(CPGameObject& object)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &object.GetRotationRef());
    // Forward is the local -Y axis; with an identity rotation the result is (0, -1, 0).
    const Vector3 nose(0.0f, -1.0f, 0.0f);
    Vector3 turned;
    D3DXVec3TransformCoord(&turned, &nose, &m);
    Vector3 out;
    D3DXVec3Normalize(&out, &turned);
    return out;
}
