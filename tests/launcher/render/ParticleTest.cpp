/*
 * Tests the particle path from start to finish. A system gathers frame time and emits descriptors
 * built from registry templates. The registry spawns each descriptor into the kind its name finds,
 * and the kinds keep, age and draw the live particles. The Particles fixture registers a recording
 * kind under "spark" with a fixed template and seeds the process random source, so emissions can
 * be counted and their fields checked one by one. Systems are stepped either directly with Step,
 * which sets the process frame time before Update, or through the kernel once their task is added.
 * EngineParticles instead registers the engine's own kinds and templates on a rendering test
 * fixture.
 */
#include "PCamera.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PFramePass.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PParticleDesc.h"
#include "PParticleRegistry.h"
#include "PParticleSystem.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PScriptObject.h"
#include "RenderTestSupport.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

namespace {

// A chained descriptor as a kind received it.
struct Sub {
    // Fields copied out of one chained PParticleDesc; callback and owner are left out and tallied
    // instead in Received::subsHaveCallbackOrOwner.
    std::string name;
    Vector3 position, velocity, acceleration;
    float size, parameter, lifeTime;
    uint8_t flag1, flag2;
};

// What a kind was handed, one entry per emission.
struct Received {
    // Head fields of the emission, copied inside AddEmission so later checks do not depend on the
    // emission outliving the call.
    Vector3 position, velocity;
    float lifeTime, parameter, size, startAngle;
    uint8_t flag1, flag2;
    ParticleCallback callback;
    // The raw pointer taken from the emission's reference; the tests only compare it.
    CPObject* owner;
    std::vector<Sub> subs; // each chained copy
    // Set when any chained descriptor still has a callback or a valid owner; the spawn test
    // expects it to stay false.
    bool subsHaveCallbackOrOwner = false;
};

// A kind that records its emissions and resets and never sets its flag.
struct RecordingKind : ParticleKind {
    RecordingKind() : ParticleKind(ProcessContext(), ProcessContext()) {}
    void AddEmission(ParticleEmission& e) override
    {
        Received r{e.position, e.velocity, e.lifeTime, e.parameter,   e.size, e.startAngle,
                   e.flag1,    e.flag2,    e.callback, e.owner.Get(), {}};
        // Walks the chain through next until it reaches null, so an emission without
        // subDescriptors records an empty subs list.
        for (const PParticleDesc* d = e.subDescriptors.get(); d; d = d->next.get()) {
            r.subs.push_back({d->name, d->position, d->velocity, d->acceleration, d->size, d->parameter,
                              d->lifeTime, d->flag1, d->flag2});
            // |= means one chained copy with either field set is enough to flag the whole
            // emission.
            r.subsHaveCallbackOrOwner |= d->callback != nullptr || d->owner.IsValid();
        }
        got.push_back(std::move(r));
    }
    // Counts resets so ActiveListAndClear can check that Clear reaches every registered kind,
    // including idle ones.
    void Reset() override { ++resets; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "RecordingKind"; }
    // One entry per AddEmission, in call order; tests measure emissions as growth of this vector.
    std::vector<Received> got;
    int resets = 0;
};

// A mesh drawable that counts the materials its game object hands it.
struct MeshDouble : CPObject, GameDrawable {
    MeshDouble() : CPObject(ProcessContext().objects) {}
    // Hands back a fresh double whose count starts at zero, so a copy never shares the counter.
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override { return std::make_unique<MeshDouble>(); }
    void SetOwner(CPGameObject*) override {}
    // Each call counts, whatever the reference; the duration test reads a rise in this count as
    // the burn reaching the car.
    void SetMaterial(const CPObjectRef&) override { ++materials; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "MeshDouble"; }
    int materials = 0;
};

// A plain object used only as a counted owner reference in descriptors.
struct Counted : CPObject {
    Counted() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "Counted"; }
};

class Particles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ProvideCore(state, state.Context());
        // A fixed seed makes the cone and spread samples repeat from run to run, so the bound
        // checks on them give the same result each time.
        LauncherSrand(ProcessContext().random, 7);
        // The registry is filed with FileParticleRegistry, which ParticleFiling shows sets
        // context.particles to it; the tests hand context.particles to each system.
        registry = state.Provide(StatePart::kParticles, std::make_unique<PParticleRegistry>(context, context),
                                 FileParticleRegistry);
        auto kind = std::make_unique<RecordingKind>();
        // Keeps a raw pointer after the registry takes ownership, so tests read the recordings
        // directly.
        spark = kind.get();
        registry->RegisterType("spark", std::move(kind));
        // Each field gets a distinct value so the head of an emission can be checked field by
        // field; speed 2 along +z gives a velocity of length 2.
        ParticleTemplate t;
        t.typeName = "spark";
        t.lifeTime = 1.5f;
        t.parameter = 0.25f;
        t.size = 0.75f;
        t.flag1 = 1;
        t.speed = 2.0f;
        t.direction = {0, 0, 1};
        registry->SetTemplate("spark", t);
    }

    // Runs one update of frame time dt; the number of emissions it made.
    size_t Step(CPParticleSystem& system, float dt)
    {
        // Counts by difference, so recordings left by earlier steps or emits do not matter.
        const size_t before = spark->got.size();
        ProcessContext().clocks.frameTime = dt;
        system.Update();
        return spark->got.size() - before;
    }

    ProcessState state; // fresh before the test, taken down after it
    // Declared after state because members are initialised in declaration order; placed before it,
    // this would bind to a state not yet constructed.
    LauncherContext& context = state.Context();
    PParticleRegistry* registry = nullptr;
    RecordingKind* spark = nullptr;
};

