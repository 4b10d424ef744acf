// Shots and the lightning bolt: the sound parameter, the launch and the
// orientation of the model, the bolt's parameters, flight, range and strip.
#include "PChaseCamera.h"
#include "PLauncherContext.h"
#include "PRenderObject.h"
#include "PShot.h"
#include "PlayerScene.h"

#include <cmath>

using namespace player_test;

namespace {

// Builds the nine parameters in the order SetParameters reads them: target, speed, strength, half
// width, texture, effect, material kind, hit group and sound. The tests vary only the sound and
// the target.
std::vector<std::string> Bolt(const std::string& sound, const std::string& target = "enemy")
{
    return {target, "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", sound};
}

// The tests use the scene's Context(), Car(), level and the recorded hit-group launches.
class ShotTest : public PlayerScene {};

} // namespace

TEST_F(ShotTest, TheSoundParameterChoosesPlainOr3DSound)
{
    // Only this name has a WAVE resource, so "missing.wav" loads nothing.
    dsound_standin::AddResource("Data\\Sounds\\zap.wav", "WAVE", Wave());
    // A sound parameter is a file name with an optional ",2d" or ",3d". A missing suffix means 3D.
    // "none" gives no sound and no 2D flag even with ",2d", while a missing file still takes the
    // flag. SetParameters succeeds in every case.
    struct Case {
        std::string parameter;
        bool loaded;
        bool flat;
        int mode;
    } cases[] = {
        {"zap.wav,2d", true, true, CNSound::kPlain}, {"zap.wav,3d", true, false, CNSound::k3D},
        {"zap.wav", true, false, CNSound::k3D},      {"none,2d", false, false, 0},
        {"missing.wav,2d", false, true, 0},          {"..\\zap.wav", false, false, 0},
    };
    for (const Case& c : cases) {
        CPLightning bolt{Context()};
        EXPECT_TRUE(bolt.SetParameters(Bolt(c.parameter)));
        // A null sound or one of another type both count as not loaded.
        auto* sound = dynamic_cast<CNSound*>(bolt.GetSound());
        EXPECT_EQ(sound != nullptr, c.loaded) << c.parameter;
        EXPECT_EQ(bolt.Is2D(), c.flat) << c.parameter;
        if (!sound)
            continue;
        EXPECT_EQ(sound->GetMode(), c.mode) << c.parameter;
        // Launching starts the sound. The value -1 leaves the strength as read.
        bolt.Launch({5, 6, 7}, {1, 0, 0}, -1.0f, {}, 0);
        EXPECT_TRUE(sound->IsPlaying()) << c.parameter;
        if (c.mode == CNSound::k3D) {
            // A 3D sound is placed at the launch start.
            EXPECT_EQ(Vector3(dsound_standin::Buffer(sound->GetBuffer())->params.vPosition),
                      Vector3(5, 6, 7));
        }
    }
}

