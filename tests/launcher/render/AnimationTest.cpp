// Vertex animations, part animations and animated objects, driven by a clock
// the tests set.
#include "PAnimatedObject.h"
#include "PAnimation.h"
#include "PEnemyController.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PHandle.h"
#include "PHostPath.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPartAnimation.h"
#include "PProcessState.h"
#include "PRdfLoader.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PScriptObject.h"
#include "PStageModifier.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using gamedata::MeshFrame;
using gamedata::VertexAnimation;

// F frames of one triangle each; frame k's first vertex sits at x = k.
VertexAnimation Frames(int count, float duration = 240)
{
    VertexAnimation a;
    // With the default duration, the tests read a frame time of 0.1 s, so Frames(3) lasts 0.3 s.
    a.duration = duration;
    for (int k = 0; k < count; ++k) {
        MeshFrame f;
        for (int i = 0; i < 3; ++i) {
            gamedata::MeshVertexRecord v;
            v.x = static_cast<float>(k);
            v.y = static_cast<float>(i);
            // The loader must replace this colour: every loaded vertex is expected to carry the
            // loader's colour instead.
            v.diffuse = 0x01020304;
            f.vertices.push_back(v);
        }
        f.indices = {0, 1, 2};
        a.frames.push_back(f);
    }
    return a;
}

std::vector<uint8_t> Bytes(const VertexAnimation& a)
{
    std::vector<uint8_t> out;
    gamedata::AppendVertexAnimation(out, a);
    return out;
}

// A reader over bytes already in memory.
struct Reader {
    // The file reads directly from bytes, so any change to bytes is read unless SetData is called
    // again, as at 527.
    explicit Reader(std::vector<uint8_t> b) : bytes(std::move(b))
    {
        file.SetData(bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
    CPResourceFile file{ProcessContext().files, "", false};
};

// This double counts the stop and attack callbacks that the animated object sends to its enemy
// controller.
struct EnemyDouble : EnemyController {
    EnemyDouble() : EnemyController(ProcessContext().settings) {}
    void OnAnimationStopped() override { ++stopped; }
    void OnEnemyAttack() override { ++attacks; }
    void OnEnemyDeath(const Vector3&, const Vector3&, float, bool, bool) override {}
    int stopped = 0;
    int attacks = 0;
};

class AnimationTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Core and resource managers are provided before the listener is made, because the
        // listener takes context.commands.
        ProvideCore(state, state.Context());
        ProvideResourceManagers(state, state.Context(), state.Context());
        // This is the colour every vertex of an animation loaded through Loaded receives.
        context.models->vertexColour = 0xFFAABBCC;
        listener = std::make_unique<ScriptObject>(ProcessContext().objects, "listener",
                                                  std::vector<std::string>{}, context.commands);
        listener->Begin();
    }

    // The commands the listener received, oldest first.
    std::vector<ScriptObjectCommand> Heard()
    {
        std::vector<ScriptObjectCommand> out;
        while (listener->SetNextCommand())
            out.push_back(*listener->GetCurrentCommand());
        return out;
    }

    CPAnimation* Loaded(const std::string& name, const VertexAnimation& a)
    {
        Reader r(Bytes(a));
        CPObjectRef ref = context.animations->GetAnimation(name, r.file, context.models->vertexColour);
        return ref.GetAs<CPAnimation>();
    }

    ProcessState state; // fresh before the test, taken down after the listener
    // The reference is bound after state is built, because it is declared after it.
    LauncherContext& context = state.Context();
    std::unique_ptr<ScriptObject> listener;
};