TEST_F(Particles, EmitsOncePerIntervalGathered)
{
    // Worked case: interval 0.5 and a 1.2 s frame. The accumulator takes 1.2 and emits while it
    // holds more than an interval, 1.2 to 0.7 to 0.2, giving two emissions with 0.2 left over.
    struct Case {
        float interval, frame;
        size_t emissions;
        float accumulator;
    } cases[] = {
        {0.5f, 1.2f, 2, 0.2f},
        {0.5f, 0.5f, 0, 0.5f}, // exactly one interval is not yet more than one
        {0.0f, 1.0f, 0, 1.0f}, // an empty interval field reads 0: nothing, and no endless loop
        {-1.0f, 1.0f, 0, 1.0f},
    };
    // A fresh system for each case so no accumulator carries over; there is no owner.
    for (const Case& c : cases) {
        CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, nullptr, {"spark"},
                                context.particles);
        system.SetInterval(c.interval);
        system.Begin();
        EXPECT_EQ(Step(system, c.frame), c.emissions) << c.interval << " " << c.frame;
        // Non-positive intervals leave the whole frame in the accumulator instead of consuming it.
        EXPECT_NEAR(system.GetAccumulator(), c.accumulator, 1e-6f);
        EXPECT_NEAR(system.GetElapsed(), c.frame, 1e-6f) << "elapsed grows by the frame time";
    }
}

TEST_F(Particles, AnUpdateEmitsAtMostAThousandTimes)
{
    CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, nullptr, {"spark"},
                            context.particles);
    // At 1e-6 s a one-second frame holds about a million intervals, but the update stops at 1000
    // emissions.
    system.SetInterval(1e-6f);
    system.Begin();
    EXPECT_EQ(Step(system, 1.0f), 1000u);
    EXPECT_LT(system.GetAccumulator(), 1e-6f) << "the backlog is dropped";
    EXPECT_NEAR(system.GetElapsed(), 1.0f, 1e-4f);
    // With the backlog dropped, a zero frame has nothing left to emit.
    EXPECT_EQ(Step(system, 0.0f), 0u);

    // A frame time that the interval cannot dent still ends.
    system.SetInterval(1e-12f);
    // 1e-12 lies far below the float spacing near 100 (about 7.6e-6), so subtracting it leaves the
    // accumulator unchanged; only the 1000 cap ends this update.
    EXPECT_EQ(Step(system, 100.0f), 1000u);
}

TEST_F(Particles, DurationEndsTheSystemAndBurnsTheOwnerHalfWay)
{
    // Duration 4 ends the system. With -1 the system runs all 40 frames, never ends and never
    // burns.
    for (float duration : {4.0f, -1.0f}) {
        SCOPED_TRACE(duration);
        auto script = std::make_unique<ScriptObject>(ProcessContext().objects, "script",
                                                     std::vector<std::string>{}, context.commands);
        CPGameObject car(ProcessContext().objects, "car");
        car.SetContext(context);
        auto mesh = std::make_unique<MeshDouble>();
        MeshDouble* meshDouble = mesh.get();
        // The double becomes the car's mesh. The system's owner is the fire child, yet the burn is
        // read from this counter on its parent.
        car.SetRenderObject(std::move(mesh), kRenderMesh);
        car.SetMaterial(CPObjectRef(meshDouble)); // any object will do as the fire material
        car.SetScriptObject(CPObjectRef(script.get()));
        auto fire = std::make_unique<CPGameObject>(ProcessContext().objects, "fire");
        CPGameObject* f = fire.get();
        car.Adopt(std::move(fire));
        car.AddChild(CPObjectRef(f));

        // The fire child is the owner; the car above it carries the script and mesh that the
        // damage and the burn reach.
        CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, f, {"spark"},
                                context.particles);
        system.SetDuration(duration);
        system.SetDamage(12.5f);
        script->Begin();
        ASSERT_TRUE(system.Begin());
        // Frames of 0.25 s emit at every second frame; within an update elapsed
        // runs ahead by the time the accumulator held, so it reaches 2 at the
        // third emission (1.75 s) and passes 4 at the eighth (4.25 s).
        int materials = 0;
        // Each value is the emission total at the moment the event was last seen; 0 means it never
        // happened.
        size_t emissions = 0, burntAt = 0, endedAt = 0;
        // Stops after the first frame in which the system is no longer running, or after 40 frames
        // (10 s).
        for (int frame = 0; frame < 40 && endedAt == 0; ++frame) {
            emissions += Step(system, 0.25f);
            // A rise in the counter marks the update that burnt; burntAt keeps the total of the
            // latest rise.
            if (meshDouble->materials > materials) {
                materials = meshDouble->materials;
                burntAt = emissions;
            }
            if (!system.IsRunning())
                endedAt = emissions;
        }
        size_t damages = 0;
        // Walks the commands queued on the script; each damage command carries the damage with two
        // decimals, so 12.5 gives "12.50".
        while (script->SetNextCommand())
            if (script->GetCurrentCommand()->command == "damage") {
                EXPECT_EQ(script->GetCurrentCommand()->params, std::vector<std::string>{"12.50"});
                ++damages;
            }
        EXPECT_EQ(damages, emissions) << "the script owner hears of the damage at every emission";
        if (duration > 0) {
            EXPECT_EQ(materials, 1);
            EXPECT_EQ(burntAt, 3u) << "in the update in which elapsed reaches 2";
            EXPECT_EQ(endedAt, 8u) << "in the update in which elapsed passes 4";
        } else {
            EXPECT_EQ(materials, 0);
            EXPECT_EQ(endedAt, 0u);
        }
    }
}

