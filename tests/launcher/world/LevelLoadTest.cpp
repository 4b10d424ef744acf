// Loading generated levels in the headless world: what the records build,
// the chase-camera settings of the car descriptions, the failed and broken
// files, and the state Stop leaves.
#include "PAITask.h"
#include "PChaseCamera.h"
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PLevelBranch.h"
#include "PQuadTree.h"
#include "PSpline.h"
#include "test_math.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::WorldHarness;

CPGameObject* FindObject(CPLevel& level, const std::string& name)
{
    for (const CPRef<CPGameObject>& o : level.GetObjects())
        if (o->GetName() == name)
            return o.Get();
    return nullptr;
}

// The radius of a path's first node.
float FirstNodeRadius(const CPSpline& path)
{
    const Vector3& a = path.GetFirstNode()->A;
    return std::sqrt(a.x * a.x + a.y * a.y);
}

} // namespace

TEST(LevelLoad, NameFormsOfTheRecords)
{
    WorldHarness world;
    world.Context().gameData->playerSide = 10;
    CPLevel& level = *world.InitLevel("fx_names");
    ASSERT_TRUE(world.loaded);
    EXPECT_EQ(level.GetLevelNumber(), 0);

    // player1 and player02 are both the player start: the last one wins, the
    // car stands 2 above it with the rotation as stored.
    CPPlayer* player = level.GetPlayerCar().Get();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetPositionRef(), Vector3(10, 20, 2));
    EXPECT_NEAR(player->GetRotationRef().z, std::sin(kPi / 4), 1e-6f);
    EXPECT_EQ(level.GetFollowedCar(), player);
    // stolb_start_left3 is the left post.
    EXPECT_EQ(level.GetStartLineDirection(), Vector3(-10, 0, 0));
    EXPECT_EQ(level.GetStartPoint(), Vector3(0, 0, 0));

    // chest01 is the scenery chest.rdf; scenery rotations are conjugated.
    CPGameObject* chest = FindObject(level, "chest");
    ASSERT_NE(chest, nullptr);
    EXPECT_NEAR(chest->GetRotationRef().z, std::sin(kPi / 4), 1e-6f) << "stored conjugated, used turned";
    EXPECT_TRUE(chest->GetPassMark());
    EXPECT_TRUE(chest->GetCollision());
    EXPECT_TRUE(chest->IsActive());

    // Gates: checkpoint05 gives 9.0, checkpoint06,30 gives 39.0.
    ASSERT_EQ(level.GetGates().size(), 2u);
    EXPECT_EQ(level.GetGates()[0].time, 9.0f);
    EXPECT_EQ(level.GetGates()[1].time, 39.0f);
    EXPECT_EQ(level.GetGates()[1].object->GetName(), "checkpoint");

    // chk12_flag is invisible marker 12 of flag.rdf; chk_flag is marker 0.
    ASSERT_EQ(level.GetMarkers().size(), 2u);
    const CheckpointMarker& first = level.GetMarkers().front();
    EXPECT_EQ(first.numberText, "12");
    EXPECT_EQ(first.number, 12);
    EXPECT_FALSE(first.object->IsVisible());
    EXPECT_EQ(first.object->GetPositionRef(), Vector3(60, 0, 0));
    EXPECT_EQ(level.GetMarkers().back().number, 0);
    EXPECT_EQ(world.GroupsOf("flag.rdf"), (std::vector<int32_t>{20, 20}));

    // src_well twice: the later wins; "src" alone has an empty name.
    EXPECT_EQ(level.GetSources().at("well"), Vector3(71, 0, 0));
    EXPECT_EQ(level.GetSources().at(""), Vector3(72, 0, 0));

    // A level outside level1..level10: number 0, road_phys0.rdf, opponents
    // named 1, 2 whose descriptions 1_enemy.rdf, 2_enemy.rdf do not exist.
    EXPECT_EQ(world.GroupsOf("road_phys0.rdf"), std::vector<int32_t>{19});
    EXPECT_EQ(world.GroupsOf("1_enemy.rdf"), std::vector<int32_t>{20});
    EXPECT_EQ(world.GroupsOf("2_enemy.rdf"), std::vector<int32_t>{20});
    ASSERT_EQ(level.GetOpponents().size(), 2u);
    EXPECT_EQ(level.GetOpponents()[0]->carModelName, "1");
    EXPECT_EQ(level.GetOpponents()[1]->GetPositionRef(), Vector3(80, 10, 2));

    // Group numbers of the rest.
    EXPECT_EQ(world.GroupsOf("fx_names.rdf"), std::vector<int32_t>{0});
    EXPECT_EQ(world.GroupsOf("land.rdf"), std::vector<int32_t>{17});
    EXPECT_EQ(world.GroupsOf("chest.rdf"), std::vector<int32_t>{20});
    EXPECT_EQ(world.GroupsOf("democar.rdf"), std::vector<int32_t>{20});

    // Names that would leave the descriptions' folder load nothing.
    for (const WorldHarness::DescriptionLoad& l : world.loads)
        EXPECT_EQ(l.name.find(".."), std::string::npos) << l.name;
    EXPECT_EQ(FindObject(level, "..\\meshes\\cone"), nullptr);

    // Opponents keep side 0; the player gets the game data's side.
    EXPECT_EQ(level.GetOpponents()[0]->GetSideFlags(), 0);
    EXPECT_EQ(player->GetSideFlags(), 10);
}