TEST_F(AnimationTest, AVertexAnimationReadsItsFramesInTheLoadersColour)
{
    VertexAnimation a = Frames(3);
    a.frames[1].vertices.resize(1);
    a.frames[1].vertices[0].x = 1, a.frames[1].vertices[0].y = 2, a.frames[1].vertices[0].z = 3;
    a.frames[1].indices = {0, 0, 0};
    std::vector<uint8_t> bytes = Bytes(a);
    // The extra byte shows that reading stops exactly at the end of the animation, leaving the
    // position at bytes.size() - 1.
    bytes.push_back(0x77); // what follows the animation in its file
    Reader r(bytes);

    CPAnimation* animation =
        context.animations->GetAnimation("walk", r.file, context.models->vertexColour).GetAs<CPAnimation>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(r.file.GetPosition(), bytes.size() - 1);
    EXPECT_EQ(animation->GetFrameCount(), 3);
    EXPECT_FLOAT_EQ(animation->GetFrameTime(), 0.1f);
    // The length is the frame count times the frame time: 3 x 0.1.
    EXPECT_FLOAT_EQ(animation->GetLength(), 0.3f);
    ASSERT_EQ(animation->GetFrames().size(), 3u);
    // Frames are numbered by their place in the file.
    EXPECT_EQ(animation->GetFrames()[2].number, 2);
    EXPECT_EQ(animation->GetFrames()[1].vertices.size(), 1u);
    for (const CPAnimation::Frame& f : animation->GetFrames())
        for (const MeshVertex& v : f.vertices)
            EXPECT_EQ(v.diffuse, 0xFFAABBCCu);
    // The bounds span every frame: x runs 0-2, y runs 0-2 and z runs 0-3 (from the lone vertex of
    // frame 1), so the centre is (1, 1, 1.5).
    EXPECT_EQ(animation->GetBounds().GetCentre(), D3DXVECTOR3(1, 1, 1.5f));

    // A second load of the name reads past the data and keeps the frames.
    Reader again(bytes);
    again.bytes[4] = 0; // a different frame time, which must not be taken
    again.file.SetData(again.bytes.data(), again.bytes.size());
    // Loading the same name again returns the same animation and still moves the reader past the
    // data.
    EXPECT_EQ(context.animations->GetAnimation("walk", again.file, context.models->vertexColour)
                  .GetAs<CPAnimation>(),
              animation);
    EXPECT_EQ(again.file.GetPosition(), bytes.size() - 1);
    EXPECT_FLOAT_EQ(animation->GetFrameTime(), 0.1f);
    EXPECT_EQ(context.animations->Size(), 1u);
}

TEST_F(AnimationTest, AnimationBoundsWithOneVertexOrNone)
{
    VertexAnimation one = Frames(1);
    one.frames[0].vertices.resize(1);
    one.frames[0].vertices[0].x = 1, one.frames[0].vertices[0].y = 2, one.frames[0].vertices[0].z = 3;
    one.frames[0].indices = {0, 0, 0};
    CPAnimation* a = Loaded("one", one);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetBounds().GetCentre(), D3DXVECTOR3(1, 2, 3));
    // A single point gets half-extents of 0.001 in each axis rather than zero.
    EXPECT_EQ(a->GetBounds().GetHalfExtents(), D3DXVECTOR3(0.001f, 0.001f, 0.001f));

    // An animation with no frames still loads, but it is not playable, its length is 0 and its
    // bounds sit at the origin.
    CPAnimation* none = Loaded("none", Frames(0));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->GetFrames().empty());
    EXPECT_EQ(none->GetLength(), 0.0f);
    EXPECT_FALSE(none->IsPlayable());
    EXPECT_EQ(none->GetBounds().GetCentre(), D3DXVECTOR3(0, 0, 0));
}

// An animation files itself in the manager it is made with and leaves it as
// it goes; one made with none is filed nowhere and goes as quietly.
TEST(AnimationFiling, AnAnimationLeavesTheManagerItWasMadeWithAndNoneWithout)
{
    CPAnimationManager manager(ProcessContext().objects);
    {
        // An animation made with a manager files itself there under its name; one made with
        // nullptr is filed nowhere.
        CPAnimation filed(ProcessContext().objects, "filed", &manager);
        EXPECT_EQ(manager.Find("filed"), &filed);
        CPAnimation bare(ProcessContext().objects, "bare", nullptr);
        EXPECT_EQ(manager.Find("bare"), nullptr);
    }
    // Both animations unfiled themselves as they were destroyed.
    EXPECT_EQ(manager.Size(), 0u);
}