TEST_F(Particles, DamageTargetHearsOfEveryEmission)
{
    auto script = std::make_unique<ScriptObject>(ProcessContext().objects, "script",
                                                 std::vector<std::string>{}, context.commands);
    CPGameObject target(ProcessContext().objects, "target");
    target.SetContext(context);
    target.SetScriptObject(CPObjectRef(script.get()));
    script->Begin();
    // There is no owner, so the damage can only reach the object given by SetDamageTarget.
    CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, nullptr, {"spark"},
                            context.particles);
    system.SetDamage(2.0f);
    system.SetDamageTarget(CPObjectRef(&target));
    system.Begin();
    // One 1.2 s update makes two emissions, and each should queue one damage command on the
    // target's script.
    EXPECT_EQ(Step(system, 1.2f), 2u);
    size_t damages = 0;
    while (script->SetNextCommand())
        damages += script->GetCurrentCommand()->command == "damage";
    EXPECT_EQ(damages, 2u);
}

TEST_F(Particles, VelocityLiesInTheConeAroundTheDirection)
{
    // Cone 0 emits along the direction, turned by the owner's rotation.
    CPGameObject owner(ProcessContext().objects, "owner");
    owner.SetRotation(D3DXQUATERNION(0, 0, std::sin(kPi / 4), std::cos(kPi / 4))); // a quarter turn about z
    owner.UpdateTransform();
    // The system has an empty name list; MakeDescriptor is handed the template t directly, so no
    // registry template is needed.
    CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, &owner, {}, context.particles);
    ParticleTemplate t;
    t.speed = 2.0f;
    // A quarter turn about z takes +x to +y and leaves ±z alone, each scaled by speed 2.
    for (const auto& [direction, expected] : std::vector<std::pair<Vector3, Vector3>>{
             {{1, 0, 0}, {0, 2, 0}}, {{0, 0, 1}, {0, 0, 2}}, {{0, 0, -1}, {0, 0, -2}}}) {
        t.direction = direction;
        const std::unique_ptr<PParticleDesc> d = system.MakeDescriptor(t, false, ProcessContext().random);
        EXPECT_NEAR(d->velocity.x, expected.x, 1e-5f);
        EXPECT_NEAR(d->velocity.y, expected.y, 1e-5f);
        EXPECT_NEAR(d->velocity.z, expected.z, 1e-5f);
    }

    // Cone 90: polar angles of 0 to 44 degrees around a slanted direction.
    CPParticleSystem free(ProcessContext().objects, ProcessContext().clocks, nullptr, {}, context.particles);
    // A unit direction, 0.36 + 0.64 = 1, so the dot product divided by speed 2 is the cosine of
    // the polar angle.
    t.direction = {0.6f, 0.0f, 0.8f};
    t.coneAngle = 90;
    float widest = 0.0f;
    // 2000 samples, so the widest drawn angle comes within a degree of the bound.
    for (int i = 0; i < 2000; ++i) {
        const std::unique_ptr<PParticleDesc> d = free.MakeDescriptor(t, false, ProcessContext().random);
        EXPECT_NEAR(D3DXVec3Length(&d->velocity), 2.0f, 1e-4f);
        // The clamp stops rounding past ±1 from turning acos into NaN.
        const float polar = std::acos(std::clamp(Vec3Dot(d->velocity, t.direction) / 2.0f, -1.0f, 1.0f));
        widest = std::max(widest, polar);
    }
    // The widest angle must lie between 43 and 44 degrees, with a small float margin at the top.
    EXPECT_LE(widest, 44.0f * kPi / 180.0f + 1e-3f);
    EXPECT_GT(widest, 43.0f * kPi / 180.0f);
}

TEST_F(Particles, OnlyTheHeadOfAnEmissionCarriesTheOwnerPosition)
{
    // A copy of the spark template, so smoke differs only in its kind name and its spread.
    ParticleTemplate second = *registry->FindTemplate("spark");
    second.typeName = "smoke";
    second.spread = {1, 2, 3};
    registry->SetTemplate("smoke", second);

    CPGameObject owner(ProcessContext().objects, "owner");
    owner.SetPosition({10, 20, 30});
    owner.UpdateTransform();
    // The names map to templates in order: spark becomes the head, nothing is skipped, and smoke
    // is chained behind the head.
    CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, &owner,
                            {"spark", "nothing", "smoke"}, context.particles);
    EXPECT_EQ(system.GetTemplates().size(), 2u) << "a name without a template adds none";
    EXPECT_EQ(system.GetTypeNames().size(), 3u);
    // Emit makes one emission at once, without Begin or Update.
    system.Emit();

    ASSERT_EQ(spark->got.size(), 1u);
    const Received& r = spark->got[0];
    // The head sits at the owner's world position (10, 20, 30) and takes the template's values;
    // the template never sets flag2, so it reads 0.
    EXPECT_EQ(r.position, Vector3(10, 20, 30));
    EXPECT_EQ(r.lifeTime, 1.5f);
    EXPECT_EQ(r.parameter, 0.25f);
    EXPECT_EQ(r.size, 0.75f);
    EXPECT_EQ(r.flag1, 1);
    EXPECT_EQ(r.flag2, 0);
    ASSERT_EQ(r.subs.size(), 1u);
    EXPECT_EQ(r.subs[0].name, "smoke");
    // The chained position is an offset drawn within ±spread, not the owner's position.
    const Vector3 p = r.subs[0].position;
    EXPECT_TRUE(std::fabs(p.x) <= 1 && std::fabs(p.y) <= 2 && std::fabs(p.z) <= 3)
        << "within its spread box only";
    // And over many emissions across the whole box, both sides of each axis.
    Vector3 low = p, high = p;
    // 64 more emits; each adds one recording, and the first chained copy of each is sampled.
    for (int i = 0; i < 64; ++i) {
        system.Emit();
        const Vector3 q = spark->got.back().subs.at(0).position;
        low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
        high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
    // Each axis must reach past half its spread on both sides.
    EXPECT_TRUE(low.x < -0.5f && high.x > 0.5f && low.y < -1 && high.y > 1 && low.z < -1.5f && high.z > 1.5f)
        << low.x << ' ' << high.x << ' ' << low.y << ' ' << high.y << ' ' << low.z << ' ' << high.z;
    // Drops the extra recordings so the count check below starts from one.
    spark->got.resize(1);

    // With no templates the empty descriptor finds no kind.
    CPParticleSystem empty(ProcessContext().objects, ProcessContext().clocks, &owner, {"nothing"},
                           context.particles);
    empty.Emit();
    EXPECT_EQ(spark->got.size(), 1u);
}