TEST(LevelLoad, IdleAnimationDrawsAfterTheReseed)
{
    WorldHarness world;
    world.millis = 4242;
    CPLevel& level = *world.InitLevel("fx_names");
    CPGameObject* windmill = FindObject(level, "windmill");
    ASSERT_NE(windmill, nullptr);
    auto* drawable = dynamic_cast<testsupport::RecordingAnimated*>(windmill->GetRenderObject());
    ASSERT_NE(drawable, nullptr);
    ASSERT_EQ(drawable->requests.size(), 1u);
    const AnimationRequest& idle = drawable->requests[0].first;
    EXPECT_FALSE(drawable->requests[0].second);

    LauncherSrand(ProcessContext().random, 4242); // the loader's second reseed
    const float r0 = static_cast<float>(LauncherRand(ProcessContext().random)) / 32767.0f;
    const float r1 = static_cast<float>(LauncherRand(ProcessContext().random)) / 32767.0f;
    EXPECT_EQ(idle.name, "idle");
    EXPECT_EQ(idle.startOffset, r0);
    EXPECT_EQ(idle.speed, 0.8f + 0.4f * r1);
    EXPECT_EQ(idle.playCount, 0);
    EXPECT_EQ(idle.reportFrame, -1);
}

TEST(LevelLoad, SingleAndTimeModes)
{
    {
        WorldHarness world;
        CPLevel& level = *world.InitLevel("fx_names", true);
        EXPECT_EQ(FindObject(level, "chest"), nullptr) << "che... names are dropped in single mode";
        EXPECT_TRUE(level.GetGates().empty());
        EXPECT_EQ(FindObject(level, "checkpoint"), nullptr);
        // Single mode uses the player's model for the opponents.
        EXPECT_EQ(world.GroupsOf("democar1_enemy.rdf"), std::vector<int32_t>{20});
        ASSERT_EQ(level.GetOpponents().size(), 2u);
        EXPECT_EQ(level.GetOpponents()[1]->carModelName, "democar2");
    }
    {
        WorldHarness world;
        CPLevel& level = *world.InitLevel("level1", false, true);
        EXPECT_TRUE(level.GetOpponents().empty()) << "time mode has no opponents";
        EXPECT_TRUE(level.IsTimeMode());
    }
}

// A time-mode race of a level named level1 to level10 brings that level's
// record's ghost car; a level of another name has no record and loads none.
TEST(LevelLoad, TimeModeGhostOnlyForTheNumberedLevels)
{
    for (const char* name : {"level1", "fx_names"}) {
        SCOPED_TRACE(name);
        WorldHarness world;
        for (LevelTimeRecord& r : world.Context().gameData->levelTimes)
            r.carModel = "democar1";
        CPLevel& level = *world.InitLevel(name, false, true);
        const bool numbered = std::string(name) == "level1";
        EXPECT_EQ(level.GetLevelNumber(), numbered ? 1 : 0);
        EXPECT_EQ(world.GroupsOf("democar1_.rdf").size(), numbered ? 1u : 0u);
    }
}

// The ground is laid only while the brightness setting is not 0.
TEST(LevelLoad, NoGroundAtBrightnessZero)
{
    for (const float brightness : {0.0f, 0.5f}) {
        WorldHarness world;
        world.Context().settings.Brightness = brightness;
        CPLevel& level = *world.InitLevel("level1");
        ASSERT_TRUE(world.loaded);
        EXPECT_EQ(level.GetGroundPlane().IsValid(), brightness != 0.0f) << brightness;
    }
}