TEST_F(AnimationTest, DamagedAnimationDataIsRefusedWithoutBeingTaken)
{
    const std::vector<uint8_t> good = Bytes(Frames(2));
    // This returns a copy of good with 4 bytes at offset at replaced by v.
    auto with = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The offset is 8 + 4 + 3 x 48 = 156.
    const size_t firstIndexCount = 8 + 4 + 3 * 48;
    // The damaged inputs are the data cut by one byte, negative or huge values at offsets 0 and 8,
    // and an index count of 1000 for the first frame.
    const std::vector<std::vector<uint8_t>> bad = {std::vector<uint8_t>(good.begin(), good.end() - 1),
                                                   with(0, -1),
                                                   with(0, 0x40000000),
                                                   with(8, -5),
                                                   with(8, 0x7FFFFFFF),
                                                   with(firstIndexCount, 1000)};
    for (const auto& b : bad) {
        Reader r(b);
        EXPECT_FALSE(
            context.animations->GetAnimation("hurt", r.file, context.models->vertexColour).IsValid());
        // A refused load leaves the reader where it started.
        EXPECT_EQ(r.file.GetPosition(), 0u);
    }
    // The name stays filed after the failures, with no frames and not loaded.
    CPAnimation* hurt = context.animations->Find("hurt");
    ASSERT_NE(hurt, nullptr);
    EXPECT_FALSE(hurt->IsLoaded());
    EXPECT_TRUE(hurt->GetFrames().empty());
    // Good data later still loads under the name.
    EXPECT_EQ(Loaded("hurt", Frames(2)), hurt);
    EXPECT_TRUE(hurt->IsLoaded());
}

// ---------------------------------------------------------------------------

D3DXMATRIX Translation(float x)
{
    // Only the x translation is set, so _41 equals x.
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0, 0);
    return m;
}

class PartAnimationTest : public AnimationTest {
  protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        target.SetContext(context);
        // The listener is the target's script object, so the track's animation_end commands reach
        // it.
        target.SetScriptObject(CPObjectRef(listener.get()));
        track.SetTarget(&target);
        // Four keys at x = 0, 1, 2 and 3 are given 0.5 s each.
        track.SetKeys({Translation(0), Translation(1), Translation(2), Translation(3)},
                      {0.5f, 0.5f, 0.5f, 0.5f});
        ProcessContext().clocks.frameTime = 0.1f;
    }
    // Steps the track for the given time in frames of 0.1 s; the ends heard.
    int Run(float seconds)
    {
        int ends = 0;
        // The number of steps is the rounded time over 0.1 s; for example, 1.2 gives 12 updates.
        // Once the track is dead, steps stop updating but still count what was heard.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.1f)); ++i) {
            if (!track.IsDead())
                track.Update();
            for (const ScriptObjectCommand& c : Heard())
                ends += c.command == "animation_end";
        }
        return ends;
    }
    CPGameObject target{ProcessContext().objects, "door"};
    CPPartAnimation track{ProcessContext().objects, ProcessContext().clocks};
};

TEST_F(PartAnimationTest, APassEndsOnReachingTheLastButOneKey)
{
    // Twelve steps of 0.1 s give one end, with the key index stopped at 2.
    EXPECT_EQ(Run(1.2f), 1);
    EXPECT_EQ(track.GetKeyIndex(), 2);
    EXPECT_TRUE(track.IsDead());
}

