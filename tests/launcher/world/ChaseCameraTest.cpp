/*
 * Tests the chase camera, CPCamera. The checks cover how its two perspective views are set up, how
 * it files its first view in a caller's slot, how it eases distance, field of view, pitch, heading
 * and slide offset each frame, and where it places the eye. Each test builds a camera on the
 * process context, writes its fields directly and calls Update with inputs from FacingInputs. The
 * fixture fixes the frame time at 0.05 s, so each expected easing value is a fixed fraction of the
 * gap. ProcessState puts the settings and clock back after each test.
 */
#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "RenderTestSupport.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Only the followed car's forward is set, as a unit vector in the xy plane at the given angle;
// every other input keeps its default.
ChaseInputs FacingInputs(float angle)
{
    ChaseInputs in;
    in.followedForward = {std::cos(angle), std::sin(angle), 0.0f};
    return in;
}

class ChaseCameraTest : public ::testing::Test {
  protected:
    // At 0.05 s the tests expect distance to close 10 % of its gap per Update and the smoothed
    // heading 20 %.
    void SetUp() override { ProcessContext().clocks.frameTime = 0.05f; }
    LauncherContext& Context() { return state_.Context(); }

    // The settings and the frame clock as a fresh process has them, and
    // again after the test.
    ProcessState state_;
};

TEST_F(ChaseCameraTest, NewCameraSetsUpBothViewsAndIsTheCurrentView)
{
    // The view distance becomes the first view's far plane only; the second view keeps 2000.
    ProcessContext().settings.ViewDistance = 350;
    CPCamera camera{Context(), ProcessContext().viewCamera};
    EXPECT_EQ(camera.GetTypeName(), "CPCamera");
    EXPECT_EQ(ProcessContext().viewCamera, camera.GetFirstView());
    EXPECT_EQ(camera.GetMainView().Get(), camera.GetFirstView());
    // The starting heading is -pi/2 as a float.
    EXPECT_EQ(camera.heading, -1.5707964f);
    EXPECT_EQ(camera.changed, 1);
    const CPPerspectiveCamera& one = *camera.GetFirstView();
    const CPPerspectiveCamera& two = *camera.GetSecondView();
    EXPECT_EQ(one.nearPlane, 1.0f);
    EXPECT_EQ(one.farPlane, 350.0f);
    EXPECT_EQ(two.nearPlane, 1.0f);
    EXPECT_EQ(two.farPlane, 2000.0f);
    for (const CPPerspectiveCamera* view : {&one, &two}) {
        EXPECT_EQ(view->fieldOfView, 0.0f);
        EXPECT_EQ(view->up, D3DXVECTOR3(0, 0, 1));
        EXPECT_EQ(view->projectionDirty, 1);
        EXPECT_EQ(view->viewDirty, 1);
    }
}

// On construction the camera writes its first view into the slot it was handed. On destruction it
// clears that slot only if the slot still holds that view.
TEST_F(ChaseCameraTest, TheCameraFilesItsViewInTheSlotItWasHandedAndTakesItOutAsItGoes)
{
    CPPerspectiveCamera* const before = ProcessContext().viewCamera;
    CPPerspectiveCamera* slot = nullptr;
    {
        CPCamera camera{Context(), slot};
        EXPECT_EQ(slot, camera.GetFirstView());
        EXPECT_EQ(ProcessContext().viewCamera, before) << "another slot is left alone";
    }
    EXPECT_EQ(slot, nullptr);

    CPPerspectiveCamera other{ProcessContext()};
    {
        CPCamera camera{Context(), slot};
        // Overwriting the slot before the camera dies checks that a pointer the camera did not
        // write survives its destructor.
        slot = &other; // something else became the current view
    }
    EXPECT_EQ(slot, &other) << "a view the camera did not file stays";
}