TEST(LevelLoad, DemoLevelOne)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    EXPECT_EQ(level.GetLevelNumber(), 1);
    EXPECT_EQ(level.GetWidth(), 3000.0f);
    EXPECT_EQ(level.GetDepth(), 3000.0f);

    // Five tvr opponents, each from its own description, 2 above its start.
    ASSERT_EQ(level.GetOpponents().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const std::string name = "tvr" + std::to_string(i + 1);
        EXPECT_EQ(level.GetOpponents()[static_cast<size_t>(i)]->carModelName, name);
        EXPECT_EQ(world.GroupsOf(name + "_enemy.rdf"), std::vector<int32_t>{20});
    }
    const gamedata::LevelContent content = gamedata::DemoLevel(1);
    EXPECT_EQ(level.GetOpponents()[0]->GetPositionRef().z, content.objects[1].position[2] + 2.0f);
    EXPECT_EQ(level.GetOpponents()[0]->GetRotationRef().z, content.objects[1].rotation[2])
        << "cars keep the stored turn";
    // An opponent's "camera": min and max into the car.
    EXPECT_EQ(level.GetOpponents()[0]->cameraMin, 3);
    EXPECT_EQ(level.GetOpponents()[0]->cameraMax, 9);

    // The player's presets from its description; its "camera2" came after
    // the opponents' "camera".
    EXPECT_EQ(level.GetPreset0Distance(), 11.0f);
    EXPECT_EQ(level.GetPreset0Height(), 1.5f);
    EXPECT_EQ(level.GetPreset0Angle(), 0.1f);
    EXPECT_EQ(level.GetPreset0DistanceDivisor(), 20.0f);
    EXPECT_EQ(level.GetPreset0Blur(), 0.1f);
    EXPECT_EQ(level.GetFieldOfView1(), 55.0f);
    EXPECT_EQ(level.GetPreset1Distance(), 9.0f);
    EXPECT_EQ(level.GetPreset1Height(), 3.0f);
    EXPECT_EQ(level.GetPreset1AngleDivisor(), 2.0f);
    EXPECT_EQ(level.GetFieldOfView2(), 60.0f);
    EXPECT_EQ(level.GetPreset2Forward(), 0.5f);
    EXPECT_EQ(level.GetPreset2Upward(), 1.2f);
    EXPECT_EQ(level.GetPreset2Blur(), 0.3f);
    // Mode 0 after the load.
    EXPECT_EQ(level.GetActiveDistance(), 11.0f);
    EXPECT_EQ(level.GetCamera()->targetDistance, 11.0f);
    EXPECT_EQ(level.GetCamera()->pitch, 0.35f * CPCamera::kDegrees) << "the last angle read sets the pitch";
    EXPECT_EQ(level.GetCamera()->heading, CPLevel::CarHeading(level.GetPlayerCar()->GetRotationRef()));

    // Paths, their first nodes to the AI records (slot 0 c_path, 1 right,
    // 2 left), the start line and the hint.
    ASSERT_TRUE(level.GetPath().IsValid());
    ASSERT_TRUE(level.GetLeftPath().IsValid());
    ASSERT_TRUE(level.GetRightPath().IsValid());
    EXPECT_NEAR(FirstNodeRadius(*level.GetLeftPath().Get()), 192.0f, 0.5f);
    AI_Vehicle* first = world.AI().GetVehicle(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pathNodes[0], level.GetPath()->GetFirstNode());
    EXPECT_EQ(first->pathNodes[1], level.GetRightPath()->GetFirstNode());
    EXPECT_EQ(first->pathNodes[2], level.GetLeftPath()->GetFirstNode());
    EXPECT_EQ(level.Race().GetPathNodeHint(), level.GetPath()->GetFirstNode());
    EXPECT_EQ(level.GetStartLineDirection(), Vector3(-20, 0, 0));
    EXPECT_EQ(level.GetStartPoint(), Vector3(200, 0, 0));
    EXPECT_TRUE(level.GetPlayerCar()->trackGuided);

    // Gates, boost arrows, markers, the source; the level tree holds the
    // placed scenery and the chase camera has it.
    ASSERT_EQ(level.GetGates().size(), 4u);
    EXPECT_EQ(level.GetGates()[0].time, 29.0f);
    EXPECT_EQ(level.GetBoostArrows().size(), 2u);
    EXPECT_EQ(level.GetMarkers().size(), 2u);
    EXPECT_EQ(level.GetSources().count("well"), 1u);
    const size_t scenery = 9u + gamedata::kRoadTiles + gamedata::kRoadsidePosts + gamedata::kRoadsideTrees;
    EXPECT_EQ(level.GetObjects().size(), scenery);
    ASSERT_TRUE(level.GetLevelTree().IsValid());
    EXPECT_EQ(level.GetLevelTree()->GetObjects().size(), scenery);
    EXPECT_EQ(level.GetCamera()->levelTree, level.GetLevelTree());

    // The main light and the shadow matrix: the file's lights have no effect.
    const D3DLIGHT9& light = level.GetMainLight();
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 0.99609375f);
    EXPECT_EQ(light.Specular.b, 0.99609375f);
    EXPECT_EQ(light.Diffuse.a, 0.0f);
    EXPECT_EQ(light.Direction.z, -1.0f);
    EXPECT_EQ(light.Range, 10000.0f);
    D3DXMATRIX shadow;
    const D3DXVECTOR4 towards(0, 0, -1, 0);
    const D3DXPLANE plane(0, 0, -1, 0.5f);
    D3DXMatrixShadow(&shadow, &towards, &plane);
    EXPECT_EQ(ProcessContext().objects.planarShadow, shadow);
    EXPECT_EQ(world.Context().render->ambientColour, 0xFF7F7F7Fu);
    EXPECT_EQ(world.Context().render->ambientValues[1], 0.5f);
    EXPECT_EQ(world.Context().render->blurAlpha, 255);

    // The ground: one quad of 3000 x 3000 at -0.6, its detail texture every 5
    // units.
    ASSERT_TRUE(level.GetGroundPlane().IsValid());
    auto* ground = dynamic_cast<CPRenderObject*>(level.GetGroundPlane()->GetRenderObject());
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(ground->GetVertexList().size(), 4u);
    const MeshVertex& corner = ground->GetVertexList()[2];
    EXPECT_EQ(corner.x, 1500.0f);
    EXPECT_EQ(corner.y, 1500.0f);
    EXPECT_EQ(corner.z, -0.6f);
    EXPECT_EQ(corner.nz, 1.0f);
    EXPECT_EQ(corner.u0, 1.0f);
    EXPECT_EQ(corner.u1, 600.0f);
    EXPECT_EQ(corner.v1, 600.0f);
    EXPECT_EQ(ground->GetVertexList()[1].v1, 0.0f);
    EXPECT_EQ(ground->GetIndexList(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(ground->GetSourceVertexList().size(), 4u);
    // Static by its material: the buffers drawn are the quad's.
    ASSERT_NE(ground->GetStaticBuffers(), nullptr);
    EXPECT_EQ(ground->GetStaticBuffers()->vertexCount, 4);
    EXPECT_EQ(ground->GetStaticBuffers()->vertices[2].x, 1500.0f);
    EXPECT_EQ(ground->GetStaticBuffers()->indices.size(), 6u);
    EXPECT_TRUE(level.GetGroundPlane()->GetPassMark());

    // Every car has its drop shadow, kept by the level.
    EXPECT_EQ(world.GroupsOf("shadow.rdf"), std::vector<int32_t>(6, 120));
    EXPECT_TRUE(level.GetPlayerCar()->shadow.IsValid());
    EXPECT_TRUE(level.GetOpponents()[4]->shadow.IsValid());

    // The cars are in the physics world with bodies and car simulations.
    EXPECT_EQ(world.World().GetObjectSet().size(), 6u);
    EXPECT_NE(level.GetPlayerCar()->GetCar(), nullptr);
}

TEST(LevelLoad, MissingPartsAndRepeats)
{
    {
        WorldHarness world;
        CPLevel& level = *world.InitLevel("fx_noplayer");
        EXPECT_EQ(level.GetPlayerCar()->GetPositionRef(), Vector3(100, 100, 3));
        EXPECT_EQ(level.GetPlayerCar()->GetRotationRef(), D3DXQUATERNION(0, 0, 0, 1));
    }
    {
        WorldHarness world;
        CPLevel& level = *world.InitLevel("fx_twotracks");
        EXPECT_NEAR(FirstNodeRadius(*level.GetPath().Get()), 150.0f, 0.5f) << "the later c_path";
    }
    {
        WorldHarness world;
        CPLevel& level = *world.InitLevel("fx_bare");
        ASSERT_TRUE(world.loaded);
        EXPECT_FALSE(level.GetLeftPath().IsValid());
        EXPECT_FALSE(level.GetRightPath().IsValid());
        AI_Vehicle* first = world.AI().GetVehicle(0);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first->pathNodes[0], nullptr);
        EXPECT_EQ(first->pathNodes[1], nullptr);
        EXPECT_EQ(first->pathNodes[2], nullptr);
        EXPECT_EQ(level.GetStartLineDirection(), Vector3(0, 0, 0)) << "missing posts count as the origin";
    }
    {
        // Seven starts, two AI records beyond the five: with no transport the
        // last two cars get no AI record.
        WorldHarness world;
        CPLevel& level = *world.InitLevel("level2");
        EXPECT_EQ(level.GetOpponents().size(), 7u);
        EXPECT_EQ(world.AI().GetVehicle(5), nullptr);
        EXPECT_EQ(world.GroupsOf("viper7_enemy.rdf"), std::vector<int32_t>{20});
    }
}