TEST_F(PartAnimationTest, ALoopingTrackStartsAgainEachPass)
{
    track.SetLooping(true);
    // A looping track sends one end per pass and returns to key 0.
    EXPECT_EQ(Run(1.2f), 1);
    EXPECT_EQ(track.GetKeyIndex(), 0);
    EXPECT_EQ(Run(1.0f), 1);
    EXPECT_FALSE(track.IsDead());
    // A frame longer than a pass ends one pass and keeps the key index in range.
    ProcessContext().clocks.frameTime = 1000.0f;
    // A single step of 1000 s still sends just one end, and elapsed stays within the 1.0 s pass,
    // which is two durations of 0.5.
    EXPECT_EQ(Run(0.1f), 1);
    EXPECT_LT(track.GetKeyIndex(), 2);
    EXPECT_LE(track.GetElapsed(), 1.0f);
}

TEST_F(PartAnimationTest, TheTargetMovesByTheBlendOfTwoKeys)
{
    // A 0.25 s step is halfway from key 0 (x = 0) to key 1 (x = 1), which gives 0.5; two more
    // steps reach 0.75 s, halfway from key 1 to key 2, which gives 1.5.
    ProcessContext().clocks.frameTime = 0.25f;
    track.Update();
    target.UpdateTransform();
    EXPECT_TRUE(target.HasKeyMatrix());
    EXPECT_FLOAT_EQ(target.GetLocalMatrix()._41, 0.5f);
    EXPECT_FLOAT_EQ(target.GetWorldMatrix()._41, 0.5f);
    track.Update();
    track.Update();
    EXPECT_FLOAT_EQ(target.GetWorldMatrix()._41, 1.5f);
    // Placing the object again takes it back from the track.
    target.SetPosition(Vector3(9, 0, 0));
    // SetPosition drops the key matrix, so the placed position is used instead.
    target.UpdateTransform();
    EXPECT_FALSE(target.HasKeyMatrix());
    EXPECT_FLOAT_EQ(target.GetWorldMatrix()._41, 9.0f);
}

TEST_F(PartAnimationTest, KeysThatCannotMakeAPassAreNeverStepped)
{
    // The cases are too few keys, a zero, negative or NaN duration among those read, and fewer
    // durations than keys.
    struct Case {
        int keys;
        std::vector<float> durations;
    } cases[] = {{2, {0.5f, 0.5f}},
                 {3, {0.5f, 0.0f, 1.0f}},
                 {3, {-1.0f, 0.5f, 0.5f}},
                 {3, {0.5f, NAN, 0.5f}},
                 {4, {0.5f, 0.5f, 0.5f}}};
    for (const Case& c : cases) {
        std::vector<D3DXMATRIX> keys;
        for (int i = 0; i < c.keys; ++i)
            keys.push_back(Translation(static_cast<float>(i)));
        CPPartAnimation t{ProcessContext().objects, ProcessContext().clocks};
        t.SetTarget(&target);
        t.SetKeys(keys, c.durations);
        EXPECT_FALSE(t.IsPlayable()) << c.keys;
        // Fifty updates of an unplayable track leave the key index at 0.
        for (int i = 0; i < 50; ++i)
            t.Update();
        EXPECT_EQ(t.GetKeyIndex(), 0);
    }
    // The last key's own time is never read.
    CPPartAnimation t{ProcessContext().objects, ProcessContext().clocks};
    t.SetKeys({Translation(0), Translation(1), Translation(2)}, {0.5f, 0.5f, 0.0f});
    EXPECT_TRUE(t.IsPlayable());
}

