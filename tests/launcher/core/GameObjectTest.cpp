/*
 * Tests CPGameObject, the node of the scene tree. A node owns its children and files them by name,
 * and UpdateTransform carries world matrices and bounds from parent to child, guided by a dirty
 * flag. Activate starts the node's animations, particle drawables and script in a kernel and
 * Deactivate stops them. A node also reports damage and events to a script object and an enemy
 * controller, answers ray queries, grows flames, copies whole trees and moves its physics bodies.
 * The doubles below record what a node asks of its parts, and the fixture supplies the core
 * services and a script object filed with the command dispatcher.
 */
#include "PCommand.h"
#include "PEnemyController.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PHandle.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPhysicData.h"
#include "PProcessState.h"
#include "PRayQuery.h"
#include "PScriptObject.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// A mesh-like drawable that records what its game object asks of it.
struct DrawableDouble : CPObject, GameDrawable {
    // CopyFor records its source in the copy so a test can trace a copied tree back. worldSets
    // counts SetWorldMatrix calls, which shows whether an update reached the drawable.
    explicit DrawableDouble(CPGameObject* o = nullptr) : CPObject(ProcessContext().objects), owner(o) {}
    std::unique_ptr<CPObject> CopyFor(CPGameObject* newOwner) const override
    {
        auto copy = std::make_unique<DrawableDouble>(newOwner);
        copy->copiedFrom = this;
        return copy;
    }
    void SetOwner(CPGameObject* o) override { owner = o; }
    void SetWorldMatrix(const D3DXMATRIX& m) override
    {
        world = m;
        ++worldSets;
    }
    void SetMaterial(const CPObjectRef& m) override { material = m.Get(); }
    void SetAnimation(const AnimationRequest& r, bool) override { animations.push_back(r.name); }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "DrawableDouble"; }

    CPGameObject* owner;
    const DrawableDouble* copiedFrom = nullptr;
    D3DXMATRIX world;
    int worldSets = 0;
    CPObject* material = nullptr;
    std::vector<std::string> animations;
};

// A particle system: a task and a drawable.
struct ParticlesDouble : CPTask, GameDrawable {
    // Being a CPTask lets Activate start it in a kernel. Copies keep the flame type and take the
    // new owner.
    explicit ParticlesDouble(int32_t t = 0) : CPTask(ProcessContext().objects), type(t) {}
    std::unique_ptr<CPObject> CopyFor(CPGameObject* o) const override
    {
        auto copy = std::make_unique<ParticlesDouble>(type);
        copy->owner = o;
        return copy;
    }
    void SetOwner(CPGameObject* o) override { owner = o; }
    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "ParticlesDouble"; }
    int32_t type;
    CPGameObject* owner = nullptr;
};

// Records the looping flag it is given and, in a copy, the object the copy is for.
struct AnimationDouble : ObjectAnimation {
    AnimationDouble() : ObjectAnimation(ProcessContext().objects) {}
    void SetLooping(bool l) override { looping = l; }
    std::unique_ptr<ObjectAnimation> CopyFor(CPGameObject* t) const override
    {
        auto copy = std::make_unique<AnimationDouble>();
        copy->target = t;
        return copy;
    }
    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "AnimationDouble"; }
    bool looping = false;
    CPGameObject* target = nullptr;
};

// Flame prototypes 0 and 1; every other number has none.
struct FlamesDouble : FlameSource {
    // asked counts every request, including those refused with nullptr.
    std::unique_ptr<CPObject> MakeFlame(int32_t type) override
    {
        ++asked;
        if (type > 1)
            return nullptr;
        return std::make_unique<ParticlesDouble>(type);
    }
    int asked = 0;
};

// Keeps the callbacks in the order they arrive; the death callback also keeps the amount and oil
// flag it was given.
struct EnemyDouble : EnemyController {
    EnemyDouble() : EnemyController(ProcessContext().settings) {}
    void OnAnimationStopped() override { calls.push_back("stopped"); }
    void OnEnemyAttack() override { calls.push_back("attack"); }
    void OnEnemyDeath(const Vector3&, const Vector3&, float a, bool, bool oil) override
    {
        calls.push_back("death");
        amount = a;
        oilOnly = oil;
    }
    std::vector<std::string> calls;
    float amount = 0;
    bool oilOnly = false;
};