TEST_F(ChaseCameraTest, SetDistanceTakesTheCurrentDistanceOnlyFromZero)
{
    CPCamera camera{Context(), ProcessContext().viewCamera};
    camera.SetDistance(7.0f);
    EXPECT_EQ(camera.currentDistance, 7.0f);
    EXPECT_EQ(camera.targetDistance, 7.0f);
    // A nonzero current distance means only the target moves; current moves there by easing.
    camera.SetDistance(12.0f);
    EXPECT_EQ(camera.currentDistance, 7.0f);
    EXPECT_EQ(camera.targetDistance, 12.0f);
    camera.Update(FacingInputs(0.0f));
    // One 0.05 s step closes 10 % of the 5-unit gap, so 7 becomes 7.5.
    EXPECT_FLOAT_EQ(camera.currentDistance, 7.0f + 2 * 0.05f * 5.0f);
}

// With a frame of 0.5 s the easing takes 0.1 s: distance and field of view
// move 20 % of the way, the smoothed pitch 50 %, the heading 40 %, the slide
// offset 60 %.
TEST_F(ChaseCameraTest, LongFramesEaseAsATenthOfASecond)
{
    // Unlike the other tests, a half-second frame takes the 0.1 s easing path described above.
    ProcessContext().clocks.frameTime = 0.5f;
    CPCamera camera{Context(), ProcessContext().viewCamera};
    camera.SetDistance(10.0f);
    camera.targetDistance = 20.0f;
    camera.currentFov = 50.0f;
    camera.targetFov = 60.0f;
    camera.targetPitch = 0.4f;
    camera.smoothedHeading = 0.0f;
    ChaseInputs in = FacingInputs(1.0f);
    in.carSlide = 1.0f;
    in.carSteering = -0.25f; // slide target +0.5
    camera.Update(in);
    EXPECT_FLOAT_EQ(camera.currentDistance, 12.0f);
    EXPECT_FLOAT_EQ(camera.currentFov, 52.0f);
    EXPECT_FLOAT_EQ(camera.smoothedPitch, 0.2f);
    // The slide offset moves 60 % of the way from 0 to the target 0.5, giving 0.3.
    EXPECT_FLOAT_EQ(camera.slideOffset, 0.3f);
    // The expected heading 1.3 is the facing angle 1.0 plus the eased slide offset 0.3.
    EXPECT_FLOAT_EQ(camera.heading, 1.3f);
    EXPECT_FLOAT_EQ(camera.smoothedHeading, 0.4f * 1.3f);
    // Field of view is kept in degrees and handed to both views in radians (times pi/180).
    EXPECT_NEAR(camera.GetFirstView()->fieldOfView, 52.0f * 0.017453292f, 1e-6f);
    EXPECT_NEAR(camera.GetSecondView()->fieldOfView, 52.0f * 0.017453292f, 1e-6f);
}

TEST_F(ChaseCameraTest, TheSmoothedHeadingTurnsTheShortWay)
{
    CPCamera camera{Context(), ProcessContext().viewCamera};
    camera.smoothedHeading = 0.1f;
    // The angle is about -0.083 and wraps into the range up to 2pi as 6.2. The smoothed value 0.1
    // is then lifted by 2pi, so the 20 % step goes the short way.
    camera.Update(FacingInputs(6.2f - 2 * kPi)); // heading 6.2 after the wrap
    EXPECT_NEAR(camera.heading, 6.2f, 1e-5f);
    const float from = 0.1f + 6.2831855f;
    EXPECT_NEAR(camera.smoothedHeading, from + (6.2f - from) * 0.2f, 1e-5f);

    camera.smoothedHeading = 6.2f;
    camera.Update(FacingInputs(0.1f));
    // In the other direction, the smoothed 6.2 is lowered by 2pi before easing toward 0.1.
    const float back = 6.2f - 6.2831855f;
    EXPECT_NEAR(camera.smoothedHeading, back + (0.1f - back) * 0.2f, 1e-5f);
}

