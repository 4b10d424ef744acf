#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXQUATERNION AboutZ(float angle)
{
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}
D3DXQUATERNION AboutX(float angle)
{
    return {std::sin(angle / 2), 0, 0, std::cos(angle / 2)};
}

void ExpectNear(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// A level following a car without a car simulation (speed 0), with its own
// chase camera; the level goes first, then the camera and the car.
class ChaseFeedTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ProcessContext().settings = EngineSettings{};
        ProcessContext().clocks.frameTime = 0.05f;
        level_.MakeCurrent();
        level_.SetFollowedCar(&car_);
        level_.SetPlayerCar(&car_);
        level_.SetCamera(&camera_);
        level_.SetActiveAngle(0.3f);
        level_.SetActiveDistance(9.0f);
        level_.SetActiveHeight(2.5f);
        level_.SetActiveDistanceDivisor(4.0f);
        level_.SetPreset2Forward(0.5f);
        level_.SetPreset2Upward(1.25f);
        car_.SetPosition({10, 20, 1});
    }
    void TearDown() override
    {
        ProcessContext().clocks.frameTime = 0.0f;
        ProcessContext().settings = EngineSettings{};
    }

    ProcessState state_;
    CPPlayer car_{state_.Context()};
    CPCamera camera_{state_.Context(), ProcessContext().viewCamera};
    CPLevel level_{state_.Context()};
};

TEST_F(ChaseFeedTest, ChasePresetsAimAboveTheCarAtTheActiveDistance)
{
    car_.SetRotation(AboutX(0.2f)); // nose down by 0.2
    camera_.changed = 0;
    const float yaw = level_.FeedChaseCamera();
    EXPECT_NEAR(camera_.targetPitch, 0.2f, 1e-5f);
    EXPECT_EQ(camera_.pitch, 0.3f) << "the stored angle, taken as radians";
    EXPECT_EQ(camera_.distanceDivisor, 4.0f);
    EXPECT_EQ(camera_.targetDistance, 9.0f);
    EXPECT_EQ(camera_.currentDistance, 9.0f);
    EXPECT_EQ(camera_.targetPoint, D3DXVECTOR3(10, 20, 3.5f));
    EXPECT_EQ(camera_.speed, 0.0f);
    EXPECT_EQ(level_.GetFollowedCarSpeed(), 0.0f);
    EXPECT_EQ(camera_.changed, 1);
    EXPECT_NEAR(yaw, -kPi / 2, 1e-5f); // facing -y

    // A later feed keeps the eased current distance.
    camera_.currentDistance = 5.0f;
    level_.SetActiveDistance(12.0f);
    level_.FeedChaseCamera();
    EXPECT_EQ(camera_.currentDistance, 5.0f);
    EXPECT_EQ(camera_.targetDistance, 12.0f);
}

// View mode 1 lowers the target point to two thirds of the height and leaves
// the camera's divisor; a divisor of 0 adds no speed term.
TEST_F(ChaseFeedTest, ViewModeOneAddsTheSpeedTermAndLowersTheTarget)
{
    level_.SetViewMode(1);
    level_.SetActiveDistanceDivisor(0.0f);
    camera_.distanceDivisor = 7.0f;
    level_.FeedChaseCamera();
    EXPECT_EQ(camera_.targetDistance, 9.0f);
    EXPECT_EQ(camera_.distanceDivisor, 7.0f);
    EXPECT_NEAR(camera_.targetPoint.z, 1.0f + 2.5f * 0.6666667f, 1e-5f);
}

TEST_F(ChaseFeedTest, FinishSetsTheLevelsForwardAndYawThenUpdates)
{
    car_.SetRotation(AboutZ(kPi)); // facing +y
    const float yaw = level_.FeedChaseCamera();
    EXPECT_NEAR(yaw, kPi / 2, 1e-5f);
    level_.FinishChaseCamera(yaw);
    ExpectNear(level_.GetFollowedForward(), {0, 1, 0}, "forward");
    EXPECT_EQ(level_.GetFollowedYaw(), yaw);
    // The camera was updated: the eye behind the car, looking along +y.
    const CPPerspectiveCamera& view = *camera_.GetFirstView();
    EXPECT_LT(view.eye.y, 20.0f);
    EXPECT_GT(view.target.y, view.eye.y);
}