TEST_F(ShotTest, TheBoltTakesItsNineParameters)
{
    CPLightning bolt{Context()};
    bolt.SetParameters(Bolt("none", "player"));
    EXPECT_TRUE(bolt.playerTarget);
    EXPECT_FLOAT_EQ(bolt.speed, 10.0f);
    EXPECT_FLOAT_EQ(bolt.strength, 1.5f);
    EXPECT_FLOAT_EQ(bolt.halfWidth, 1.5f);
    EXPECT_EQ(bolt.texture, "razlom.dds");
    EXPECT_EQ(bolt.effect, "light_nofog.fx");
    EXPECT_EQ(bolt.materialKind, 103);
    EXPECT_EQ(bolt.hitGroup, "sparks");
    EXPECT_EQ(bolt.GetKind(), "lightning");
    EXPECT_EQ(bolt.GetName(), "CPShot");
    // Clone yields no copy for the bolt.
    EXPECT_EQ(bolt.Clone(), nullptr);
    // The strip is the bolt's render object: a quad of two triangles sharing the 0-2 diagonal,
    // with u = 1 at vertex 1 and v = 1 at vertex 3.
    CPRenderObject* strip = bolt.GetBolt();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(bolt.GetRenderObject(), strip);
    EXPECT_EQ(strip->GetIndexList(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(strip->GetVertexList().size(), 4u);
    EXPECT_FLOAT_EQ(strip->GetVertexList()[1].u0, 1.0f);
    EXPECT_FLOAT_EQ(strip->GetVertexList()[3].v0, 1.0f);

    // Short lists read as empty parameters; text without a number reads 0.
    CPLightning shortList{Context()};
    // "fast" reads as speed 0, and the missing entries leave the hit group empty. "enemy" does not
    // set playerTarget.
    shortList.SetParameters({"enemy", "fast"});
    EXPECT_FALSE(shortList.playerTarget);
    EXPECT_FLOAT_EQ(shortList.speed, 0.0f);
    EXPECT_TRUE(shortList.hitGroup.empty());
}

TEST_F(ShotTest, ALaunchValueOfZeroOrMoreReplacesTheStrength)
{
    // -1 keeps the strength of 1.5 from the parameters, while 10 and 0 both replace it. GetValue
    // reports the launch value either way.
    const std::pair<float, float> cases[] = {{-1.0f, 1.5f}, {10.0f, 10.0f}, {0.0f, 0.0f}};
    for (const auto& [value, strength] : cases) {
        CPLightning bolt{Context()};
        bolt.SetParameters(Bolt("none"));
        bolt.Launch({1, 2, 3}, {0, 10, 0}, value, {}, 0);
        EXPECT_FLOAT_EQ(bolt.strength, strength) << value;
        EXPECT_FLOAT_EQ(bolt.GetValue(), value);
        EXPECT_EQ(bolt.start, Vector3(1, 2, 3));
        EXPECT_EQ(bolt.GetHead(), Vector3(1, 2, 3));
    }
}

// The model's -y axis turns onto the flight direction, whatever it is.
TEST_F(ShotTest, LaunchTurnsTheModelOntoTheDirection)
{
    // The list includes -y itself, its opposite +y, the axes, the non-unit (3, -4, 12) of length
    // 13 and a diagonal.
    const Vector3 directions[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {3, -4, 12}, {-1, 1, -1}};
    for (const Vector3& d : directions) {
        CPLightning bolt{Context()};
        bolt.Launch({}, d, -1.0f, {}, 0);
        bolt.UpdateTransform();
        const D3DXVECTOR3 back(0, -1, 0);
        D3DXVECTOR3 along;
        // Transforming as a normal ignores the translation, leaving only the turn of the -y axis.
        D3DXVec3TransformNormal(&along, &back, &bolt.GetWorldMatrix());
        Vector3 n;
        D3DXVec3Normalize(&n, &d);
        EXPECT_NEAR(along.x, n.x, 1e-5f) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(along.y, n.y, 1e-5f) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(along.z, n.z, 1e-5f) << d.x << "," << d.y << "," << d.z;
    }
}

TEST_F(ShotTest, AtSpeed10TheBoltIsSpentAfterTwoSeconds)
{
    CPLightning bolt{Context()};
    bolt.SetParameters(Bolt("none"));
    bolt.Launch({0, 0, 1}, {1, 0, 0}, 10.0f, {}, 0);
    // A speed of 10 over 0.125 s frames is 1.25 per frame, so 16 frames reach x = 20.
    ProcessContext().clocks.frameTime = 0.125f;
    int frames = 0;
    while (bolt.Update())
        ++frames;
    EXPECT_EQ(frames, 16);
    EXPECT_NEAR(bolt.GetHead().x, 20.0f, 1e-4f);
    CPObjectRef hit;
    // Once spent, Step returns -1 and the head does not move.
    EXPECT_EQ(bolt.Step(hit), -1);
    EXPECT_NEAR(bolt.GetHead().x, 20.0f, 1e-4f);

    // A zero direction never advances but still runs out.
    CPLightning still{Context()};
    still.SetParameters(Bolt("none"));
    still.Launch({0, 0, 1}, {0, 0, 0}, 10.0f, {}, 0);
    frames = 0;
    // The still bolt also stops after 16 frames, so its end is counted by time rather than
    // distance.
    while (still.Update())
        ++frames;
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(still.GetHead(), Vector3(0, 0, 1));
}

// A car right at the head stops the bolt: the hit group bursts there, the car
// is handed back and the head stays.
TEST_F(ShotTest, ACarAtTheHeadStopsTheBolt)
{
    CPPlayer* car = Car({3, 0, 1});
    car->GetPartBoxes().push_back(CPBoundingBox({}, {1, 2, 0.5f}));
    car->SetPosition({3, 0, 1});
    car->UpdateTransform();
    level->AddOpponent(car);
    CPLightning bolt{Context()};
    bolt.SetParameters(Bolt("none"));
    // The step of 10 x 0.1 = 1 would take the head from 1.5 to 2.5, into the box set about the car
    // at x = 3.
    bolt.Launch({1.5f, 0, 1}, {1, 0, 0}, 10.0f, {}, 0);
    ProcessContext().clocks.frameTime = 0.1f;
    CPObjectRef hit;
    // Step returns 1 while flying, 0 on a hit and -1 when spent. On a hit the head stays at the
    // start of the step.
    EXPECT_EQ(bolt.Step(hit), 0);
    EXPECT_EQ(hit.Get(), car);
    EXPECT_EQ(bolt.GetHead(), Vector3(1.5f, 0, 1));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].group, "sparks");
    EXPECT_EQ(launches[0].position, Vector3(1.5f, 0, 1));
    // Along the normal of the face struck, as the ray test reports its plane.
    EXPECT_LT(launches[0].direction.x, 0.0f);
    EXPECT_EQ(launches[0].direction.y, 0.0f);
    EXPECT_EQ(launches[0].direction.z, 0.0f);
    EXPECT_FLOAT_EQ(launches[0].value, -1.0f);
    EXPECT_FALSE(bolt.Update()); // Update drops the car and says the bolt is done
}