struct GameObjects : ::testing::Test {
    // ProvideCore must come first, because the script object is filed with context.commands, which
    // is null until then. Flames are then drawn from the fixture's double.
    void SetUp() override
    {
        ProvideCore(state, state.Context());
        script = std::make_unique<ScriptObject>(ProcessContext().objects, "script",
                                                std::vector<std::string>{}, context.commands);
        context.flames = &flames;
    }
    // The commands the script object holds, oldest first.
    std::vector<ScriptObjectCommand> Commands()
    {
        std::vector<ScriptObjectCommand> out;
        while (script->SetNextCommand())
            out.push_back(*script->GetCurrentCommand());
        return out;
    }
    // context is a reference into state, so it must be declared after it. Members are destroyed in
    // reverse order, so the script object goes before the state.
    ProcessState state; // fresh before the test, taken down after what follows
    LauncherContext& context = state.Context();
    std::unique_ptr<ScriptObject> script;
    FlamesDouble flames;
};

// Adopt gives the parent ownership and AddChild links and files the child under its name; a test
// needs both. The pointer returned lives as long as its parent.
CPGameObject* Add(CPGameObject& parent, std::unique_ptr<CPGameObject> child)
{
    CPGameObject* c = child.get();
    parent.Adopt(std::move(child));
    parent.AddChild(CPObjectRef(c));
    return c;
}
CPGameObject* Add(CPGameObject& parent, const std::string& name)
{
    return Add(parent, std::make_unique<CPGameObject>(ProcessContext().objects, name));
}
} // namespace

// A new node is dirty and visible, collides, casts shadows, has no flame (-1) and no drawable.
// UpdateTransform still works without a drawable.
TEST_F(GameObjects, NewObjectHasNoDrawableAndUpdatesWithoutOne)
{
    CPGameObject o(ProcessContext().objects, "box");
    EXPECT_EQ(o.GetRenderType(), kRenderNone);
    EXPECT_EQ(o.GetTypeName(), "CPGameObject - box");
    EXPECT_EQ(o.GetLineColour(), 0xFF4E4E4Eu);
    EXPECT_EQ(o.GetFlameType(), -1);
    EXPECT_TRUE(o.IsDirty() && o.GetWorldChanged() && o.IsVisible() && o.GetPassMark() && o.GetCollision() &&
                o.GetShadow());
    o.SetPosition({1, 2, 3});
    o.UpdateTransform();
    // D3DX matrices hold the translation in the fourth row, so _41 and _43 are the world x and z.
    EXPECT_EQ(o.GetWorldMatrix()._41, 1.0f);
    EXPECT_EQ(o.GetWorldMatrix()._43, 3.0f);
}

// FindChild searches the whole subtree, while GetChild looks only at direct children and files
// nothing for a miss, so the map keeps one entry.
TEST_F(GameObjects, FindChildPrefersDirectChildAndSkipsEmptyEntries)
{
    CPGameObject root(ProcessContext().objects, "root");
    CPGameObject* a = Add(root, "a");
    CPGameObject* deep = Add(*a, "wheel");
    EXPECT_EQ(root.FindChild("wheel").Get(), deep);

    // A lookup of a missing name files nothing.
    EXPECT_FALSE(root.GetChild("wheel").IsValid());
    EXPECT_EQ(root.GetChildMapSize(), 1u);
    EXPECT_EQ(root.FindChild("wheel").Get(), deep);

    CPGameObject* direct = Add(root, "wheel");
    EXPECT_EQ(root.FindChild("wheel").Get(), direct) << "a direct child wins over a grandchild";
    EXPECT_FALSE(root.FindChild("nothing").IsValid());

    std::vector<CPObjectRef> all;
    // The walk is depth first with the node before its children, each level in the order added:
    // root, a, a's wheel, then the direct wheel.
    root.CollectSubtree(all);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].Get(), &root);
    EXPECT_EQ(all[1].Get(), a);
    EXPECT_EQ(all[2].Get(), deep);
    EXPECT_EQ(all[3].Get(), direct);
}

// Deleting a child on its own removes it from its parent's list and name map, and takes its owned
// grandchild with it.
TEST_F(GameObjects, DestroyedChildLeavesNoEntryBehind)
{
    CPGameObject root(ProcessContext().objects, "root");
    auto* child = new CPGameObject(ProcessContext().objects, "door");
    root.AddChild(CPObjectRef(child));
    CPGameObject* grandchild = Add(*child, "handle");
    delete child;
    EXPECT_TRUE(root.GetChildren().empty());
    EXPECT_FALSE(root.FindChild("door").IsValid());
    EXPECT_EQ(root.GetChildMapSize(), 0u);
    (void)grandchild; // deleted with its owner
}