TEST_F(PartAnimationTest, TracksComeFromPartAnimationFiles)
{
    char folder[] = "/tmp/pd-anim-XXXXXX";
    // mkdtemp fills in the XXXXXX and creates the folder.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    SetHostRoot(ProcessContext().files, folder);
    gamedata::PartTrack door{"Door", {}};
    for (int k = 0; k < 4; ++k) {
        gamedata::PartKey key;
        // The key times are 0.25, 0.5, 0.75 and 1.0.
        key.time = 0.25f * static_cast<float>(k + 1);
        key.matrix[12] = static_cast<float>(k); // _41
        key.matrix[1] = 0.5f;                   // _12
        door.keys.push_back(key);
    }
    // A track with only two keys is dropped by the loader.
    gamedata::PartTrack shortTrack{"lid", {{}, {}}};
    // This track has the same name as door and differs only in its last key, at x = 7; it comes
    // later in the file, so it wins.
    gamedata::PartTrack late = door;
    late.keys[3].matrix[12] = 7;
    std::string error;
    ASSERT_TRUE(gamedata::WriteFiles(
        folder,
        {{"data/animations/a.anm", gamedata::MakePartAnimationFile({door, shortTrack, late})},
         {"data/animations/cut.anm",
          [&] {
              std::vector<uint8_t> b = gamedata::MakePartAnimationFile({door});
              b.pop_back();
              return b;
          }()}},
        &error))
        << error;

    PRdfLoader::PartAnimations tracks;
    PRdfLoader::LoadPartAnimations(ProcessContext().objects, ProcessContext().files, ProcessContext().clocks,
                                   "a.anm", tracks);
    ASSERT_EQ(tracks.size(), 1u); // the two-key lid is left out
    // The track is looked up as "door" although it was written as "Door".
    const CPPartAnimation& t = *tracks.at("door");
    ASSERT_EQ(t.GetKeys().size(), 4u);
    EXPECT_EQ(t.GetDurations(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FLOAT_EQ(t.GetKeys()[3]._41, 7.0f); // the later track of the name
    EXPECT_FLOAT_EQ(t.GetKeys()[0]._12, 0.5f);
    EXPECT_FLOAT_EQ(t.GetKeys()[0]._44, 1.0f);
    EXPECT_FLOAT_EQ(t.GetKeys()[0]._14, 0.0f);

    // A truncated file, a missing file and a path that leaves the folder each load no tracks.
    for (const char* name : {"cut.anm", "missing.anm", "../a.anm"}) {
        PRdfLoader::PartAnimations none;
        PRdfLoader::LoadPartAnimations(ProcessContext().objects, ProcessContext().files,
                                       ProcessContext().clocks, name, none);
        EXPECT_TRUE(none.empty()) << name;
    }
    SetHostRoot(ProcessContext().files, "");
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------

class AnimatedObjectTest : public AnimationTest {
  protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        // The owner gets the context and enemy controller, then takes ownership of the animated
        // object; animated stays a pointer that is valid only while owner_ lives.
        owner_->SetContext(context);
        owner_->SetEnemyController(&enemy);
        animated = new CPAnimatedObject(ProcessContext(), ProcessContext());
        animated->SetOwner(owner_.get());
        owner_->SetRenderObject(std::unique_ptr<CPObject>(animated), kRenderAnimated);
        owner_->UpdateTransform();
    }
    // The animated object holds a reference to the listener: it goes first.
    void TearDown() override
    {
        owner_.reset();
        AnimationTest::TearDown();
    }

    // The request always names the listener and passes restart as true, which one later test turns
    // off by hand.
    void Play(const std::string& name, float speed, int32_t count, int32_t report = -1, float offset = 0)
    {
        AnimationRequest r;
        r.name = name;
        r.speed = speed;
        r.playCount = count;
        r.reportFrame = report;
        r.startOffset = offset;
        r.listener = CPObjectRef(listener.get());
        owner.SetAnimation(r, true);
    }
    // The frame number drawn at engine time t (the first vertex's x), or -1
    // when nothing is written.
    int DrawAt(double t)
    {
        ProcessContext().clocks.engineClock = t;
        const int v = animated->GetVertexCount();
        if (v == 0)
            return -1;
        // The buffers are sized from the object's own vertex and index counts.
        std::vector<MeshVertex> vertices(static_cast<size_t>(v));
        std::vector<uint16_t> indices(static_cast<size_t>(animated->GetIndexCount()));
        animated->WriteGeometry(vertices.data(), indices.data(), 0, 0);
        return static_cast<int>(std::lround(vertices[0].x));
    }

    EnemyDouble enemy;
    std::unique_ptr<CPGameObject> owner_ = std::make_unique<CPGameObject>(ProcessContext().objects, "walker");
    CPGameObject& owner = *owner_;
    CPAnimatedObject* animated = nullptr;
};

TEST_F(AnimatedObjectTest, PlayStopsAfterItsCountHoldingTheLastButOneFrame)
{
    animated->AddAnimation("walk", CPObjectRef(Loaded("walk", Frames(10))));
    // At speed 2, each of the 10 frames lasts 0.05 s, and one play covers them once.
    Play("walk", 2.0f, 1);
    std::vector<int> shown;
    // Samples are taken in the middle of each 0.05 s frame.
    for (int i = 0; i <= 14; ++i)
        shown.push_back(DrawAt(0.025 + 0.05 * i));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 8, 8, 8, 8}));
    const std::vector<ScriptObjectCommand> heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].command, "animation_stopped");
    // The parameter is the listener's handle text.
    EXPECT_EQ(heard[0].params, std::vector<std::string>{HandleText(listener.get())});
    EXPECT_EQ(enemy.stopped, 1);
    EXPECT_TRUE(animated->IsStopped());
    EXPECT_EQ(animated->GetAnimationName(), "");
}

