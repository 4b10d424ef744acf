/*
 * Checks CPLevel against a fresh ProcessState per test: the values a level starts with, how camera
 * presets refill the active camera values, and how a level files itself as its context's current
 * level and is unfiled by ClearCurrent or its destructor. It also checks that world objects
 * register in the object records of the context they are built with, and that deleting a level
 * ends its race updater task. The static helpers for level numbers, car heading and driving
 * backwards are checked last.
 */
#include "PAITask.h"
#include "PAccessors.h"
#include "PChaseCamera.h"
#include "PCheckpointPointer.h"
#include "PClock.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PShot.h"
#include "PSpline.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A do-nothing task whose only use is as a race updater, so the deletion test can read its running
// and dead states.
class RecordingTask : public CPTask {
  public:
    RecordingTask() : CPTask(ProcessContext().objects) {}
    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "RecordingTask"; }
};

// A fresh process state: the levels are made in its context.
class Level : public ::testing::Test {
  protected:
    LauncherContext& Context() { return state_.Context(); }

  private:
    // gtest builds the fixture anew for each test, so each test gets its own state and context.
    ProcessState state_;
};
} // namespace

TEST_F(Level, StartsWithItsInitialValues)
{
    // The clock is replaced only around the constructor, so the stamp the level takes there is
    // 123456; it is cleared right after so nothing later reads the fixed value.
    SetLauncherClock(ProcessContext(), [] { return 123456u; });
    CPLevel level(Context());
    SetLauncherClock(ProcessContext(), {});
    EXPECT_EQ(CurrentLevel(Context()), nullptr) << "made, not filed";
    EXPECT_EQ(level.GetTypeName(), "CPLevel");
    EXPECT_EQ(level.GetClockStamp(), 123456u);
    EXPECT_EQ(level.GetLevelNumber(), 0);
    EXPECT_EQ(level.GetCarModel(), "zil_130_");
    EXPECT_TRUE(level.IsDemo());
    EXPECT_TRUE(level.IsTrafficActive());
    EXPECT_EQ(level.GetOrbitDirection(), 1.0f);
    EXPECT_EQ(level.GetWidth(), 10.0f);
    EXPECT_EQ(level.GetDepth(), 10.0f);
    EXPECT_EQ(level.GetActiveDistance(), 7.0f);
    EXPECT_EQ(level.GetActiveHeight(), 2.0f);
    EXPECT_EQ(level.GetFieldOfView1(), 50.0f);
    EXPECT_EQ(level.GetFieldOfView2(), 50.0f);
    EXPECT_EQ(level.Race().GetLastCheckpointIndex(), -1);
    // Twenty per-opponent slots, all zero.
    EXPECT_EQ(level.Race().GetOpponentNearestNodes(), std::vector<int32_t>(20, 0));
    EXPECT_EQ(level.Race().GetOpponentLapProgress(), std::vector<int32_t>(20, 0));
    EXPECT_EQ(level.GetSources().bucket_count() >= 100, true);
    EXPECT_TRUE(level.AreMarkersPassed());
    // Left unset by the record: divisors must never be 0.
    EXPECT_EQ(level.GetPreset0DistanceDivisor(), 1.0f);
    EXPECT_EQ(level.GetActiveDistanceDivisor(), 1.0f);
    EXPECT_FALSE(level.GetPlayerCar().IsValid());
    EXPECT_EQ(level.GetFollowedCar(), nullptr);
    EXPECT_EQ(level.GetCameraPreset(), 0);
}