// Adding an animation sets it looping and clears the node's pass mark. A second Activate or
// Deactivate adds or ends nothing more. Only the first of each sends a command, add_object or
// delete_object, carrying the node's handle text, and the handle leads back to the node through
// the object registry.
TEST_F(GameObjects, ActivateAndDeactivateRunOnce)
{
    AnimationDouble idle; // outlives the object that refers to it
    CPGameObject root(ProcessContext().objects, "car");
    root.AddAnimation("idle", CPObjectRef(&idle));
    EXPECT_TRUE(idle.looping);
    EXPECT_FALSE(root.GetPassMark());
    CPGameObject* fire = Add(root, "fire");
    fire->SetRenderObject(std::make_unique<ParticlesDouble>(), kRenderParticles);
    auto* particles = static_cast<ParticlesDouble*>(fire->GetRenderObject());
    root.SetScriptObject(CPObjectRef(script.get()));

    // The first call makes the script task take priority 200.
    root.Activate(context, 200);
    root.Activate(context, 200);
    EXPECT_EQ(context.kernel->GetTaskCount(), 3u) << "animation, particles and script, once each";
    EXPECT_EQ(script->GetPriority(), 200);
    EXPECT_TRUE(particles->IsRunning());
    EXPECT_TRUE(fire->IsActive());

    root.Deactivate();
    root.Deactivate();
    EXPECT_TRUE(particles->IsDead());
    EXPECT_TRUE(idle.IsDead());
    EXPECT_TRUE(script->IsRunning()) << "the script task keeps running";

    const std::string handle = HandleText(&root);
    EXPECT_EQ(Commands(),
              (std::vector<ScriptObjectCommand>{{"add_object", {handle}}, {"delete_object", {handle}}}));
    EXPECT_EQ(
        ObjectRegistry::Find(ProcessContext().objects, reinterpret_cast<uintptr_t>(StringToPointer(handle))),
        &root);
    // Lets the kernel drop the ended tasks while their objects still exist; idle is declared first
    // and so is destroyed last.
    context.kernel->RunFrame();
}

TEST_F(GameObjects, ScriptCommandsAndDamage)
{
    struct Case {
        float amount;
        bool oilOnly;
        std::vector<ScriptObjectCommand> sent;
    };
    // Amounts are sent with two decimals, so 0.004 becomes "0.00". Damage to oil only sends no
    // command but still reaches the controller. The controller sees the amount times DamageFactor,
    // 12.5 giving 25.
    const Case cases[] = {
        {12.5f, false, {{"damage", {"12.50"}}}},
        {0.004f, false, {{"damage", {"0.00"}}}},
        {30.0f, true, {}},
    };
    ProcessContext().settings.DamageFactor = 2.0f;
    for (const Case& c : cases) {
        CPGameObject o(ProcessContext().objects, "enemy");
        o.SetContext(context);
        EnemyDouble enemy;
        o.SetEnemyController(&enemy);
        o.SetScriptObject(CPObjectRef(script.get()));
        // The loop body ends the script each pass, and only a running script receives commands, so
        // it is begun again here.
        script->Begin();
        o.ReportDamage({}, {}, c.amount, false, c.oilOnly);
        EXPECT_EQ(Commands(), c.sent) << c.amount;
        EXPECT_EQ(enemy.calls, std::vector<std::string>{"death"});
        EXPECT_EQ(enemy.amount, c.amount * 2.0f);
        EXPECT_EQ(enemy.oilOnly, c.oilOnly);
        o.OnAnimationStopped();
        o.OnAnimationReport();
        EXPECT_EQ(enemy.calls, (std::vector<std::string>{"death", "stopped", "attack"}));
        script->End();
    }
    // With neither a script nor a controller, these calls have nothing to tell and must simply
    // return.
    CPGameObject quiet(ProcessContext().objects, "quiet"); // neither script nor controller: nothing to tell
    quiet.ReportDamage({}, {}, 1.0f, false, false);
    quiet.OnAnimationEnd();
    quiet.OnAnimationStopped();
}