TEST_F(AnimatedObjectTest, TheReportFrameIsSentOncePerPass)
{
    animated->AddAnimation("swing", CPObjectRef(Loaded("swing", Frames(10))));
    // With a report frame of 3 and play count 0, the animation keeps playing in passes of 1.0 s.
    Play("swing", 1.0f, 0, 3);
    int reports = 0;
    for (int i = 0; i < 25; ++i) {
        DrawAt(0.02 + 0.1 * i);
        DrawAt(0.02 + 0.1 * i); // a second look in the same frame changes nothing
        for (const ScriptObjectCommand& c : Heard()) {
            EXPECT_EQ(c.command, "animation_report");
            ++reports;
        }
        if (i == 3) {
            // The first report comes at t = 0.32, in frame 3.
            EXPECT_EQ(reports, 1);
        }
    }
    // Frame 3 is reached at 0.32, 1.32 and 2.32 s within the 2.5 s, giving three reports, each of
    // which also triggers OnEnemyAttack.
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(enemy.attacks, 3);
    EXPECT_FALSE(animated->IsStopped());
}

TEST_F(AnimatedObjectTest, AFutureStartShowsTheFirstFrame)
{
    animated->AddAnimation("jump", CPObjectRef(Loaded("jump", Frames(4))));
    ProcessContext().clocks.engineClock = 10.0;
    // An offset of 1 at clock 10 starts the animation at 11, so frame 0 shows until then.
    Play("jump", 1.0f, 0, -1, 1.0f);
    EXPECT_EQ(DrawAt(10.5), 0);
    EXPECT_EQ(DrawAt(11.0), 0);
    // At 0.25 s into play, 0.25 / 0.1 = 2.5, which gives frame 2.
    EXPECT_EQ(DrawAt(11.25), 2);
    // After long play the time still wraps into the pass.
    const int late = DrawAt(11.0 + 4e6 * 0.4 + 0.15);
    EXPECT_GE(late, 0);
    EXPECT_LT(late, 4);
}

TEST_F(AnimatedObjectTest, AMirroringOwnerTurnsEveryTriangle)
{
    animated->AddAnimation("idle", CPObjectRef(Loaded("idle", Frames(1))));
    D3DXMATRIX mirror;
    // Scaling x by -1 flips the handedness, so each triangle's last two indices swap.
    D3DXMatrixScaling(&mirror, -1, 1, 1);
    for (bool mirrored : {false, true}) {
        owner.SetParentFrame(mirrored ? mirror : Translation(5));
        owner.UpdateTransform();
        ProcessContext().clocks.engineClock = 0.01;
        std::vector<MeshVertex> v(3);
        std::vector<uint16_t> i(3);
        // The base index is 10, so the indices start at 10.
        animated->WriteGeometry(v.data(), i.data(), 10, 0);
        EXPECT_EQ(i, mirrored ? (std::vector<uint16_t>{10, 12, 11}) : (std::vector<uint16_t>{10, 11, 12}));
        // Vertex 1 sits at (0, 1): mirrored, its x stays 0, and translated by 5, it becomes 5.
        EXPECT_FLOAT_EQ(v[1].x, mirrored ? 0.0f : 5.0f);
        EXPECT_FLOAT_EQ(v[1].y, 1.0f);
        EXPECT_EQ(v[1].diffuse, 0xFFAABBCCu);
    }
}