// What a car's description leaves out of its three cameras stays as the
// level starts it, and each preset hands those values to the chase camera.
TEST_F(Level, CameraPresetsAVehicleLeavesOutKeepTheirStartingValues)
{
    // f is only a second name for level.
    CPLevel level(Context());
    CPLevel& f = level;
    const struct {
        const char* name;
        float value, expected;
    } kStart[] = {
        {"preset0Distance", f.GetPreset0Distance(), 7.0f},
        {"preset0Height", f.GetPreset0Height(), 2.0f},
        {"preset0Angle", f.GetPreset0Angle(), 0.0f},
        {"preset0AngleDivisor", f.GetPreset0AngleDivisor(), 1.0f},
        {"preset0Blur", f.GetPreset0Blur(), 0.0f},
        {"preset1Distance", f.GetPreset1Distance(), 7.0f},
        {"preset1Height", f.GetPreset1Height(), 2.0f},
        {"preset1Angle", f.GetPreset1Angle(), 0.0f},
        {"preset1AngleDivisor", f.GetPreset1AngleDivisor(), 1.0f},
        {"preset1DistanceDivisor", f.GetPreset1DistanceDivisor(), 1.0f},
        {"preset1Blur", f.GetPreset1Blur(), 0.0f},
        {"preset2Forward", f.GetPreset2Forward(), 0.0f},
        {"preset2Upward", f.GetPreset2Upward(), 0.0f},
        {"preset2Blur", f.GetPreset2Blur(), 0.0f},
        {"activeAngle", f.GetActiveAngle(), 0.0f},
        {"activeAngleDivisor", f.GetActiveAngleDivisor(), 1.0f},
    };
    for (const auto& c : kStart)
        EXPECT_EQ(c.value, c.expected) << c.name;

    // For modes 0 and 1 the active values are first spoiled with -1, so SetCameraMode must copy
    // the preset's values back; both presets start at distance 7, height 2, angle 0 and divisors
    // 1, so each mode expects the same values.
    for (const int32_t mode : {0, 1}) {
        level.SetActiveHeight(-1.0f);
        level.SetActiveDistance(-1.0f);
        level.SetActiveAngle(-1.0f);
        level.SetActiveAngleDivisor(-1.0f);
        level.SetActiveDistanceDivisor(-1.0f);
        level.SetCameraMode(mode);
        EXPECT_EQ(level.GetCameraPreset(), mode);
        EXPECT_EQ(f.GetActiveHeight(), 2.0f) << "mode " << mode;
        EXPECT_EQ(f.GetActiveDistance(), 7.0f) << "mode " << mode;
        EXPECT_EQ(f.GetActiveAngle(), 0.0f) << "mode " << mode;
        EXPECT_EQ(f.GetActiveAngleDivisor(), 1.0f) << "mode " << mode;
        EXPECT_EQ(f.GetActiveDistanceDivisor(), 1.0f) << "mode " << mode;
    }
}

// Filing rules traced here: making a level never files it, MakeCurrent replaces whatever is filed,
// destroying an unfiled level leaves the filed one, and destroying the filed one leaves the
// context with none.
TEST_F(Level, IsTheRunningLevelWhileItsMakerHasItFiled)
{
    auto older = std::make_unique<CPLevel>(Context());
    EXPECT_EQ(CurrentLevel(Context()), nullptr) << "made, not filed";
    older->MakeCurrent();
    EXPECT_EQ(CurrentLevel(Context()), older.get());
    auto newer = std::make_unique<CPLevel>(Context());
    EXPECT_EQ(CurrentLevel(Context()), older.get()) << "a level made later is not filed by being made";
    newer->MakeCurrent();
    EXPECT_EQ(CurrentLevel(Context()), newer.get());
    older.reset();
    EXPECT_EQ(CurrentLevel(Context()), newer.get())
        << "a level not filed goes without touching the filed one";
    newer.reset();
    EXPECT_EQ(CurrentLevel(Context()), nullptr) << "the filed level takes itself out as it goes";

    CPLevel level(Context());
    level.MakeCurrent();
    level.ClearCurrent();
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
    level.MakeCurrent();
    EXPECT_EQ(CurrentLevel(Context()), &level) << "filed again";
    // The design's accessor reads the process's context; a core level that is
    // no game world's level is none.
    EXPECT_EQ(GetCurrentLevel(), &level);
    LevelBase base(Context());
    base.MakeCurrent();
    EXPECT_EQ(GetCurrentLevel(), nullptr);
    base.ClearCurrent();
}

TEST_F(Level, IsFiledInTheContextItIsMadeInAndNoOther)
{
    // A context apart from the fixture's: a level files itself in the context it was built with,
    // and two contexts can each hold a current level at once.
    LauncherContext own;
    {
        CPLevel level(own);
        level.MakeCurrent();
        EXPECT_EQ(own.level, &level);
        EXPECT_EQ(CurrentLevel(own), &level);
        EXPECT_EQ(CurrentLevel(Context()), nullptr);
        EXPECT_EQ(&level.Core(), static_cast<CoreParts*>(&own));
        // A level filed later in the process state's context leaves this one filed.
        CPLevel other(Context());
        other.MakeCurrent();
        EXPECT_EQ(CurrentLevel(own), &level);
        EXPECT_EQ(CurrentLevel(Context()), &other);
    }
    // Leaving the inner scope, the level's destructor cleared own.level, and other cleared the
    // fixture's context the same way.
    EXPECT_EQ(own.level, nullptr);
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
}