TEST_F(GameObjects, ScriptObjectAndPassMarks)
{
    CPGameObject lod(ProcessContext().objects, "lod");
    CPGameObject root(ProcessContext().objects, "root");
    CPGameObject* child = Add(root, "child");
    CPGameObject* grandchild = Add(*child, "grandchild");
    // An empty reference sets no script, so the pass marks stay as they were.
    root.SetScriptObject(CPObjectRef());
    EXPECT_TRUE(root.GetPassMark() && grandchild->GetPassMark()) << "an empty script object changes nothing";
    EXPECT_FALSE(root.GetScriptObject().IsValid());

    // A real script clears the pass mark on the node and on all its descendants. Each descendant
    // then names this node as its script owner, while a node with no script above it names itself.
    root.SetScriptObject(CPObjectRef(script.get()));
    EXPECT_FALSE(root.GetPassMark() || child->GetPassMark() || grandchild->GetPassMark());
    EXPECT_EQ(root.GetScriptObject().Get(), script.get());
    EXPECT_EQ(grandchild->GetScriptOwner().Get(), &root);
    CPGameObject lonely(ProcessContext().objects, "lonely");
    EXPECT_EQ(lonely.GetScriptOwner().Get(), &lonely);

    // The registered instances follow the node's pass mark, shadow flag and position, unlike its
    // children, which follow only the shadow flag.
    root.AddInstance(CPObjectRef(&root), 0);
    root.AddInstance(CPObjectRef(&lod), 50);
    root.SetPassMark(true);
    EXPECT_TRUE(lod.GetPassMark());
    EXPECT_FALSE(child->GetPassMark()) << "children are not marked";
    root.SetShadowCaster(false);
    EXPECT_FALSE(lod.GetShadow() || grandchild->GetShadow());
    root.SetPosition({4, 5, 6});
    EXPECT_EQ(lod.GetPositionRef(), (Vector3{4, 5, 6}));
}

// Child world = child local after root's: (1, 0, 0) moved by (0, 10, 0) gives x 1, y 10, and the
// root's mesh is set once.
TEST_F(GameObjects, UpdateTransformFollowsTheDirtyFlag)
{
    CPGameObject root(ProcessContext().objects, "root");
    CPGameObject* child = Add(root, "child");
    root.SetRenderObject(std::make_unique<DrawableDouble>(), kRenderMesh);
    auto* mesh = static_cast<DrawableDouble*>(root.GetRenderObject());
    child->SetPosition({1, 0, 0});
    root.SetPosition({0, 10, 0});
    root.UpdateTransform();
    EXPECT_EQ(child->GetWorldMatrix()._41, 1.0f);
    EXPECT_EQ(child->GetWorldMatrix()._42, 10.0f);
    EXPECT_EQ(mesh->worldSets, 1);
    EXPECT_EQ(mesh->world._42, 10.0f);

    child->SetPosition({2, 0, 0});
    // UpdateTransform starts at a node only while it is dirty, so a clean root never reaches its
    // dirty child, and the mesh is not set again.
    root.UpdateTransform(); // clean: the dirty child waits
    EXPECT_EQ(child->GetWorldMatrix()._41, 1.0f);
    EXPECT_TRUE(child->IsDirty());
    EXPECT_EQ(mesh->worldSets, 1);

    D3DXQUATERNION quarter{0, 0, 0.70710678f, 0.70710678f}; // 90 degrees about z
    root.SetRotation(quarter);
    // SetRotation only marks the node dirty; the world changes on the next update. The child's (2,
    // 0, 0) turned a quarter about z becomes (0, 2, 0), and adding the root's (0, 10, 0) gives y
    // 12.
    EXPECT_FALSE(root.GetWorldChanged());
    root.UpdateTransform();
    EXPECT_TRUE(root.GetWorldChanged());
    EXPECT_NEAR(child->GetWorldMatrix()._41, 0.0f, 1e-5f);
    EXPECT_NEAR(child->GetWorldMatrix()._42, 12.0f, 1e-5f);
}