TEST_F(Particles, ACopyKeepsItsSourcesTemplatesAndSettings)
{
    CPGameObject owner(ProcessContext().objects, "owner"), other(ProcessContext().objects, "other"),
        target(ProcessContext().objects, "target");
    CPParticleSystem system(ProcessContext().objects, ProcessContext().clocks, &owner, {"spark", "nothing"},
                            context.particles);
    system.SetInterval(0.1f);
    system.SetDuration(3.0f);
    system.SetDamage(4.0f);
    system.SetDamageTarget(CPObjectRef(&target));
    system.Begin();
    // 0.35 s at interval 0.1 gives three emissions, leaves 0.05 in the accumulator and keeps the
    // system running, so the copy's stopped, empty state is not simply inherited.
    Step(system, 0.35f);

    // The registry is changed after the source has read its templates, to show whether Clone reads
    // the registry again.
    ParticleTemplate changed = *registry->FindTemplate("spark");
    changed.lifeTime = 99.0f;
    registry->SetTemplate("spark", changed);

    std::unique_ptr<CPParticleSystem> copy = system.Clone();
    EXPECT_EQ(copy->GetOwner(), &owner);
    EXPECT_FALSE(copy->IsRunning());
    EXPECT_EQ(copy->GetAccumulator(), 0.0f);
    EXPECT_EQ(copy->GetInterval(), 0.1f);
    EXPECT_EQ(copy->GetDuration(), 3.0f);
    EXPECT_EQ(copy->GetDamage(), 4.0f);
    EXPECT_EQ(copy->GetDamageTarget().Get(), &target);
    EXPECT_EQ(copy->GetTypeNames(), system.GetTypeNames());
    ASSERT_EQ(copy->GetTemplates().size(), 1u);
    EXPECT_EQ(copy->GetTemplates()[0].lifeTime, 1.5f) << "the source's template, not the registry's new one";
    // This is the task default, unlike the 200 that a flame copy gets in
    // FlamesCopyTheNumberedPrototypes.
    EXPECT_EQ(copy->GetPriority(), CPTask::kDefaultPriority);

    // CopyFor gives the copy the new owner it is passed.
    std::unique_ptr<CPObject> forOther = system.CopyFor(&other);
    EXPECT_EQ(static_cast<CPParticleSystem*>(forOther.get())->GetOwner(), &other);
}

TEST_F(Particles, SpawnHandsTheHeadOverWithCopiesOfTheChain)
{
    Counted owner;
    // A captureless lambda converts to the ParticleCallback function pointer, which lets the
    // callback be compared below.
    auto callback = [](CPGameObject*, LiveParticle&) {};
    PParticleDesc head;
    head.name = "spark";
    head.position = {1, 2, 3};
    head.callback = callback;
    head.owner = &owner;
    head.next = std::make_unique<PParticleDesc>();
    head.next->name = "b";
    head.next->position = {4, 5, 6};
    head.next->velocity = {7, 8, 9};
    head.next->acceleration = {-1, -2, -3};
    head.next->size = 0.5f;
    head.next->parameter = 2.5f;
    head.next->lifeTime = 3.5f;
    head.next->flag1 = 1;
    head.next->flag2 = 2;
    head.next->callback = callback;
    head.next->owner = &owner;
    // The third link keeps every default, so its copy shows zero velocity and zero flag2.
    head.next->next = std::make_unique<PParticleDesc>();
    head.next->next->name = "c";
    // The kind is found by the head's name, spark; each further link becomes a chained copy in the
    // emission.
    registry->Spawn(head);

    ASSERT_EQ(spark->got.size(), 1u);
    const Received& r = spark->got[0];
    EXPECT_EQ(r.position, Vector3(1, 2, 3));
    EXPECT_EQ(r.callback, static_cast<ParticleCallback>(callback));
    EXPECT_EQ(r.owner, &owner);
    // The start angle is drawn in [0, 2π).
    EXPECT_GE(r.startAngle, 0.0f);
    EXPECT_LT(r.startAngle, 2 * kPi);
    ASSERT_EQ(r.subs.size(), 2u);
    const Sub& b = r.subs[0];
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.position, Vector3(4, 5, 6));
    EXPECT_EQ(b.velocity, Vector3(7, 8, 9));
    EXPECT_EQ(b.acceleration, Vector3(-1, -2, -3));
    EXPECT_EQ(b.size, 0.5f);
    EXPECT_EQ(b.parameter, 2.5f);
    EXPECT_EQ(b.lifeTime, 3.5f);
    EXPECT_EQ(b.flag1, 1);
    EXPECT_EQ(b.flag2, 2);
    EXPECT_EQ(r.subs[1].name, "c");
    EXPECT_EQ(r.subs[1].velocity, Vector3(0, 0, 0));
    EXPECT_EQ(r.subs[1].flag2, 0);
    EXPECT_FALSE(r.subsHaveCallbackOrOwner) << "only the head keeps callback and owner";

    // An unknown head name reaches no kind, so no recording is added.
    head.name = "unknown";
    registry->Spawn(head);
    EXPECT_EQ(spark->got.size(), 1u);
}