// What the world makes lives in the state of the parts it is made with,
// whichever state is current.
TEST_F(Level, WorldObjectsLiveInTheStateTheyAreMadeIn)
{
    LauncherContext own;
    // services is built from own, so each object below gets own's parts; the fixture context's
    // live count is taken first to show nothing lands there.
    const WorldServices services = own;
    CPPerspectiveCamera* view = nullptr;
    const size_t current = ObjectRegistry::LiveCount(Context().objects);
    std::unique_ptr<CPObject> made[] = {std::make_unique<CPCamera>(services, view),
                                        std::make_unique<AI_Vehicle>(services),
                                        std::make_unique<CPLevelBranch>(services),
                                        std::make_unique<CheckpointPointer>(own.objects, nullptr, nullptr),
                                        std::make_unique<CPAITask>(services),
                                        std::make_unique<CPPlayer>(services),
                                        std::make_unique<CPLightning>(services),
                                        std::make_unique<CPSpline>(own.objects)};
    for (const auto& object : made) {
        SCOPED_TRACE(object->GetTypeName());
        EXPECT_EQ(&object->Records(), &own.objects);
        EXPECT_EQ(ObjectRegistry::Find(own.objects, object->GetHandle()), object.get());
    }
    // What they make of their own (a camera's views ...) lives there too.
    EXPECT_GE(ObjectRegistry::LiveCount(own.objects), std::size(made));
    EXPECT_EQ(ObjectRegistry::LiveCount(Context().objects), current);
}

TEST_F(Level, DeletingARunningLevelEndsItsRace)
{
    RecordingTask updater;
    // The task is running before the level gets it, so the checks after the scope show that the
    // level's destructor ended it.
    ASSERT_TRUE(updater.Begin());
    {
        CPLevel level(Context());
        level.Race().SetRaceUpdater(&updater);
    }
    EXPECT_FALSE(updater.IsRunning());
    EXPECT_TRUE(updater.IsDead()) << "the kernel drops it before the next frame";
}

// Numbers 1 to 10 after a lowercase "level" are read; a number past 10, zero, a leading zero, a
// capital letter, another name or the empty name gives 0.
TEST_F(Level, NumbersOfLevelNames)
{
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {{"level1", 1}, {"level2", 2}, {"level10", 10}, {"level11", 0}, {"level0", 0},
                 {"arena", 0},  {"Level1", 0}, {"level01", 0},  {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CPLevel::LevelNumberOf(c.name), c.number) << c.name;
}

TEST_F(Level, HeadingOfACar)
{
    // A car turned by a about Z faces (sin a, -cos a); its heading is the
    // angle of that direction, negative when it points to -y.
    const struct {
        float angle;
        float heading;
    } cases[] = {{0.0f, -kPi / 2}, {kPi / 2, 0.0f}, {kPi, kPi / 2}, {-kPi / 2, kPi}};
    for (const auto& c : cases) {
        // (0, 0, sin(a/2), cos(a/2)) turns by a about Z; for example a = π/2 faces (1, 0), heading
        // 0, and a = 0 faces (0, −1), heading −π/2.
        const D3DXQUATERNION q(0.0f, 0.0f, std::sin(c.angle / 2), std::cos(c.angle / 2));
        EXPECT_NEAR(std::fabs(CPLevel::CarHeading(q)), std::fabs(c.heading), 1e-3f) << c.angle;
        // Magnitudes are compared first because at ±π the sign of the heading rests on rounding;
        // the sign itself is checked only away from 0 and π.
        if (std::fabs(c.heading) > 1e-3f && std::fabs(c.heading) < kPi - 1e-3f) {
            EXPECT_NEAR(CPLevel::CarHeading(q), c.heading, 1e-3f) << c.angle;
        }
    }
}

TEST_F(Level, MovingBackwards)
{
    CPLevel level(Context());
    // Traced: a yaw equal to the path angle is forward and one π off is backwards, and reversed
    // swaps the two; with path 0 the switch lies between yaw 1.57 and 1.58, just past π/2, while
    // 4.713, just past 3π/2, is forward again, so yaw and path are compared modulo 2π, as the path
    // −7 case also shows; NaN, infinite and 1e30 inputs give false.
    const struct {
        float pathAngle;
        float yaw;
        bool reversed;
        bool backwards;
    } cases[] = {
        {1.0f, 1.0f, false, false},      {1.0f, 1.0f + kPi, false, true}, {1.0f, 1.0f, true, true},
        {1.0f, 1.0f + kPi, true, false}, {0.0f, 1.57f, false, false},     {0.0f, 1.58f, false, true},
        {0.0f, 4.713f, false, false},    {0.0f, -kPi, false, true},       {-7.0f, -7.0f + kPi, false, true},
        {NAN, 1.0f, false, false},       {1.0f, INFINITY, false, false},  {1e30f, 0.0f, false, false},
    };
    for (const auto& c : cases) {
        level.Race().SetPathAngle(c.pathAngle);
        level.SetFollowedYaw(c.yaw);
        level.SetReversed(c.reversed);
        EXPECT_EQ(level.IsPlayerMovingBackwards(), c.backwards)
            << c.pathAngle << " " << c.yaw << " " << c.reversed;
    }
}