// The bounds cover the own box and the children's; a shadow caster's then
// grow to hold the shadow of all of it.
TEST_F(GameObjects, BoundsCoverTheChildrenAndTheShadowOfTheWhole)
{
    // planarShadow belongs to the process context, so the test keeps the old value and puts it
    // back at the end.
    const D3DXMATRIX saved = ProcessContext().objects.planarShadow;
    // Light along (1, 0, 1) onto z = 0: (x, y, z) falls to (x - z, y, 0).
    const D3DXVECTOR4 light(1, 0, 1, 0);
    const D3DXPLANE ground(0, 0, 1, 0);
    D3DXMatrixShadow(&ProcessContext().objects.planarShadow, &light, &ground);

    for (bool caster : {false, true}) {
        SCOPED_TRACE(caster);
        CPGameObject root(ProcessContext().objects, "root");
        // The boxes are given as centre and half size: the root's is centred at z 1 with half size
        // 1. The child's box, centred at (10, 0, 4), gives x 9..11 and z 3..5.
        root.SetBoundingBox(CPBoundingBox({0, 0, 1}, {1, 1, 1}));
        CPGameObject* child = Add(root, "child");
        child->SetBoundingBox(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
        child->SetPosition({10, 0, 4});
        child->SetShadow(false);
        root.SetShadow(caster);
        root.UpdateTransform();

        // Own box x -1..1, z 0..2; the child's x 9..11, z 3..5. The shadow of
        // the whole reaches x = -1 - 5.
        const PAxisBox& b = root.GetBounds();
        // Centre = (min + max) / 2: x (-1 + 11) / 2 = 5 without the shadow and (-6 + 11) / 2 = 2.5
        // with it; z (0 + 5) / 2 = 2.5.
        EXPECT_EQ(b.minimum, D3DXVECTOR3(caster ? -6.0f : -1.0f, -1, 0));
        EXPECT_EQ(b.maximum, D3DXVECTOR3(11, 1, 5));
        EXPECT_EQ(b.centre, D3DXVECTOR3(caster ? 2.5f : 5.0f, 0, 2.5f));
    }
    // A fresh start of the core forgets the last level's light: nothing is
    // flattened until a level sets it again.
    ProvideCore(state, state.Context());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(ProcessContext().objects.planarShadow, identity);
    ProcessContext().objects.planarShadow = saved;
}

TEST_F(GameObjects, RaysAndTheCollisionFlag)
{
    CPGameObject root(ProcessContext().objects, "car");
    root.SetScriptObject(CPObjectRef(script.get()));
    CPGameObject* door = Add(root, "door");
    // The door's part box lies at x 4..6 and y -1..1 once the door is placed at (5, 0, 0).
    door->GetPartBoxes().emplace_back(D3DXVECTOR3{}, D3DXVECTOR3{1, 1, 1});
    door->SetPosition({5, 0, 0});
    root.UpdateTransform();

    struct Case {
        const char* what;
        bool rootCollision;
        bool ignoreRoot;
        bool hit;
    };
    // The ray from (5, -10, 0) along +y meets the door's box at y = -1, 9 units on, and reports
    // the door as hit and root as its owner. Clearing root's collision hides the whole tree, as
    // does naming root as the ignored object. A miss leaves the query's length at 100.
    for (const Case c : {Case{"open", true, false, true}, Case{"root cleared", false, false, false},
                         Case{"root ignored", true, true, false}}) {
        root.SetCollision(c.rootCollision);
        RayQuery q;
        q.origin = {5, -10, 0};
        q.direction = {0, 1, 0};
        q.length = 100;
        if (c.ignoreRoot)
            q.ignored = &root;
        EXPECT_EQ(root.IntersectRay(q), c.hit) << c.what;
        EXPECT_EQ(q.hitObject.Get(), c.hit ? door : nullptr) << c.what;
        EXPECT_EQ(q.hitOwner.Get(), c.hit ? &root : nullptr) << c.what;
        EXPECT_FLOAT_EQ(q.length, c.hit ? 9.0f : 100.0f) << c.what;
    }
}

TEST_F(GameObjects, AttachFlame)
{
    CPGameObject root(ProcessContext().objects, "tree");
    root.SetContext(context); // its branches take it as they are added
    CPGameObject* burning = Add(root, "branch");
    CPGameObject* unknown = Add(root, "leaf");
    burning->SetFlameType(1);
    unknown->SetFlameType(7); // no such prototype
    burning->SetPosition({3, 0, 0});

    // Each node with a flame type gets a child named "flame" holding a particle drawable from the
    // flame source. The particles are started at priority 200 in the context's kernel, and the
    // node's type is reset to -1, so the second call attaches nothing.
    root.AttachFlame();
    root.AttachFlame();
    EXPECT_EQ(root.GetChildren().size(), 2u) << "flame type -1 attaches nothing";
    ASSERT_EQ(burning->GetChildren().size(), 1u) << "a second call attaches nothing";
    auto* flame = burning->GetChildren()[0].GetAs<CPGameObject>();
    EXPECT_EQ(flame->GetName(), "flame");
    EXPECT_EQ(flame->GetRenderType(), kRenderParticles);
    auto* particles = static_cast<ParticlesDouble*>(flame->GetRenderObject());
    EXPECT_EQ(particles->owner, flame);
    EXPECT_EQ(particles->type, 1);
    EXPECT_EQ(particles->GetPriority(), 200);
    EXPECT_TRUE(context.kernel->Contains(particles));
    EXPECT_EQ(burning->GetFlameType(), -1);
    // The flame follows the branch's position of x 3.
    EXPECT_EQ(flame->GetWorldMatrix()._41, 3.0f);
    EXPECT_TRUE(unknown->GetChildren().empty()) << "a flame type without a prototype is ignored";
    // One task only: the leaf's type 7 got nullptr from the source and attached nothing.
    EXPECT_EQ(context.kernel->GetTaskCount(), 1u);
}

TEST_F(GameObjects, CopyFromCopiesTheTree)
{
    AnimationDouble idle;
    DrawableDouble material;
    CPGameObject source(ProcessContext().objects, "car");
    source.SetRenderObject(std::make_unique<DrawableDouble>(), kRenderMesh);
    auto* mesh = static_cast<DrawableDouble*>(source.GetRenderObject());
    source.AddAnimation("idle", CPObjectRef(&idle));
    source.GetPartBoxes().emplace_back(D3DXVECTOR3{}, D3DXVECTOR3{1, 1, 1});
    CPGameObject* wheel = Add(source, "wheel");
    wheel->SetPosition({0, 2, 0});
    source.SetCollision(false);
    source.SetParam("param");
    source.SetFlameType(3);
    source.SetMaterial(CPObjectRef(&material));
    auto physics = std::make_unique<CPPhysicData>(ProcessContext().objects, &source);
    physics->SetBoxInertia(1, 2, 3, 40);
    physics->AddBox({0, 0, 1}, {0, 0, 0, 1}, 1, 1, 1, 10);
    source.SetPhysicData(std::move(physics));
    source.SetPosition({10, 0, 0});
    source.UpdateTransform();

    CPGameObject copy(ProcessContext().objects, "blank");
    // The copy takes the name, the flame type and a shared material, but collides again and drops
    // its param. The drawable, default animation, children and physics data are remade for the
    // copy with the copy as owner, and the part boxes come along. The wheel is a new object whose
    // world is recomputed: x 10 from the car, y 2 of its own.
    copy.CopyFrom(CPObjectRef(&source));
    EXPECT_EQ(copy.GetName(), "car");
    EXPECT_TRUE(copy.GetCollision()) << "a copy collides again";
    EXPECT_EQ(copy.GetParam(), "");
    EXPECT_EQ(copy.GetFlameType(), 3);
    EXPECT_EQ(copy.GetMaterial().Get(), &material);
    ASSERT_EQ(copy.GetRenderType(), kRenderMesh);
    auto* copiedMesh = static_cast<DrawableDouble*>(copy.GetRenderObject());
    EXPECT_EQ(copiedMesh->copiedFrom, mesh);
    EXPECT_EQ(copiedMesh->owner, &copy);
    auto* copiedIdle = copy.GetDefaultAnimation().GetAs<AnimationDouble>();
    ASSERT_NE(copiedIdle, nullptr);
    EXPECT_EQ(copiedIdle->target, &copy);
    EXPECT_TRUE(copiedIdle->looping);
    ASSERT_EQ(copy.GetChildren().size(), 1u);
    CPGameObject* copiedWheel = copy.FindChild("wheel").GetAs<CPGameObject>();
    ASSERT_NE(copiedWheel, wheel);
    EXPECT_EQ(copiedWheel->GetParentObject(), &copy);
    EXPECT_EQ(copiedWheel->GetWorldMatrix()._41, 10.0f);
    EXPECT_EQ(copiedWheel->GetWorldMatrix()._42, 2.0f);
    ASSERT_NE(copy.GetPhysicData(), nullptr);
    EXPECT_EQ(copy.GetPhysicData()->GetOwner(), &copy);
    EXPECT_EQ(copy.GetPhysicData()->GetShapes().size(), 1u);
    // 40 is the mass set by SetBoxInertia above.
    EXPECT_EQ(copy.GetPhysicData()->GetSettings().mass, 40.0f);

    RayQuery q;
    q.origin = {10, -10, 0};
    q.direction = {0, 1, 0};
    q.length = 100;
    EXPECT_TRUE(copy.IntersectRay(q));
    // Both sit at x 10 with the same part box, but only the copy collides, since the source's
    // collision was cleared.
    EXPECT_FALSE(source.IntersectRay(q));

    copy.ApplyMaterial();
    EXPECT_EQ(copiedMesh->material, &material);
    AnimationRequest run;
    run.name = "run";
    // The copy's drawable is a plain mesh, so the animation request stops before it.
    copy.SetAnimation(run, false);
    EXPECT_TRUE(copiedMesh->animations.empty()) << "only animated meshes switch";
}

TEST_F(GameObjects, PositionAndRotationMoveThePhysicsBody)
{
    ne_fake::FakeSimulator sim({}, {0, 0, -10, 0});
    struct Case {
        bool rigid;
        bool animated;
    };
    // Each pass tries one mix of bodies. When both are present only the animated body is moved and
    // the rigid one stays at zero; on its own, either body takes the position and rotation.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        CPGameObject o(ProcessContext().objects, "body");
        auto physics = std::make_unique<CPPhysicData>(ProcessContext().objects, &o);
        neRigidBody* rigid = c.rigid ? sim.CreateRigidBody() : nullptr;
        neAnimatedBody* animated = c.animated ? sim.CreateAnimatedBody() : nullptr;
        physics->SetRigidBody(rigid);
        physics->SetAnimatedBody(animated);
        o.SetPhysicData(std::move(physics));
        o.SetPosition({1, 2, 3});
        o.SetRotation({0, 0, 1, 0});
        if (animated) {
            EXPECT_EQ(animated->GetPos().z, 3.0f);
            EXPECT_EQ(animated->GetRotation().z, 1.0f);
        }
        if (rigid) {
            EXPECT_EQ(rigid->GetPos().z, animated ? 0.0f : 3.0f) << "the animated body goes first";
            EXPECT_EQ(rigid->GetRotation().z, animated ? 0.0f : 1.0f);
        }
    }
}