TEST_F(ShotTest, TheStripFacesTheChaseCamera)
{
    // The bolt reads the chase camera's main view eye to decide which way the strip widens.
    auto camera = std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera);
    level->SetCamera(camera.get());
    CPPerspectiveCamera* view = camera->GetMainView().GetAs<CPPerspectiveCamera>();
    ASSERT_NE(view, nullptr);
    CPLightning bolt{Context()};
    bolt.SetParameters(Bolt("none"));
    bolt.Launch({0, 0, 0}, {1, 0, 0}, 10.0f, {}, 0);
    ProcessContext().clocks.frameTime = 0.1f;

    view->eye = {0, 0, 10}; // above: the strip lies across y
    CPObjectRef hit;
    // One step of 1 takes the head to x = 1. With the eye above, vertices 0 and 3 stay at the
    // start and the width of 1.5 each side goes along y.
    EXPECT_EQ(bolt.Step(hit), 1);
    std::vector<MeshVertex> v = bolt.GetBolt()->GetVertexList();
    EXPECT_NEAR(v[0].y, -1.5f, 1e-5f);
    EXPECT_NEAR(v[1].x, 1.0f, 1e-5f);
    EXPECT_NEAR(v[1].y, -1.5f, 1e-5f);
    EXPECT_NEAR(v[2].y, 1.5f, 1e-5f);
    EXPECT_NEAR(v[3].x, 0.0f, 1e-5f);
    EXPECT_NEAR(v[3].z, 0.0f, 1e-5f);

    view->eye = {0, -10, 0}; // beside it: the strip stands up along z
    // The second step takes the head to x = 2. Seen from -y, the strip widens 1.5 each way along z
    // instead.
    EXPECT_EQ(bolt.Step(hit), 1);
    v = bolt.GetBolt()->GetVertexList();
    EXPECT_NEAR(v[1].x, 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v[1].z), 1.5f, 1e-5f);
    EXPECT_NEAR(v[1].y, 0.0f, 1e-5f);
    EXPECT_NEAR(v[2].z, -v[1].z, 1e-5f);
    // The level is reset while the camera it was given still exists. The camera is destroyed at
    // the end of this body, before the fixture's teardown.
    level.reset();
}