TEST_F(Particles, ActiveListAndClear)
{
    // A second recording kind that never receives a spawn.
    auto idle = std::make_unique<RecordingKind>();
    RecordingKind* never = idle.get();
    registry->RegisterType("never", std::move(idle));

    PParticleDesc d;
    d.name = "spark";
    registry->Spawn(d);
    registry->Spawn(d);
    ASSERT_EQ(registry->GetActiveTypes().size(), 2u) << "a kind whose flag stays clear is listed per spawn";
    // The first entry in the list is the spark kind itself.
    EXPECT_EQ(registry->GetActiveTypes()[0].Get(), spark);

    // Clear empties the active list and resets each registered kind once.
    registry->Clear();
    EXPECT_TRUE(registry->GetActiveTypes().empty());
    EXPECT_EQ(spark->resets, 1);
    EXPECT_EQ(never->resets, 1) << "kinds that never received an emission are reset too";
}

TEST_F(Particles, DescriptionEntriesMakeParticleObjects)
{
    using Fields = std::vector<std::string>;
    // The fields are name, parent, x, y, z and interval, then the kind names. With weather off the
    // snow entries are refused while rain is still made. A lone name still makes an object, with
    // no templates and interval 0.
    struct Case {
        Fields fields;
        int32_t weather;
        bool made;
        float interval;
        size_t templates;
    } cases[] = {
        {{"rain", "", "1", "2", "3", "0.25", "spark", "nothing"}, 0, true, 0.25f, 1},
        {{"snow", "", "1", "2", "3", "0.25", "spark"}, 0, false, 0, 0},
        {{"snow2", "", "1", "2", "3", "0.25", "spark"}, 0, false, 0, 0},
        {{"snow3", "", "1", "2", "3", "0.25", "spark"}, 0, false, 0, 0},
        {{"snow2", "", "1", "2", "3", "0.25", "spark"}, 1, true, 0.25f, 1},
        {{"smoke", "body", "0", "0", "0", "", "spark"}, 1, true, 0.0f, 1}, // an empty interval reads 0
        {{"short"}, 1, true, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields[0] + " weather " + std::to_string(c.weather));
        // The weather setting is process-wide, so it is set again for each case.
        ProcessContext().settings.WeatherEnabled = c.weather;
        std::unique_ptr<CPGameObject> o = MakeParticleObject(ProcessContext(), c.fields, context.particles);
        ASSERT_EQ(o != nullptr, c.made);
        if (!o)
            continue;
        EXPECT_EQ(o->GetName(), c.fields[0]);
        EXPECT_EQ(o->GetRenderType(), kRenderParticles);
        EXPECT_FALSE(o->GetShadow());
        // Each object made gets a unit box, half extents 0.5.
        EXPECT_EQ(o->GetOwnBox().GetHalfExtents(), Vector3(0.5f, 0.5f, 0.5f));
        auto* system = dynamic_cast<CPParticleSystem*>(o->GetRenderObject());
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->GetOwner(), o.get());
        EXPECT_EQ(system->GetInterval(), c.interval);
        EXPECT_EQ(system->GetTemplates().size(), c.templates);
        // Names start at the seventh field; with fewer than seven fields there are none.
        EXPECT_EQ(system->GetTypeNames().size(), c.fields.size() > 6 ? c.fields.size() - 6 : 0);

        // Activated and run for a second: emits every interval, or not at all.
        o->UpdateTransform();
        o->Activate(context, 100);
        const size_t before = spark->got.size();
        // Four 0.3 s frames at interval 0.25: each frame passes one interval, and the remainders
        // 0.05, 0.1, 0.15 and 0.2 never reach a second one, so there are four emissions.
        for (int i = 0; i < 4; ++i) {
            ProcessContext().clocks.frameTime = 0.3f;
            context.kernel->RunFrame();
        }
        ASSERT_EQ(spark->got.size() - before, c.interval > 0 ? 4u : 0u);
        // With position fields the head lands at (1, 2, 3), the object's place after
        // UpdateTransform.
        if (c.fields.size() > 4 && c.interval > 0) {
            EXPECT_EQ(spark->got.back().position, Vector3(1, 2, 3));
        }
        o->Deactivate();
        context.kernel->RunFrame();
    }
}

// Each generic particle counts its callbacks in its parameter.
void CountCalls(CPGameObject*, LiveParticle& p)
{
    // Adds one per call; the test reads 4 after four updates.
    p.parameter += 1.0f;
}
// Ends its particle at once, as the flame's hit test does.
void Kill(CPGameObject*, LiveParticle& p)
{
    // Age 1000 is far past the life time used here, so the kind ends this particle in the same
    // update.
    p.age = 1000.0f;
}