TEST_F(GameObjects, LoadDescriptionRefusesNamesOutsideItsFolder)
{
    CPGameObject o(ProcessContext().objects, "o");
    // Each name is refused: empty, with a parent step, with either kind of slash, rooted, or with
    // a drive prefix. A plain name that does not exist fails as well.
    for (const char* name : {"", "../secret.xml", "..\\x.xml", "sub/x.xml", "/etc/passwd", "c:x.xml"}) {
        o.SetDescriptionName(name);
        EXPECT_FALSE(o.LoadDescription(ProcessContext().files)) << name;
    }
    o.SetDescriptionName("missing.xml");
    EXPECT_FALSE(o.LoadDescription(ProcessContext().files));
}

TEST_F(GameObjects, ReactivatedInTheSameFrameRunsItsTasksOnce)
{
    AnimationDouble idle;
    {
        CPGameObject o(ProcessContext().objects, "door");
        o.AddAnimation("idle", CPObjectRef(&idle));
        o.Activate(context, 100);
        o.Deactivate();
        // The animation ended by Deactivate is still in the kernel's list, so restarting it adds
        // no second entry; after the frame it runs and is still listed once.
        o.Activate(context, 100); // the ended animation is still listed
        EXPECT_EQ(context.kernel->GetTaskCount(), 1u);
        context.kernel->RunFrame();
        EXPECT_TRUE(idle.IsRunning());
        EXPECT_TRUE(context.kernel->Contains(&idle));
        o.Deactivate();
    }
    // The block's end destroyed the node, and this frame drops the task that node had ended.
    context.kernel->RunFrame();
    EXPECT_EQ(context.kernel->GetTaskCount(), 0u);
}