// Pitch 0: the eye sits behind the car at the target's height, looking along
// the car's heading, up along +z.
TEST_F(ChaseCameraTest, ChaseEyeSitsBehindTheCar)
{
    CPCamera camera{Context(), ProcessContext().viewCamera};
    camera.SetDistance(8.0f);
    camera.targetPoint = {10.0f, 20.0f, 3.0f};
    // Presetting the smoothed heading to the facing angle keeps easing from shifting the eye.
    camera.smoothedHeading = kPi / 2;
    camera.Update(FacingInputs(kPi / 2)); // the car faces +y
    const CPPerspectiveCamera& view = *camera.GetFirstView();
    EXPECT_NEAR(view.eye.x, 10.0f, 1e-4f);
    // The eye is 8 behind the target along -y: 20 - 8 = 12.
    EXPECT_NEAR(view.eye.y, 12.0f, 1e-4f);
    EXPECT_NEAR(view.eye.z, 3.0f, 1e-4f);
    EXPECT_NEAR(view.target.x - view.eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(view.target.y - view.eye.y, 1.0f, 1e-4f);
    EXPECT_NEAR(view.target.z - view.eye.z, 0.0f, 1e-4f);
    EXPECT_NEAR(view.up.z, 1.0f, 1e-4f);
    EXPECT_EQ(camera.GetSecondView()->eye, view.eye);

    // A positive pitch raises the eye on a circle; the look stays level.
    camera.pitch = kPi / 6;
    camera.Update(FacingInputs(kPi / 2));
    // The eye rises by 8 sin(pi/6) = 4 and comes in to 8 cos(pi/6) behind.
    EXPECT_NEAR(view.eye.z, 3.0f + 8.0f * 0.5f, 1e-4f);
    EXPECT_NEAR(view.eye.y, 20.0f - 8.0f * std::cos(kPi / 6), 1e-4f);
    EXPECT_NEAR(view.target.z, view.eye.z, 1e-4f);

    // A positive smoothed pitch tilts the look down and the up forward, on
    // both views.
    camera.pitch = 0;
    // Setting target and smoothed pitch equal keeps easing from changing the 0.3 tilt.
    camera.targetPitch = camera.smoothedPitch = 0.3f;
    camera.Update(FacingInputs(kPi / 2));
    for (const CPPerspectiveCamera* v : {camera.GetFirstView(), camera.GetSecondView()}) {
        EXPECT_NEAR(v->target.y - v->eye.y, std::cos(0.3f), 1e-4f);
        EXPECT_NEAR(v->target.z - v->eye.z, -std::sin(0.3f), 1e-4f);
        EXPECT_GT(v->up.y, 0.0f);
    }
}

// Reach K = distance - speed / divisor, never below half the distance: the
// eye stays at half the distance and drops by the difference.
TEST_F(ChaseCameraTest, SpeedShortensTheReachDownToHalfThenLowersTheEye)
{
    struct Case {
        float speed, divisor, wantBack, wantDrop;
    } cases[] = {
        {0.0f, 10.0f, 10.0f, 0.0f},
        {20.0f, 10.0f, 8.0f, 0.0f},
        {80.0f, 10.0f, 5.0f, 3.0f}, // K = 2, J = 5: eye drops by 3
        {80.0f, 0.0f, 10.0f, 0.0f}, // divisor 0: no speed term
    };
    for (const Case& c : cases) {
        CPCamera camera{Context(), ProcessContext().viewCamera};
        camera.SetDistance(10.0f);
        camera.speed = c.speed;
        camera.distanceDivisor = c.divisor;
        camera.Update(FacingInputs(0.0f));
        const CPPerspectiveCamera& view = *camera.GetFirstView();
        // The car faces +x from the origin, so eye.x is minus the distance back.
        EXPECT_NEAR(view.eye.x, -c.wantBack, 1e-4f) << c.speed << " / " << c.divisor;
        EXPECT_NEAR(view.eye.z, -c.wantDrop, 1e-4f) << c.speed << " / " << c.divisor;
        EXPECT_TRUE(std::isfinite(view.eye.x) && std::isfinite(view.eye.z));
    }
}

TEST_F(ChaseCameraTest, GameOverTurnsTheCameraToTheTrack)
{
    CPCamera camera{Context(), ProcessContext().viewCamera};
    ChaseInputs in = FacingInputs(0.0f);
    in.gameOver = true;
    in.pathAngle = 0.5f;
    camera.Update(in);
    // On game over the heading is the path angle plus pi/2, whatever way the car faces.
    EXPECT_FLOAT_EQ(camera.heading, 0.5f + 1.5707964f);
    EXPECT_FLOAT_EQ(camera.smoothedHeading, (0.5f + 1.5707964f) * 0.2f);
}

// Scratch value 0: the orbit adds the seconds since the last view change.
TEST_F(ChaseCameraTest, ScratchValueZeroCirclesTheCar)
{
    // TempValue 1 leaves the eye behind on -x. TempValue 0 adds the pi/2 switch time to the
    // heading, which swings the eye to -y.
    for (float scratch : {1.0f, 0.0f}) {
        ProcessContext().settings.TempValue = scratch;
        CPCamera camera{Context(), ProcessContext().viewCamera};
        camera.SetDistance(10.0f);
        ChaseInputs in = FacingInputs(0.0f);
        in.viewSwitchTime = kPi / 2;
        camera.Update(in);
        const CPPerspectiveCamera& view = *camera.GetFirstView();
        if (scratch != 0.0f) {
            EXPECT_NEAR(view.eye.x, -10.0f, 1e-4f);
            EXPECT_NEAR(view.eye.y, 0.0f, 1e-4f);
        } else {
            EXPECT_NEAR(view.eye.x, 0.0f, 1e-4f);
            EXPECT_NEAR(view.eye.y, -10.0f, 1e-4f);
        }
    }
}

TEST_F(ChaseCameraTest, InCarViewFollowsRigidlyAndFreezesTheChase)
{
    CPCamera camera{Context(), ProcessContext().viewCamera};
    camera.SetDistance(10.0f);
    camera.targetDistance = 20.0f;
    camera.targetFov = 60.0f;
    // The in-car flag is set before the pose. Update then copies eye, target and up to both views
    // and leaves distance, field of view and heading at their earlier values.
    camera.inCarView = 1;
    camera.SetInCarView({1, 2, 3}, {1, 1, 3}, {0, 0, 1});
    camera.Update(FacingInputs(1.0f));
    for (const CPPerspectiveCamera* view : {camera.GetFirstView(), camera.GetSecondView()}) {
        EXPECT_EQ(view->eye, D3DXVECTOR3(1, 2, 3));
        EXPECT_EQ(view->target, D3DXVECTOR3(1, 1, 3));
        EXPECT_EQ(view->up, D3DXVECTOR3(0, 0, 1));
    }
    EXPECT_EQ(camera.currentDistance, 10.0f);
    EXPECT_EQ(camera.currentFov, 0.0f);
    EXPECT_EQ(camera.heading, -1.5707964f);
}

class ChaseCameraRenderTest : public RenderTest {
  protected:
    LauncherContext& Context() { return state_->Context(); }
};

TEST_F(ChaseCameraRenderTest, ViewsGoIntoTheCameraTableAndLeaveItWithTheCamera)
{
    {
        CPCamera camera{Context(), ProcessContext().viewCamera};
        // Slots 16 and 120 of the render's camera table take the two views; attaching sets the
        // slot's change count to 1.
        camera.AttachFirstView(16);
        camera.AttachSecondView(120);
        EXPECT_EQ(render_->cameras[16].camera.Get(), camera.GetFirstView());
        EXPECT_EQ(render_->cameras[120].camera.Get(), camera.GetSecondView());
        EXPECT_EQ(render_->cameras[16].changeCount, 1);
    }
    // Destroying the camera empties both table slots and clears viewCamera, the slot it filed its
    // first view in.
    EXPECT_FALSE(render_->cameras[16].camera.IsValid());
    EXPECT_FALSE(render_->cameras[120].camera.IsValid());
    EXPECT_EQ(ProcessContext().viewCamera, nullptr);
}

} // namespace