TEST_F(Particles, GenericParticlesMoveAgeAndEnd)
{
    // A registry of the test's own: it ends while the kernel lists its task.
    auto own = std::make_unique<PParticleRegistry>(context, context);
    auto made = std::make_unique<GenericParticleKind>(ProcessContext(), ProcessContext());
    GenericParticleKind* kind = made.get();
    own->RegisterType("dust", std::move(made));

    PParticleDesc d;
    d.name = "dust";
    // Velocity 1 along x and acceleration -2 along z, so one 0.25 s step gives the numbers checked
    // below.
    d.velocity = {1, 0, 0};
    d.acceleration = {0, 0, -2};
    d.lifeTime = 1.0f;
    d.callback = CountCalls;
    own->Spawn(d);
    d.callback = Kill;
    own->Spawn(d);
    ASSERT_EQ(own->GetActiveTypes().size(), 1u) << "the kind sets its flag at the first emission";
    ASSERT_EQ(kind->GetParticles().size(), 2u);

    own->Update(0.25f);
    ASSERT_EQ(kind->GetParticles().size(), 1u) << "the callback that set age 1000 ended its particle";
    const LiveParticle& p = kind->GetParticles()[0];
    // Velocity is updated before position: vz = -2 × 0.25 = -0.5, then z = -0.5 × 0.25 = -0.125,
    // and x = 1 × 0.25 = 0.25.
    EXPECT_FLOAT_EQ(p.velocity.z, -0.5f);
    EXPECT_FLOAT_EQ(p.position.x, 0.25f);
    EXPECT_FLOAT_EQ(p.position.z, -0.125f);
    // previousPosition keeps the place before the step, the origin.
    EXPECT_EQ(p.previousPosition, Vector3(0, 0, 0));

    // Three more steps bring the age to 1.0, equal to the life time, and the callback count to
    // four.
    own->Update(0.25f);
    own->Update(0.25f);
    own->Update(0.25f);
    ASSERT_EQ(kind->GetParticles().size(), 1u) << "age 1.0 has not passed the life time";
    EXPECT_EQ(kind->GetParticles()[0].parameter, 4.0f) << "one callback per update";
    // The fifth step takes the age to 1.25, past 1.0, and the particle ends.
    own->Update(0.25f);
    EXPECT_TRUE(kind->GetParticles().empty());
    EXPECT_TRUE(own->GetActiveTypes().empty()) << "an idle kind leaves the active list";

    own->Spawn(d);
    // Clear also drops a kind's live particles.
    own->Clear();
    EXPECT_TRUE(kind->GetParticles().empty());

    // In the program the kernel steps the kinds with the frame time.
    ASSERT_TRUE(context.kernel->AddTask(CPObjectRef(own->GetUpdateTask())));
    // Without a callback the particle only ages.
    d.callback = nullptr;
    own->Spawn(d);
    ProcessContext().clocks.frameTime = 0.5f;
    context.kernel->RunFrame();
    ASSERT_EQ(kind->GetParticles().size(), 1u);
    EXPECT_EQ(kind->GetParticles()[0].age, 0.5f);
    // The registry is freed while its task is still listed; the next frame leaves the kernel with
    // no tasks.
    own.reset(); // while the kernel lists its task
    context.kernel->RunFrame();
    EXPECT_EQ(context.kernel->GetTaskCount(), 0u);
}

// The registry SpawnAnother spawns into.
PParticleRegistry* g_spawnInto = nullptr;

// Starts one more particle of its kind the first time it runs.
void SpawnAnother(CPGameObject*, LiveParticle& p)
{
    // flag2 marks a particle that has already spawned. The new particles are born with it set, so
    // they never spawn in turn.
    if (p.flag2)
        return;
    p.flag2 = 1;
    PParticleDesc d;
    d.name = "dust";
    d.lifeTime = 5.0f;
    d.flag2 = 1;
    // A hundred spawns into the same kind while that kind's update is running this callback.
    for (int i = 0; i < 100; ++i)
        g_spawnInto->Spawn(d);
}

TEST_F(Particles, ACallbackMaySpawnIntoItsOwnKind)
{
    auto made = std::make_unique<GenericParticleKind>(ProcessContext(), ProcessContext());
    GenericParticleKind* kind = made.get();
    registry->RegisterType("dust", std::move(made));
    PParticleDesc d;
    d.name = "dust";
    d.lifeTime = 5.0f;
    d.callback = SpawnAnother;
    g_spawnInto = registry;
    registry->Spawn(d);
    // One update runs the callback once, on the single particle, giving 1 + 100 = 101 particles.
    registry->Update(0.1f);
    g_spawnInto = nullptr;
    EXPECT_EQ(kind->GetParticles().size(), 101u);
}

TEST_F(Particles, ChainedDescriptorsStartParticlesOfTheirKinds)
{
    auto made = std::make_unique<GenericParticleKind>(ProcessContext(), ProcessContext());
    GenericParticleKind* fire = made.get();
    registry->RegisterType("fire", std::move(made));
    PParticleDesc d;
    d.name = "fire";
    d.position = {10, 0, 0};
    d.next = std::make_unique<PParticleDesc>();
    d.next->name = "spark";
    d.next->position = {1, 2, 3};
    // The generic head keeps the chain on its particle, while the spark kind receives the chained
    // descriptor at once.
    registry->Spawn(d);
    ASSERT_EQ(fire->GetParticles().size(), 1u);
    ASSERT_TRUE(fire->GetParticles()[0].chain);
    EXPECT_EQ(fire->GetParticles()[0].chain->name, "spark");
    // The chained copy is offset from the head: (10, 0, 0) + (1, 2, 3) = (11, 2, 3).
    ASSERT_EQ(spark->got.size(), 1u);
    EXPECT_EQ(spark->got[0].position, Vector3(11, 2, 3)) << "placed relative to the head";
}