TEST_F(GameObjects, DestroyedObjectLeavesListedTasksToThePendingList)
{
    auto* o = new CPGameObject(ProcessContext().objects, "torch");
    o->SetRenderObject(std::make_unique<ParticlesDouble>(), kRenderParticles);
    CPTask* particles = static_cast<ParticlesDouble*>(o->GetRenderObject());
    o->Activate(context, 200);
    const size_t pending = ObjectRegistry::PendingCount(ProcessContext().objects);
    // Deleting an active node ends its particles and, because the kernel still lists them, hands
    // them to the pending list instead of freeing them. The frame drops the task, and only then
    // does DeletePendingObjects free it.
    delete o;
    EXPECT_TRUE(particles->IsDead());
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), pending + 1);
    context.kernel->RunFrame(); // drops the task, which must still exist
    EXPECT_EQ(context.kernel->GetTaskCount(), 0u);
    DeletePendingObjects(ProcessContext().objects, context.kernel);
}

// Tasks start in the kernel of the context the object was activated in, and
// its children, those added later too, take that context; the object's end
// leaves a task that kernel lists to the pending list.
TEST_F(GameObjects, RunsInTheContextItWasActivatedIn)
{
    CPKernel kernel;
    LauncherContext own;
    own.kernel = &kernel;
    auto* o = new CPGameObject(ProcessContext().objects, "torch");
    o->SetRenderObject(std::make_unique<ParticlesDouble>(), kRenderParticles);
    CPTask* particles = static_cast<ParticlesDouble*>(o->GetRenderObject());
    CPGameObject* early = Add(*o, "early");
    EXPECT_EQ(early->Context(), nullptr);
    // The particles start in the kernel of the context given to Activate, not the fixture's.
    // Children take that context whether they were added before or after.
    o->Activate(own, 200);
    EXPECT_TRUE(kernel.Contains(particles));
    EXPECT_FALSE(context.kernel->Contains(particles));
    EXPECT_EQ(early->Context(), &own);
    EXPECT_EQ(Add(*o, "late")->Context(), &own);
    CPGameObject copy(ProcessContext().objects, "copy");
    copy.CopyFrom(CPObjectRef(o));
    EXPECT_EQ(copy.Context(), &own) << "a copy made in none takes its source's";

    const size_t pending = ObjectRegistry::PendingCount(ProcessContext().objects);
    delete o;
    ASSERT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), pending + 1);
    // The task stays pending while its own kernel still lists it. Only after that kernel runs a
    // frame can DeletePendingObjects free it.
    DeletePendingObjects(ProcessContext().objects, &kernel);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), pending + 1)
        << "kept while its kernel lists it";
    kernel.RunFrame();
    DeletePendingObjects(ProcessContext().objects, &kernel);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), pending);
}