TEST_F(AnimatedObjectTest, NothingIsWrittenWithoutSomethingToPlayOrAnOwner)
{
    EXPECT_EQ(DrawAt(1.0), -1); // no animation
    animated->AddAnimation("none", CPObjectRef(Loaded("none", Frames(0))));
    EXPECT_EQ(DrawAt(1.0), -1);
    // A duration of zero gives nothing to draw.
    animated->AddAnimation("still", CPObjectRef(Loaded("still", Frames(3, 0))));
    Play("still", 1.0f, 0);
    EXPECT_EQ(DrawAt(1.0), -1);
    animated->AddAnimation("walk", CPObjectRef(Loaded("walk", Frames(3))));
    ProcessContext().clocks.engineClock = 0.0;
    Play("walk", 1.0f, 0);
    // 0.15 s at 0.1 s a frame is frame 1.
    EXPECT_EQ(DrawAt(0.15), 1);
    animated->SetOwner(nullptr);
    EXPECT_EQ(DrawAt(0.15), -1);
}

TEST_F(AnimatedObjectTest, SwitchingCopyingAndTheGameObjectsSide)
{
    CPAnimation* walk = Loaded("walk", Frames(3));
    CPAnimation* run = Loaded("run", Frames(5));
    animated->AddAnimation("walk", CPObjectRef(walk));
    animated->AddAnimation("run", CPObjectRef(run));
    // Before any Play, the current animation is the first one added.
    EXPECT_EQ(animated->GetCurrentAnimation(), walk); // the first filed
    animated->AddVertexEffect(CreateVertexEffect("fade", {"0.5"}, ProcessContext().random));

    // An unknown name changes nothing; the same name without restart neither.
    Play("run", 1.0f, 2, 1, 0.5f);
    EXPECT_EQ(animated->GetCurrentAnimation(), run);
    AnimationRequest again;
    again.name = "run";
    again.speed = 3.0f;
    // Without restart, the name already playing is left alone, so the speed stays 1.
    owner.SetAnimation(again, false);
    EXPECT_FLOAT_EQ(animated->GetSpeed(), 1.0f);
    again.name = "fly";
    // An unknown name is ignored even with restart, so run keeps playing.
    owner.SetAnimation(again, true);
    EXPECT_EQ(animated->GetAnimationName(), "run");

    // The game object's copy gets an animated object of its own.
    CPGameObject copy(ProcessContext().objects, "copy");
    // CopyFrom gives the copy a fresh animated object owned by the copy.
    copy.CopyFrom(CPObjectRef(&owner));
    auto* c = dynamic_cast<CPAnimatedObject*>(copy.GetRenderObject());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, animated);
    EXPECT_EQ(c->GetOwner(), &copy);
    EXPECT_EQ(c->GetCurrentAnimation(), run);
    EXPECT_EQ(c->GetAnimations().size(), 2u);
    EXPECT_EQ(c->GetPlayCount(), 2);
    EXPECT_EQ(c->GetReportFrame(), 1);
    EXPECT_EQ(c->GetStartTime(), 0.5);
    EXPECT_EQ(c->GetListener().Get(), listener.get());
    ASSERT_EQ(c->GetVertexEffects().size(), 1u);
    // The copy's vertex effect is a separate object from the original's.
    EXPECT_NE(c->GetVertexEffects()[0].get(), animated->GetVertexEffects()[0].get());
    EXPECT_TRUE(c->HasVertexEffects());
}

} // namespace
