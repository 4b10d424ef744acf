/*
 * Checks where a level, an object's physic data, the random generator and the global accessors
 * meet the launcher context, and what each writes into it or reads from it. The tests that need a
 * fresh context make a ProcessState first and work through its context.
 */
#include "PAccessors.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PPhysicData.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PTerrainTables.h"

#include <gtest/gtest.h>

TEST(Level, IsFiledByItsMakerAndSubmitsItsLight)
{
    ProcessState state;
    LauncherContext& context = state.Context();
    FrameLights frame;
    {
        LevelBase level(context);
        EXPECT_EQ(context.level, nullptr) << "made, not filed";
        level.MakeCurrent();
        EXPECT_EQ(context.level, &level);
        level.SubmitLight(); // no list registered: nothing
        context.frameLights = &frame;
        level.GetMainLight().Diffuse = {1.0f, 0.5f, 0.25f, 0.0f};
        level.GetMainLight().Direction = {0.0f, 0.0f, -1.0f};
        // Thirty-one lights go into a frame list that holds at most 30, so the last is dropped;
        // the count is checked at the end of the test.
        for (int i = 0; i < 31; ++i)
            level.SubmitLight();
    }
    // The list is unregistered so that nothing submitted later reaches frame, whose contents the
    // end of the test still reads.
    context.frameLights = nullptr;
    // Destroying the current level clears context.level.
    EXPECT_EQ(context.level, nullptr);

    // A level filed on top of another stays current when the older one goes.
    auto older = std::make_unique<LevelBase>(context);
    older->MakeCurrent();
    LevelBase newer(context);
    newer.MakeCurrent();
    older.reset();
    EXPECT_EQ(context.level, &newer);
    EXPECT_EQ(frame.count, 30) << "at most 30 lights a frame";
    EXPECT_EQ(frame.lights[29].Diffuse.g, 0.5f);
    EXPECT_EQ(frame.lights[0].Direction.z, -1.0f);
}

TEST(PhysicData, ShapesAndSettings)
{
    ProcessState state;
    // A mass scale of 4 divides every mass handed in below: 10 becomes the body mass 2.5, 6 the
    // box's share 1.5, and 2 the cylinder's share 0.5.
    ProcessContext().objects.massScale = 4;
    CPGameObject owner(ProcessContext().objects, "crate");
    CPPhysicData data(ProcessContext().objects, &owner);
    EXPECT_EQ(data.GetTypeName(), "CPPhysicData");
    EXPECT_EQ(data.GetOwner(), &owner);
    data.GetSettings().overrideVelocity = {1, 1, 1};
    data.SetBoxInertia(1, 2, 3, 10);
    data.AddBox({1, 0, 0}, {0, 0, 0, 1}, 2, 3, 4, 6);
    data.AddCylinder({0, 1, 0}, {0, 1, 0, 0}, 0.5f, 2.5f, 2);

    const PhysicSettings& s = data.GetSettings();
    EXPECT_EQ(s.inertiaSize[0], 1.0f);
    EXPECT_EQ(s.inertiaSize[2], 3.0f);
    EXPECT_EQ(s.mass, 2.5f);
    EXPECT_EQ(s.overrideVelocity, (D3DXVECTOR3{})) << "the pending slots are cleared";
    ASSERT_EQ(data.GetShapes().size(), 2u);
    const PhysicShape& box = data.GetShapes()[0];
    EXPECT_EQ(box.kind, PhysicShape::kBox);
    EXPECT_EQ(box.size[1], 3.0f);
    EXPECT_EQ(box.massShare, 1.5f);
    const PhysicShape& cylinder = data.GetShapes()[1];
    EXPECT_EQ(cylinder.kind, PhysicShape::kCylinder);
    EXPECT_EQ(cylinder.diameter, 0.5f);
    EXPECT_EQ(cylinder.size[0], 5.0f);
    EXPECT_EQ(cylinder.size[1], 2.5f);
    EXPECT_EQ(cylinder.size[2], 5.0f);
    EXPECT_EQ(cylinder.rotation.y, 1.0f);
    EXPECT_EQ(cylinder.massShare, 0.5f);
    EXPECT_EQ(data.GetGroundList().count, 0);
    data.SetPosition({1, 2, 3}); // no body: nothing to move
    data.SetRotation({0, 0, 0, 1});
}

TEST(LauncherRandom, OneSeedableGenerator)
{
    LauncherSrand(ProcessContext().random, 1);
    const int a = LauncherRand(ProcessContext().random);
    // Next on the generator and LauncherRand draw from one sequence, so b is the second value
    // after seeding with 1, not a fresh first one.
    const int b = ProcessContext().random.Next();
    EXPECT_EQ(a, 41);
    EXPECT_EQ(b, 18467);
    LauncherSrand(ProcessContext().random, 1);
    EXPECT_EQ(LauncherRand(ProcessContext().random), 41) << "reseeding repeats the sequence";
}

// The accessors the game's design names read the process's context: each
// follows its own field (stand-in addresses, never used).
TEST(Globals, TheDesignsAccessorsReadTheirPartOfTheProcessContext)
{
    ProcessState state;
    LauncherContext& context = state.Context();
    // Static aligned buffers give five distinct addresses that outlive the test, so each accessor
    // can be matched to the one field it reads.
    alignas(16) static char places[5][16];
    context.commands = reinterpret_cast<CPCommandDispatcher*>(places[0]);
    context.physicWorld = reinterpret_cast<CPPhysicWorld*>(places[1]);
    context.objectGroups = reinterpret_cast<CPObjectGroups*>(places[2]);
    context.sounds = reinterpret_cast<CPSoundManager*>(places[3]);
    context.fonts = reinterpret_cast<CPFontManager*>(places[4]);
    EXPECT_EQ(static_cast<void*>(GetCommandManager()), places[0]);
    EXPECT_EQ(static_cast<void*>(GetPhysicWorld()), places[1]);
    EXPECT_EQ(static_cast<void*>(GetObjectGroups()), places[2]);
    EXPECT_EQ(static_cast<void*>(GetSoundManager()), places[3]);
    EXPECT_EQ(static_cast<void*>(GetFontManager()), places[4]);
    context.commands = nullptr;
    context.physicWorld = nullptr;
    context.objectGroups = nullptr;
    context.sounds = nullptr;
    context.fonts = nullptr;
    // Cleared fields read back as null, so the accessors read the field each time instead of
    // keeping the first value they saw.
    EXPECT_EQ(GetCommandManager(), nullptr);
    EXPECT_EQ(GetSoundManager(), nullptr);
}