TEST_F(GameObjects, AnimationsAndMaterialsReachTheirDrawables)
{
    DrawableDouble material;
    CPGameObject root(ProcessContext().objects, "enemy");
    root.SetRenderObject(std::make_unique<DrawableDouble>(), kRenderAnimated);
    CPGameObject* mesh = Add(root, "gun");
    mesh->SetRenderObject(std::make_unique<DrawableDouble>(), kRenderMesh);
    CPGameObject* legs = Add(*mesh, "legs");
    legs->SetRenderObject(std::make_unique<DrawableDouble>(), kRenderAnimated);
    CPGameObject* light = Add(root, "light");
    light->SetRenderObject(std::make_unique<DrawableDouble>(), kRenderLight);
    auto drawable = [](CPGameObject* o) { return static_cast<DrawableDouble*>(o->GetRenderObject()); };

    AnimationRequest walk;
    walk.name = "walk";
    // The request reaches animated drawables at any depth, passing through a plain mesh without
    // changing it.
    root.SetAnimation(walk, false);
    EXPECT_EQ(drawable(&root)->animations, std::vector<std::string>{"walk"});
    EXPECT_EQ(drawable(legs)->animations, std::vector<std::string>{"walk"}) << "below a mesh too";
    EXPECT_TRUE(drawable(mesh)->animations.empty());

    for (CPGameObject* o : {&root, mesh, legs, light})
        o->SetMaterial(CPObjectRef(&material));
    // An empty reference replaces the material, so this mesh is handed none. Lights take none
    // either, while meshes and animated meshes get the material.
    mesh->SetMaterial(CPObjectRef()); // no material: nothing handed over
    root.ApplyMaterial();
    EXPECT_EQ(drawable(&root)->material, &material);
    EXPECT_EQ(drawable(mesh)->material, nullptr);
    EXPECT_EQ(drawable(legs)->material, &material);
    EXPECT_EQ(drawable(light)->material, nullptr) << "only meshes and animated meshes take materials";
}