// Preset 2 sits in the car: no distance or target point, the in-car points
// from the car's axes, the heading the car's yaw.
// The camera's own update reads the level: once the game is over it turns to
// the track's heading at the car.
TEST_F(ChaseFeedTest, TheCameraTurnsToTheTrackWhenTheLevelsGameIsOver)
{
    level_.Race().SetPathAngle(0.5f);
    for (bool over : {false, true}) {
        SCOPED_TRACE(over);
        level_.Race().SetGameOver(over);
        camera_.Update();
        EXPECT_EQ(camera_.heading == 0.5f + 1.5707964f, over) << camera_.heading;
    }
}

TEST_F(ChaseFeedTest, InCarPresetPlacesTheEyeOnTheCar)
{
    level_.SetCameraPreset(2);
    camera_.inCarView = 1;
    car_.SetRotation(AboutZ(kPi));
    const float yaw = level_.FeedChaseCamera();
    EXPECT_EQ(camera_.targetDistance, 0.0f);
    EXPECT_EQ(camera_.targetPoint, D3DXVECTOR3(0, 0, 0));
    level_.FinishChaseCamera(yaw);
    ExpectNear(camera_.inCarEye, {10, 20.5f, 2.25f}, "eye");
    ExpectNear(camera_.inCarLookAt, {10, 21.5f, 2.25f}, "look-at");
    ExpectNear(camera_.inCarUp, {0, 0, 1}, "up");
    EXPECT_EQ(camera_.heading, yaw);
    ExpectNear(camera_.GetSecondView()->eye, {10, 20.5f, 2.25f}, "second view");
}

// Every 1.5 s of frame time one draw picks a view-mode change (odd) or a
// preset (even); a mode change draws the new mode and, when it differs, the
// orbit direction.
TEST_F(ChaseFeedTest, DemoSwitchingDrawsInOrder)
{
    level_.SetPreset0Distance(6.0f);
    level_.SetPreset1Distance(11.0f);
    level_.SetViewTimer(1.0f);
    LauncherSrand(ProcessContext().random, 5);
    level_.SwitchDemoView();
    EXPECT_EQ(level_.GetViewTimer(), 1.05f);
    EXPECT_EQ(ProcessContext().random.State(), 5u) << "no draw before 1.5 s";

    int modeChanges = 0, sameModes = 0, presets = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        LauncherSrand(ProcessContext().random, seed);
        CrtRandom replay(seed);
        level_.SetViewTimer(1.5f);
        level_.SetViewSwitchTime(3.0f);
        level_.SetOrbitDirection(0.0f);
        camera_.inCarView = 1;
        const int32_t mode = level_.GetViewMode();
        level_.SwitchDemoView();
        EXPECT_EQ(level_.GetViewTimer(), 0.0f);
        if (replay.Next() % 2 == 1) {
            const int32_t k = replay.Next() % 3;
            if (k != mode) {
                ++modeChanges;
                EXPECT_EQ(level_.GetViewMode(), k);
                EXPECT_EQ(level_.GetViewSwitchTime(), 0.0f);
                EXPECT_EQ(level_.GetOrbitDirection(), replay.Next() % 2 == 1 ? 1.0f : -1.0f);
            } else {
                ++sameModes;
                EXPECT_EQ(level_.GetViewSwitchTime(), 3.0f);
                EXPECT_EQ(level_.GetOrbitDirection(), 0.0f);
            }
        } else {
            ++presets;
            const int32_t p = replay.Next() % 2;
            EXPECT_EQ(level_.GetCameraPreset(), p);
            EXPECT_EQ(level_.GetActiveDistance(), p == 0 ? 6.0f : 11.0f);
            EXPECT_EQ(camera_.inCarView, 0);
        }
        EXPECT_EQ(ProcessContext().random.State(), replay.State()) << "seed " << seed;
    }
    EXPECT_GT(modeChanges, 0);
    EXPECT_GT(sameModes, 0);
    EXPECT_GT(presets, 0);
}

} // namespace
