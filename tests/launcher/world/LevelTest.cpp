#include "PClock.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PLevelFields.h"
#include "PProcessState.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class RecordingTask : public CPTask {
  public:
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
    ProcessState state_;
};
} // namespace

TEST_F(Level, StartsWithItsInitialValues)
{
    SetLauncherClock([] { return 123456u; });
    CPLevel level(Context());
    SetLauncherClock({});
    EXPECT_EQ(CurrentLevel(Context()), nullptr) << "made, not filed";
    EXPECT_EQ(level.GetTypeName(), "CPLevel");
    EXPECT_EQ(FieldsOf(level).clockStamp, 123456u);
    EXPECT_EQ(level.GetLevelNumber(), 0);
    EXPECT_EQ(FieldsOf(level).carModel, "zil_130_");
    EXPECT_TRUE(FieldsOf(level).demoFlag);
    EXPECT_TRUE(FieldsOf(level).trafficActive);
    EXPECT_EQ(FieldsOf(level).orbitDirection, 1.0f);
    EXPECT_EQ(FieldsOf(level).width, 10.0f);
    EXPECT_EQ(FieldsOf(level).depth, 10.0f);
    EXPECT_EQ(FieldsOf(level).activeDistance, 7.0f);
    EXPECT_EQ(FieldsOf(level).activeHeight, 2.0f);
    EXPECT_EQ(FieldsOf(level).fieldOfView1, 50.0f);
    EXPECT_EQ(FieldsOf(level).fieldOfView2, 50.0f);
    EXPECT_EQ(FieldsOf(level).lastCheckpointIndex, -1);
    EXPECT_EQ(FieldsOf(level).opponentNearestNodes, std::vector<int32_t>(20, 0));
    EXPECT_EQ(FieldsOf(level).opponentLapProgress, std::vector<int32_t>(20, 0));
    EXPECT_EQ(FieldsOf(level).sources.bucket_count() >= 100, true);
    EXPECT_EQ(FieldsOf(level).nextMarker, FieldsOf(level).markers.end());
    // Left unset by the record: divisors must never be 0.
    EXPECT_EQ(FieldsOf(level).preset0DistanceDivisor, 1.0f);
    EXPECT_EQ(FieldsOf(level).activeDistanceDivisor, 1.0f);
    EXPECT_FALSE(FieldsOf(level).playerCar.IsValid());
    EXPECT_EQ(FieldsOf(level).followedCar, nullptr);
    EXPECT_EQ(level.GetCameraPreset(), 0);
}

// What a car's description leaves out of its three cameras stays as the
// level starts it, and each preset hands those values to the chase camera.
TEST_F(Level, CameraPresetsAVehicleLeavesOutKeepTheirStartingValues)
{
    CPLevel level(Context());
    const LevelFields& f = FieldsOf(level);
    const struct {
        const char* name;
        float value, expected;
    } kStart[] = {
        {"preset0Distance", f.preset0Distance, 7.0f},
        {"preset0Height", f.preset0Height, 2.0f},
        {"preset0Angle", f.preset0Angle, 0.0f},
        {"preset0AngleDivisor", f.preset0AngleDivisor, 1.0f},
        {"preset0Blur", f.preset0Blur, 0.0f},
        {"preset1Distance", f.preset1Distance, 7.0f},
        {"preset1Height", f.preset1Height, 2.0f},
        {"preset1Angle", f.preset1Angle, 0.0f},
        {"preset1AngleDivisor", f.preset1AngleDivisor, 1.0f},
        {"preset1DistanceDivisor", f.preset1DistanceDivisor, 1.0f},
        {"preset1Blur", f.preset1Blur, 0.0f},
        {"preset2Forward", f.preset2Forward, 0.0f},
        {"preset2Upward", f.preset2Upward, 0.0f},
        {"preset2Blur", f.preset2Blur, 0.0f},
        {"activeAngle", f.activeAngle, 0.0f},
        {"activeAngleDivisor", f.activeAngleDivisor, 1.0f},
    };
    for (const auto& c : kStart)
        EXPECT_EQ(c.value, c.expected) << c.name;

    for (const int32_t mode : {0, 1}) {
        FieldsOf(level).activeHeight = FieldsOf(level).activeDistance = -1.0f;
        FieldsOf(level).activeAngle = FieldsOf(level).activeAngleDivisor = -1.0f;
        FieldsOf(level).activeDistanceDivisor = -1.0f;
        level.SetCameraMode(mode);
        EXPECT_EQ(level.GetCameraPreset(), mode);
        EXPECT_EQ(f.activeHeight, 2.0f) << "mode " << mode;
        EXPECT_EQ(f.activeDistance, 7.0f) << "mode " << mode;
        EXPECT_EQ(f.activeAngle, 0.0f) << "mode " << mode;
        EXPECT_EQ(f.activeAngleDivisor, 1.0f) << "mode " << mode;
        EXPECT_EQ(f.activeDistanceDivisor, 1.0f) << "mode " << mode;
    }
}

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
    LauncherContext own;
    {
        CPLevel level(own);
        level.MakeCurrent();
        EXPECT_EQ(own.level, &level);
        EXPECT_EQ(CurrentLevel(own), &level);
        EXPECT_EQ(CurrentLevel(Context()), nullptr);
        EXPECT_EQ(&level.Context(), &own);
        // A level filed later in the process state's context leaves this one filed.
        CPLevel other(Context());
        other.MakeCurrent();
        EXPECT_EQ(CurrentLevel(own), &level);
        EXPECT_EQ(CurrentLevel(Context()), &other);
    }
    EXPECT_EQ(own.level, nullptr);
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
}

TEST_F(Level, DeletingARunningLevelEndsItsRace)
{
    RecordingTask updater;
    ASSERT_TRUE(updater.Begin());
    {
        CPLevel level(Context());
        FieldsOf(level).raceUpdater = &updater;
    }
    EXPECT_FALSE(updater.IsRunning());
    EXPECT_TRUE(updater.IsDead()) << "the kernel drops it before the next frame";
}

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
        const D3DXQUATERNION q(0.0f, 0.0f, std::sin(c.angle / 2), std::cos(c.angle / 2));
        EXPECT_NEAR(std::fabs(CPLevel::CarHeading(q)), std::fabs(c.heading), 1e-3f) << c.angle;
        if (std::fabs(c.heading) > 1e-3f && std::fabs(c.heading) < kPi - 1e-3f) {
            EXPECT_NEAR(CPLevel::CarHeading(q), c.heading, 1e-3f) << c.angle;
        }
    }
}

TEST_F(Level, MovingBackwards)
{
    CPLevel level(Context());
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
        FieldsOf(level).pathAngle = c.pathAngle;
        FieldsOf(level).followedYaw = c.yaw;
        FieldsOf(level).reversed = c.reversed;
        EXPECT_EQ(level.IsPlayerMovingBackwards(), c.backwards)
            << c.pathAngle << " " << c.yaw << " " << c.reversed;
    }
}