TEST_F(Particles, GenericParticlesDrawCameraFacingQuads)
{
    GenericParticleKind kind{ProcessContext(), ProcessContext()};
    ParticleEmission e;
    e.position = {1, 2, 3};
    e.size = 0.5f;
    e.lifeTime = 1.0f;
    kind.AddEmission(e);
    kind.AddEmission(e);
    EXPECT_EQ(kind.GetVertexCount(), 0) << "nothing without the main view camera";

    CPPerspectiveCamera camera{ProcessContext()};
    // With an identity inverse view each quad lies in the xy plane around its centre; at size 0.5
    // its corners sit 0.5 off (1, 2, 3) on x and y.
    D3DXMatrixIdentity(&camera.inverseView);
    ProcessContext().viewCamera = &camera;
    // Two particles, with 4 vertices and 6 indices each.
    ASSERT_EQ(kind.GetVertexCount(), 8);
    ASSERT_EQ(kind.GetIndexCount(), 12);
    std::vector<MeshVertex> v(8);
    std::vector<uint16_t> idx(12);
    // The base 100 is added to every index, so the second quad's indices start at 104.
    kind.WriteGeometry(v.data(), idx.data(), 100, 0);
    ProcessContext().viewCamera = nullptr;

    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 1.5f);
    EXPECT_FLOAT_EQ(v[0].z, 3.0f);
    EXPECT_FLOAT_EQ(v[2].x, 1.5f);
    EXPECT_FLOAT_EQ(v[2].y, 2.5f);
    EXPECT_EQ(v[2].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(idx, (std::vector<uint16_t>{100, 102, 101, 100, 103, 102, 104, 106, 105, 104, 107, 106}));
}

TEST_F(Particles, FlamesCopyTheNumberedPrototypes)
{
    auto prototype =
        std::make_unique<CPParticleSystem>(ProcessContext().objects, ProcessContext().clocks, nullptr,
                                           std::vector<std::string>{"spark"}, context.particles);
    prototype->SetDuration(6.0f);
    // Returns the number, 0 for the first prototype, that SetFlameType refers to.
    ASSERT_EQ(registry->AddPrototype(std::move(prototype)), 0);

    CPGameObject root(ProcessContext().objects, "car");
    root.SetContext(context);
    root.SetPosition({3, 0, 0});
    root.SetFlameType(0);
    auto body = std::make_unique<CPGameObject>(ProcessContext().objects, "body");
    CPGameObject* b = body.get();
    root.Adopt(std::move(body));
    root.AddChild(CPObjectRef(b));
    b->SetFlameType(5); // no such prototype
    // Makes a flame child for root's type 0; body's type 5 finds no prototype, so body is left
    // without children.
    root.AttachFlame();

    CPObjectRef flameRef = root.GetChild("flame");
    auto* flame = flameRef.GetAs<CPGameObject>();
    ASSERT_NE(flame, nullptr);
    ASSERT_EQ(flame->GetRenderType(), kRenderParticles);
    auto* system = dynamic_cast<CPParticleSystem*>(flame->GetRenderObject());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetOwner(), flame);
    EXPECT_EQ(system->GetDuration(), 6.0f);
    // Flame copies run at priority 200 and are listed with the kernel at once.
    EXPECT_EQ(system->GetPriority(), 200);
    EXPECT_TRUE(context.kernel->Contains(system));
    EXPECT_TRUE(b->GetChildren().empty());

    // The kernel runs it: the flame emits at its owner's position.
    ProcessContext().clocks.frameTime = 0.6f;
    // One 0.6 s frame gives one emission at the root's position (3, 0, 0).
    context.kernel->RunFrame();
    ASSERT_EQ(spark->got.size(), 1u);
    EXPECT_EQ(spark->got[0].position, Vector3(3, 0, 0));

    // A copied tree carries its own copy, which starts with the copy's activation.
    CPGameObject copy(ProcessContext().objects, "copy");
    // Copies the tree, flame included; the copied flame gets its own system whose owner is the
    // copied flame.
    copy.CopyFrom(CPObjectRef(&root));
    auto* copiedFlame = copy.GetChild("flame").GetAs<CPGameObject>();
    ASSERT_NE(copiedFlame, nullptr);
    auto* copied = dynamic_cast<CPParticleSystem*>(copiedFlame->GetRenderObject());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, system);
    EXPECT_EQ(copied->GetOwner(), copiedFlame);
    EXPECT_EQ(copied->GetTemplates().size(), 1u);
    EXPECT_FALSE(copied->IsRunning());
    // Activation starts the copied system, and Deactivate leaves it dead.
    copy.Activate(context, 300);
    EXPECT_TRUE(copied->IsRunning());
    copy.Deactivate();
    EXPECT_TRUE(copied->IsDead());
    root.Deactivate();
}

// Filing registries in and out: a registry is the flame source while it is
// filed, and unfiling takes only itself out, never a source of another kind.
TEST(ParticleFiling, UnfilingARegistryLeavesAnotherFlameSource)
{
    // A flame source that is not a registry, used to check that unfiling leaves it in place.
    struct OwnFlames : FlameSource {
        std::unique_ptr<CPObject> MakeFlame(int32_t) override { return nullptr; }
    } own;
    LauncherContext context;
    PParticleRegistry a(context, context), b(context, context);
    struct Case {
        FlameSource* flamesBefore;
        PParticleRegistry* filed;
        FlameSource* flamesAfter;
    };
    // Each case gives the flame source before, the registry filed (null to unfile) and the flame
    // source after. Unfiling clears the flames only when they were registry a; filing b makes b
    // the flame source whatever was there before.
    const Case cases[] = {{&a, nullptr, nullptr}, {&own, nullptr, &own}, {&own, &b, &b}, {&a, &b, &b}};
    for (const Case& c : cases) {
        // Each case starts with a as the filed registry.
        context.particles = &a;
        context.flames = c.flamesBefore;
        FileParticleRegistry(context, c.filed);
        EXPECT_EQ(context.particles, c.filed);
        // (&c - cases) prints the index of the failing case.
        EXPECT_EQ(context.flames, c.flamesAfter) << (&c - cases);
    }
}

} // namespace