TEST(LevelLoad, TrafficRecordsGoNoFurtherThanTheLevelsCars)
{
    // level2 has seven starts: two cars past the five racing opponents. A
    // level that does not load has none.
    const struct {
        const char* level;
        int32_t asked;
        size_t records;
    } cases[] = {{"level2", 1, 1},       {"level2", 2, 2},         {"level2", 3, 2},
                 {"level2", 1000000, 2}, {"level2", INT32_MAX, 2}, {"no_such_level", 1000000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + std::to_string(c.asked));
        WorldHarness world;
        world.Context().gameData->transportCount = c.asked;
        world.InitLevel(c.level);
        EXPECT_EQ(world.AI().traffic.size(), c.records);
        EXPECT_EQ(world.AI().opponents.size(), 5u);
        EXPECT_EQ(world.AI().transportCount, c.asked) << "what the script asked stays";
    }
}

TEST(LevelLoad, FailedAndBrokenFilesLoadNothing)
{
    for (const char* name : {"no_such_level", "fx_truncated", "../levels/level1", "level1/../level1"}) {
        WorldHarness world;
        world.Context().gameData->currentRound = 3;
        world.Context().gameData->roundTimes.assign(5, 7.0f);
        CPLevel& level = *world.InitLevel(name);
        EXPECT_FALSE(world.loaded) << name;
        EXPECT_FALSE(level.GetPlayerCar().IsValid()) << name;
        EXPECT_EQ(level.GetFollowedCar(), nullptr) << name;
        EXPECT_TRUE(level.GetObjects().empty()) << name;
        EXPECT_FALSE(level.GetCamera().IsValid()) << name;
        // The lap reset still runs.
        EXPECT_EQ(world.Context().gameData->roundTimes[2], 0.0f) << name;
        EXPECT_EQ(world.Context().gameData->currentRound, 1) << name;
        for (int32_t mode : {0, 1, 2}) // no car to turn the camera to or to set the volume of
            level.SetCameraMode(mode);
        EXPECT_EQ(level.GetFollowedCar(), nullptr) << name;
        level.Stop(); // skips what is absent
        EXPECT_TRUE(level.AreWeaponsBlocked());
    }
}