namespace {

class EngineParticles : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ProvideCore(*state_, state_->Context());
        registry = ProvideParticles();
        // Registers the engine kinds and templates, and the single flame prototype counted below.
        RegisterEngineParticles(*registry, Context().materials);
    }
    PParticleRegistry* registry = nullptr;
    CPPerspectiveCamera view{ProcessContext()}; // outlives the renderer's camera table
};

TEST_F(EngineParticles, EveryNameTheEngineSpawnsHasAKindWithAParticleMaterial)
{
    for (const char* name : {"gilze", "firethrower", "smoke3car", "iskra3blue", "wall", "iskra", "pil_",
                             "fire", "smoke", "sparks", "drop", "flake"}) {
        ParticleKind* kind = registry->GetType(name);
        ASSERT_NE(kind, nullptr) << name;
        auto* material = kind->GetMaterial().GetAs<CPMaterial>();
        ASSERT_NE(material, nullptr) << name;
        EXPECT_EQ(material->type, kParticleMaterialType);
    }
    // Each template must name a kind that exists.
    for (const char* name : {"fire", "smoke", "sparks", "drop", "flake", "flake2"}) {
        const ParticleTemplate* t = registry->FindTemplate(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_NE(registry->GetType(t->typeName), nullptr) << name;
    }

    // Flame 0 burns: its copy emits fire and smoke from the kernel.
    ASSERT_EQ(registry->GetPrototypeCount(), 1u);
    CPGameObject barrel(ProcessContext().objects, "barrel");
    barrel.SetContext(Context());
    barrel.SetFlameType(0);
    barrel.AttachFlame();
    ASSERT_NE(barrel.GetChild("flame").GetAs<CPGameObject>(), nullptr);
    // One 0.15 s frame gives one fire and one smoke particle from the flame copy. The frame time
    // is process-wide, so it is set back to 0 afterwards.
    ProcessContext().clocks.frameTime = 0.15f;
    Context().kernel->RunFrame();
    ProcessContext().clocks.frameTime = 0.0f;
    EXPECT_EQ(static_cast<GenericParticleKind*>(registry->GetType("fire"))->GetParticles().size(), 1u);
    EXPECT_EQ(static_cast<GenericParticleKind*>(registry->GetType("smoke"))->GetParticles().size(), 1u);
}

} // namespace

namespace {

TEST_F(EngineParticles, TheSceneViewDrawsTheLiveParticlesOfEachKind)
{
    // An effect with the shared view-projection and one texture is enough for the dust material
    // below.
    WriteFile("data/effects/scene.fx", "shared float4x4 g_mViewProjection;\ntexture tex0;\n"
                                       "technique Main { pass P0 { } }\n");
    WriteFile("data/textures/dust.tga", MakeImage("tga", 8, 8));
    render_->SetDefaultStates();
    view.eye = {0, -40, 15};
    view.viewDirty = view.projectionDirty = 1;
    // Camera slot 16 is the one the draw count below filters on.
    render_->SetCamera(16, &view);
    ProcessContext().viewCamera = &view;
    auto dust = std::make_unique<GenericParticleKind>(
        ProcessContext(), ProcessContext(),
        Context().materials->GetMaterial(kParticleMaterialType, "scene.fx,shared", {"dust.tga"}));
    GenericParticleKind* kind = dust.get();
    registry->RegisterType("dust", std::move(dust));
    ASSERT_TRUE(Context().kernel->AddTask(CPObjectRef(registry->GetUpdateTask())));

    PParticleDesc d;
    d.name = "dust";
    d.size = 0.5f;
    d.lifeTime = 0.5f;
    registry->Spawn(d);
    registry->Spawn(d);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        render_->BeginFrame();
        ProcessContext().clocks.frameTime = 0.2f;
        Context().kernel->RunFrame(); // steps the kinds; the frame pass draws the live ones
        ASSERT_TRUE(render_->RenderFrame(0.2f));
        EXPECT_TRUE(Log().Errors().empty());
        const auto& drawn = render_->FramePass()->LastFrame();
        const auto byView = std::count_if(drawn.begin(), drawn.end(), [&](const FrameDrawPass::Drawn& x) {
            // Both live particles of the kind go into one draw for this view, so the count is 1,
            // not 2.
            return x.renderable == kind && x.camera == 16;
        });
        // Aged 0.2 and 0.4 the particles live; at 0.6 they have ended.
        EXPECT_EQ(byView, frame < 2 ? 1 : 0);
        EXPECT_EQ(drawn.size(), frame < 2 ? 1u : 0u);
    }
    // Frame time and view camera are process-wide, so both are cleared for the tests that follow.
    ProcessContext().clocks.frameTime = 0.0f;
    ProcessContext().viewCamera = nullptr;
}

TEST(ParticleDesc, LongChainIsFreed)
{
    auto head = std::make_unique<PParticleDesc>();
    EXPECT_EQ(head->lifeTime, 0.0f);
    EXPECT_EQ(head->callback, nullptr);
    PParticleDesc* tail = head.get();
    // A million links, deep enough that freeing them with one nested call per link could exhaust
    // the stack.
    for (int i = 0; i < 1000000; ++i) {
        tail->next = std::make_unique<PParticleDesc>();
        tail = tail->next.get();
    }
    CPGameObject owner(ProcessContext().objects, "emitter");
    // Only the last link holds the owner reference, so its release shows the whole chain was
    // freed.
    tail->owner = &owner;
    EXPECT_EQ(owner.AddRefsSinceRelease(), 1);
    head.reset();
    EXPECT_EQ(owner.AddRefsSinceRelease(), 0);
}

} // namespace