TEST(LevelLoad, StopLeavesTheLevelEmpty)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    ASSERT_FALSE(level.GetObjects().empty());
    CPGameObject* someScenery = level.GetObjects()[0].Get();
    level.Race().SetRaceStarted(true);
    level.Race().SetPathNodes({level.GetPath()->GetFirstNode()});
    world.Context().gameData->levelStarted = 1;
    level.Stop();
    EXPECT_FALSE(level.IsTrafficActive());
    EXPECT_TRUE(level.GetOpponents().empty());
    EXPECT_TRUE(level.GetObjects().empty());
    EXPECT_TRUE(level.Race().GetOpponentNearestNodes().empty());
    EXPECT_TRUE(level.Race().GetOpponentLapProgress().empty());
    EXPECT_TRUE(level.Race().GetPathNodes().empty());
    EXPECT_FALSE(level.Race().IsRaceStarted());
    EXPECT_TRUE(level.AreWeaponsBlocked());
    EXPECT_FALSE(level.GetPlayerCar().IsValid());
    EXPECT_TRUE(level.GetPath().IsValid()) << "released, still filled";
    EXPECT_TRUE(level.GetLevelTree().IsValid());
    EXPECT_FALSE(someScenery->IsActive());
    EXPECT_TRUE(world.AI().opponents.empty());
    EXPECT_TRUE(world.AI().IsDead());
    EXPECT_TRUE(world.World().IsDead());
    EXPECT_EQ(world.Context().gameData->levelStarted, 0);
}

TEST(LevelLoad, CameraModes)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    CPCamera& camera = *level.GetCamera().Get();

    camera.SetHeading(1.0f);
    level.SetCameraMode(2);
    EXPECT_EQ(level.GetCameraPreset(), 2);
    EXPECT_EQ(level.GetActiveDistance(), level.GetPreset0Distance());
    EXPECT_EQ(level.GetActiveDistanceDivisor(), level.GetPreset0DistanceDivisor());
    EXPECT_EQ(camera.inCarView, 1);
    EXPECT_EQ(camera.heading, 1.0f) << "mode 2 leaves the heading";

    level.SetCameraMode(1);
    EXPECT_EQ(level.GetActiveDistance(), 9.0f);
    EXPECT_EQ(level.GetActiveHeight(), 3.0f);
    EXPECT_EQ(level.GetActiveAngleDivisor(), 2.0f);
    EXPECT_EQ(camera.inCarView, 0);
    EXPECT_EQ(camera.heading, CPLevel::CarHeading(level.GetPlayerCar()->GetRotationRef()));

    for (int mode : {3, -1}) {
        level.SetCameraMode(mode);
        EXPECT_EQ(level.GetCameraPreset(), mode);
        EXPECT_EQ(level.GetActiveDistance(), 9.0f) << "only stored";
        EXPECT_EQ(camera.inCarView, 0);
    }
}

TEST(LevelLoad, DeletingARunningLevelLeavesTheKernelSafe)
{
    WorldHarness world;
    CPLevel* level = world.InitLevel("level1");
    auto updater = std::make_unique<CPObjUpdater>(ProcessContext().objects);
    updater->SetTarget(level, &CPLevel::UpdateLaps);
    updater->SetPriority(500);
    ASSERT_TRUE(world.Context().kernel->AddTask(updater.get()));
    level->Race().SetRaceUpdater(level->Own(std::move(updater)));
    world.RunFrame();
    world.DeleteLevel(); // not stopped
    world.RunFrame();
    world.RunFrame();
    EXPECT_EQ(CurrentLevel(world.Context()), nullptr);
}

TEST(LevelLoad, OpponentCameraFillsPresetOneWithoutACamera2)
{
    // A player whose description has no "camera2": preset 1 keeps what the
    // last opponent's "camera" gave; the chase camera's pitch is not touched
    // by it.
    WorldHarness world;
    world.Context().gameData->playerName = "tvr1_enemy";
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    EXPECT_EQ(level.GetPreset1Distance(), 8.0f);
    EXPECT_EQ(level.GetPreset1Height(), 2.5f);
    EXPECT_EQ(level.GetPreset1Angle(), 0.3f);
    EXPECT_EQ(level.GetPreset1AngleDivisor(), 1.0f) << "not in an opponent's camera";
    EXPECT_EQ(level.GetCamera()->pitch, 0.3f * CPCamera::kDegrees) << "the player's own camera angle";
    EXPECT_EQ(level.GetCarModelName(), "tvr1_enemy");
}

// A description number that is finite as written but does not fit the field
// it is read into leaves the field as it was and names the description at its
// line: a float camera value of 1e300, a whole-number camera limit of 1e10.
namespace {

// Replaces the first `from` in a description of the harness's folder by `to`;
// the line it is on, as a refusal names it.
std::string DamageDescription(WorldHarness& world, const char* file, const std::string& from,
                              const std::string& to)
{
    const std::filesystem::path path = world.Folder() / "data" / "descriptions" / file;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos)
        return {};
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
    return "line " +
           std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

} // namespace

TEST(LevelLoad, DescriptionNumbersBeyondTheirFieldsAreNamed)
{
    WorldHarness world;
    ClearFileRefusals(ProcessContext().files);
    auto damage = [&](const char* file, const std::string& from, const std::string& to) {
        return DamageDescription(world, file, from, to);
    };
    const std::string playerLine =
        damage("democar.xml", "<camera2 distance=\"9\"", "<camera2 distance=\"1e300\"");
    const std::string opponentLine = damage("opponent.xml", "min=\"3\"", "min=\"1e10\"");
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    EXPECT_EQ(level.GetPreset1Distance(), 8.0f) << "the opponents' camera value stays";
    EXPECT_TRUE(std::isfinite(level.GetActiveDistance()));
    EXPECT_EQ(level.GetOpponents()[0]->cameraMax, 9);
    EXPECT_NE(level.GetOpponents()[0]->cameraMin, static_cast<int32_t>(INT32_MAX));
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 2u);
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Data\\Descriptions\\opponent.xml: a camera min too large for a whole number (" + opponentLine +
                  ")");
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[1]),
              "Data\\Descriptions\\democar.xml: a camera2 distance too large for a float (" + playerLine +
                  ")");
    ClearFileRefusals(ProcessContext().files);
}

// The edges of the fields description numbers are read into: the largest
// float either way and the int32 range are taken, the next double past the
// float's range, 2^31 and -2^31 - 1 are named and leave the field as it was.
TEST(LevelLoad, DescriptionNumbersAtTheEdgesOfTheirFields)
{
    const float kLargest = std::numeric_limits<float>::max();
    const struct Case {
        const char* distance; // the player's camera2 distance
        float distanceAfter;  // 8: refused, preset 1 keeps the opponents' value
        const char* min;      // the opponents' camera min
        bool minTaken;
        int32_t minAfter;
    } cases[] = {
        {"3.4028234663852886e38", kLargest, "2147483647", true, INT32_MAX},
        {"-3.4028234663852886e38", -kLargest, "-2147483648", true, INT32_MIN},
        {"3.402823466385289e38", 8.0f, "2147483648", false, 0},
        {"-3.402823466385289e38", 8.0f, "-2147483649", false, 0},
        {"-1e300", 8.0f, "-2147483648.5", true, INT32_MIN},
        {"1e300", 8.0f, "2147483647.5", true, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.distance) + " " + c.min);
        WorldHarness world;
        ClearFileRefusals(ProcessContext().files);
        const std::string playerLine =
            DamageDescription(world, "democar.xml", "<camera2 distance=\"9\"",
                              std::string("<camera2 distance=\"") + c.distance + "\"");
        const std::string opponentLine =
            DamageDescription(world, "opponent.xml", "min=\"3\"", std::string("min=\"") + c.min + "\"");
        CPLevel& level = *world.InitLevel("level1");
        ASSERT_TRUE(world.loaded);
        ASSERT_FALSE(level.GetOpponents().empty());
        EXPECT_EQ(level.GetPreset1Distance(), c.distanceAfter);
        EXPECT_EQ(level.GetOpponents()[0]->cameraMin, c.minAfter);
        std::vector<std::string> named;
        for (const FileRefusal& r : FileRefusals(ProcessContext().files))
            named.push_back(DescribeRefusal(r));
        std::vector<std::string> expected;
        if (!c.minTaken)
            expected.push_back(
                "Data\\Descriptions\\opponent.xml: a camera min too large for a whole number (" +
                opponentLine + ")");
        if (c.distanceAfter == 8.0f)
            expected.push_back("Data\\Descriptions\\democar.xml: a camera2 distance too large for a float (" +
                               playerLine + ")");
        EXPECT_EQ(named, expected);
    }
    ClearFileRefusals(ProcessContext().files);
}

namespace {

// Level one with its track path replaced by a square ring of straight sides.
gamedata::LevelContent SquareTrack(float side)
{
    gamedata::LevelContent level = gamedata::DemoLevel(1);
    std::erase_if(level.paths, [](const gamedata::LevelPath& p) { return p.name == "c_path"; });
    gamedata::LevelPath ring;
    ring.name = "c_path";
    const float corners[4][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
    for (int i = 0; i < 4; ++i) {
        const float* a = corners[i];
        const float* b = corners[(i + 1) % 4];
        gamedata::LevelSegment s{};
        for (int c = 0; c < 2; ++c) {
            s[c] = a[c];
            s[3 + c] = b[c];
            s[6 + c] = a[c] + (b[c] - a[c]) / 3;
            s[9 + c] = a[c] + 2 * (b[c] - a[c]) / 3;
        }
        ring.segments.push_back(s);
    }
    level.paths.push_back(ring);
    return level;
}

} // namespace

// Laps cannot be told apart on a ring of a few nodes: such a level is refused
// before anything is built, and named as a refused file at its track path
// with the count; 16 nodes are enough. (A side measures 0.9 of its length.)
namespace {

// Where the last path record of a level file starts: the file less the bytes
// that record adds to a level without it.
size_t LastPathOffset(const gamedata::LevelContent& level)
{
    gamedata::LevelContent without = level;
    without.paths.pop_back();
    gamedata::LevelContent alone;
    alone.paths.push_back(level.paths.back());
    const size_t record =
        gamedata::MakeLevel(alone).size() - gamedata::MakeLevel(gamedata::LevelContent{}).size();
    EXPECT_EQ(gamedata::MakeLevel(without).size() + record, gamedata::MakeLevel(level).size());
    return gamedata::MakeLevel(level).size() - record;
}

void WriteLevel(WorldHarness& world, const std::string& name, const gamedata::LevelContent& level)
{
    const std::vector<uint8_t> bytes = gamedata::MakeLevel(level);
    std::ofstream(world.Folder() / "data" / "levels" / (name + ".lvl"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(LevelLoad, AShortTrackPathIsRefused)
{
    WorldHarness world;
    struct Case {
        const char* name;
        float side;
        int nodes; // of the ring; 0 when the level loads
    } cases[] = {{"fx_short", 17.5f, 7}, {"fx_15", 42.5f, 15}, {"fx_16", 45.5f, 0}, {"fx_long", 60, 0}};
    for (const Case& c : cases)
        WriteLevel(world, c.name, SquareTrack(c.side));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFileRefusals(ProcessContext().files);
        CPLevel& level = *world.InitLevel(c.name);
        if (c.nodes > 0) {
            EXPECT_FALSE(world.loaded);
            EXPECT_FALSE(level.GetPlayerCar().IsValid());
            EXPECT_TRUE(level.GetObjects().empty());
            ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
            const FileRefusal& named = FileRefusals(ProcessContext().files)[0];
            EXPECT_EQ(named.path, "Data\\Levels\\" + std::string(c.name) + ".lvl");
            EXPECT_EQ(named.reason,
                      "the track path c_path has " + std::to_string(c.nodes) + " nodes, fewer than 16");
            EXPECT_EQ(named.where, "byte " + std::to_string(LastPathOffset(SquareTrack(c.side))));
        } else {
            ASSERT_TRUE(world.loaded);
            ASSERT_TRUE(level.GetPath().IsValid());
            EXPECT_GE(level.GetPath()->GetNodes().size(), 16u);
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
        }
    }
    ClearFileRefusals(ProcessContext().files);
}

// A track path that makes no ring of nodes (here one of no segments) is left
// out and named at its record; the level still loads, with the last track
// path that did read, or none.
TEST(LevelLoad, ATrackPathWithoutNodesIsNamedAndLeftOut)
{
    WorldHarness world;
    gamedata::LevelPath empty;
    empty.name = "c_path";
    gamedata::LevelContent alone = gamedata::DemoLevel(1);
    std::erase_if(alone.paths, [](const gamedata::LevelPath& p) { return p.name == "c_path"; });
    alone.paths.push_back(empty);
    gamedata::LevelContent after = SquareTrack(60);
    after.paths.push_back(empty);
    const struct {
        const char* name;
        gamedata::LevelContent level;
        bool track; // a track path is kept
    } cases[] = {{"fx_nodeless", alone, false}, {"fx_nodeless_after", after, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLevel(world, c.name, c.level);
        ClearFileRefusals(ProcessContext().files);
        CPLevel& level = *world.InitLevel(c.name);
        ASSERT_TRUE(world.loaded);
        EXPECT_TRUE(level.GetPlayerCar().IsValid());
        EXPECT_EQ(level.GetPath().IsValid(), c.track);
        if (c.track) {
            ASSERT_NE(level.GetPath()->GetFirstNode(), nullptr);
            EXPECT_NEAR(level.GetPath()->GetFirstNode()->A.x, 0.0f, 1.0f) << "the square ring";
        }
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        const FileRefusal& named = FileRefusals(ProcessContext().files)[0];
        EXPECT_EQ(named.path, "Data\\Levels\\" + std::string(c.name) + ".lvl");
        EXPECT_EQ(named.reason, "path c_path has no usable nodes");
        EXPECT_EQ(named.where, "byte " + std::to_string(LastPathOffset(c.level)));
    }
    ClearFileRefusals(ProcessContext().files);
}

// With the quadtree switch on, the scene quadtree spans the level's larger
// extent around the origin and 100 up and down.
TEST(LevelLoad, TheSceneQuadtreeIsBoundedByTheLevelAnd100InHeight)
{
    WorldHarness world; // its hooks and settings go with it
    const LevelHooks plain = world.hooks;
    std::vector<std::pair<Vector3, Vector3>> bounds;
    world.hooks.buildQuadtree = [&](const std::vector<CPObjectRef>& objects, const Vector3& centre,
                                    const Vector3& half) {
        bounds.emplace_back(centre, half);
        return plain.buildQuadtree(objects, centre, half);
    };
    ProcessContext().settings.QuadtreeEnabled = 1;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0].first, Vector3(0, 0, 0));
    const float h = std::max(level.GetWidth(), level.GetDepth()) / 2;
    EXPECT_EQ(bounds[0].second, Vector3(h, h, 100));
    ASSERT_NE(level.GetQuadtree(), nullptr);
    EXPECT_FALSE(level.GetQuadtree()->IsLeaf()) << "the placed objects are built into the tree";
}

// With no hooks filed, the level builds the same scene quadtree as the
// default hooks do: the same box, holding every placed object.
TEST(LevelLoad, WithoutHooksTheSceneQuadtreeIsTheDefaultOne)
{
    struct Tree {
        Vector3 minimum, maximum;
        size_t objects = 0;
    };
    auto count = [](auto& self, PQuadTreeNode* node) -> size_t {
        if (node->IsLeaf())
            return node->GetStaticObjects().size();
        size_t n = 0;
        for (int i = 0; i < 4; ++i)
            n += self(self, node->GetChild(i));
        return n;
    };
    std::vector<Tree> trees;
    for (const bool hooks : {true, false}) {
        SCOPED_TRACE(hooks ? "default hooks" : "no hooks");
        WorldHarness world(WorldHarness::Kit::Fake, WorldHarness::Descriptions::Real);
        world.hooks = DefaultLevelHooks(world.Context());
        if (!hooks)
            world.Context().levelHooks = nullptr;
        ProcessContext().settings.QuadtreeEnabled = 1;
        CPLevel& level = *world.InitLevel("level1");
        PQuadTreeNode* root = level.GetQuadtree().get();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->GetBounds(), nullptr);
        trees.push_back({root->GetBounds()->minimum, root->GetBounds()->maximum, count(count, root)});
    }
    EXPECT_GT(trees[0].objects, 0u);
    EXPECT_EQ(trees[1].objects, trees[0].objects);
    EXPECT_EQ(trees[1].minimum, trees[0].minimum);
    EXPECT_EQ(trees[1].maximum, trees[0].maximum);
}

// Static batching holds the dynamic ring while the scene is indexed, and
// only then; the ring is free again once the level has loaded.
TEST(LevelLoad, StaticBatchingHoldsTheDynamicRingWhileTheSceneIsIndexed)
{
    for (const int32_t batching : {0, 1}) {
        SCOPED_TRACE(batching ? "batching" : "not batching");
        WorldHarness world;
        ASSERT_NE(world.Context().render, nullptr);
        const LevelHooks plain = world.hooks;
        int heldDuring = -1;
        world.hooks.buildQuadtree = [&](const std::vector<CPObjectRef>& objects, const Vector3& centre,
                                        const Vector3& half) {
            // A second lock is refused while the level holds the ring.
            const bool free = world.Context().render->LockDynamicRing();
            if (free)
                world.Context().render->UnlockDynamicRing();
            heldDuring = free ? 0 : 1;
            return plain.buildQuadtree(objects, centre, half);
        };
        ProcessContext().settings.QuadtreeEnabled = 1;
        ProcessContext().settings.StaticBatchingEnabled = batching;
        ASSERT_NE(world.InitLevel("level1"), nullptr);
        EXPECT_EQ(heldDuring, batching);
        EXPECT_TRUE(world.Context().render->LockDynamicRing()) << "the ring is free after the load";
        world.Context().render->UnlockDynamicRing();
    }
}

// Each demo level's start line runs between its two posts, 20 apart, across
// the track where the race starts.
TEST(LevelLoad, TheDemoLevelsStartLinesCrossTheirTracks)
{
    for (const char* name : {"level1", "level2"}) {
        SCOPED_TRACE(name);
        WorldHarness world;
        CPLevel& level = *world.InitLevel(name);
        ASSERT_TRUE(world.loaded);
        const Vector3 across = level.GetStartLineDirection();
        EXPECT_NEAR(std::hypot(across.x, across.y), 20.0f, 1e-3f);
        EXPECT_NEAR(across.z, 0.0f, 1e-3f);
        ASSERT_TRUE(level.GetPath().IsValid());
        const Vector3 start = level.GetStartPoint();
        float nearest = 1e30f;
        for (const auto& node : level.GetPath()->GetNodes())
            nearest = std::min(nearest, std::hypot(node->centre.x - start.x, node->centre.y - start.y));
        EXPECT_LT(nearest, 5.0f) << "the line's middle lies on the track";
    }
}

// A demo race ends where the car crosses the start line on its last lap: not
// at the start node a unit short of the line, as a level without a line
// would end it, but a unit past it.
TEST(LevelLoad, TheDemoLevelsRacesEndAcrossTheStartLine)
{
    for (const char* name : {"level1", "level2"}) {
        SCOPED_TRACE(name);
        WorldHarness world;
        CPLevel& level = *world.InitLevel(name);
        ASSERT_TRUE(world.loaded);
        CPPlayer* car = level.GetFollowedCar();
        ASSERT_NE(car, nullptr);
        GameData& data = *world.Context().gameData;
        data.roundsNumber = 1;
        data.currentRound = 1;
        level.SetRaceStarted(true);
        level.InitRaceProgress();
        const std::vector<CPLine*>& nodes = level.GetPathNodes();
        const auto count = static_cast<int32_t>(nodes.size());
        ASSERT_GE(count, CPLevel::kFewestPathNodes);
        const int32_t start = level.Race().GetStartNode();
        ASSERT_GE(start, 0);
        const auto node = [&](int32_t i) {
            return nodes[static_cast<size_t>((i % count + count) % count)]->centre;
        };
        const auto at = [&](const Vector3& p) {
            car->GetPositionRef() = p;
            level.UpdateLaps();
        };
        // Once round from the start, node by node, to the node before the
        // line's.
        for (int32_t i = start + 1; i < start + count; ++i)
            at(node(i));
        Vector3 forward = node(start + 1) - node(start - 1);
        forward = forward * (1.0f / std::hypot(forward.x, forward.y));
        const Vector3 line = level.GetStartPoint();
        at(line - forward);
        ASSERT_EQ(level.NearestPathNode(car->GetPositionRef().x, car->GetPositionRef().y), start);
        EXPECT_EQ(level.GetPlaces()[0], -1) << "placed short of the line";
        at(line + forward);
        EXPECT_EQ(level.GetPlaces()[0], CPLevel::kPlayerPlaceId) << "not placed over the line";
    }
}
