// Loading a level: the level file, read whole, and everything it names built
// into the level (scenery, markers, sources, paths, the level and road
// meshes, the ground, the physics world, the spatial index, the opponent cars
// and the player car with the chase-camera settings of its description).
#include "PAITask.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PLevelFile.h"
#include "PMathConstants.h"
#include "PPhysicData.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PSpline.h"

#include <cmath>
#include <limits>

namespace {

// Scenery, markers and cars; the ground; the road; the level mesh.
constexpr int32_t kObjectGroup = 20;
constexpr int32_t kGroundGroup = 17;
constexpr int32_t kRoadGroup = 19;
constexpr int32_t kLevelMeshGroup = 0;

// A name from a level file or a script becomes part of a path: it must stay in
// its folder.
bool IsSafeName(const std::string& name)
{
    return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

D3DXQUATERNION Conjugate(const D3DXQUATERNION& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// The opponents' car model of a level outside single mode.
std::string OpponentModel(const std::string& levelName)
{
    static const struct {
        const char* level;
        const char* model;
    } kModels[] = {{"level1", "tvr"},    {"level10", "tvr"},   {"level2", "viper"},  {"level9", "viper"},
                   {"level3", "subaru"}, {"level5", "subaru"}, {"level4", "celica"}, {"level6", "celica"},
                   {"level7", "lister"}, {"level8", "lister"}};
    for (const auto& m : kModels)
        if (levelName == m.level)
            return m.model;
    return {};
}

// Names the description holding an attribute whose number does not fit the
// field it is read into.
void RefuseOutOfRange(GameFiles& files, const TiXmlElement& element, const char* name, const char* type)
{
    const TiXmlDocument* document = element.GetDocument();
    if (!document || !document->Value() || !*document->Value())
        return;
    RefuseFileAtLine(files, document->Value(),
                     std::string("a ") + element.Value() + " " + name + " too large for " + type,
                     element.Row() > 0 ? static_cast<size_t>(element.Row()) : 0);
}

// An attribute read as a double into a float; a missing or non-finite one
// leaves the field as it was, and so does one beyond the float's range
// (which names the file).
bool ReadAttribute(GameFiles& files, const TiXmlElement* element, const char* name, float& field)
{
    double value = 0;
    if (!element || element->QueryDoubleAttribute(name, &value) != TIXML_SUCCESS || !std::isfinite(value))
        return false;
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        RefuseOutOfRange(files, *element, name, "a float");
        return false;
    }
    field = static_cast<float>(value);
    return true;
}

// The same, truncated to an int32 (values outside its range are left out,
// and name the file).
void ReadIntAttribute(GameFiles& files, const TiXmlElement* element, const char* name, int32_t& field)
{
    double value = 0;
    if (!element || element->QueryDoubleAttribute(name, &value) != TIXML_SUCCESS || !std::isfinite(value))
        return;
    if (value > -2147483649.0 && value < 2147483648.0)
        field = static_cast<int32_t>(value);
    else
        RefuseOutOfRange(files, *element, name, "a whole number");
}

const TiXmlElement* TopElement(CPGameObject& object, const char* name)
{
    return TiXmlHandle(&object.GetDescription()).FirstChild(name).ToElement();
}

// The nodes of the spline's ring, counted once round (at most one past the
// most a spline may have).
int32_t RingSize(const CPSpline& spline)
{
    CPLine* first = spline.GetFirstNode();
    int32_t count = 0;
    for (CPLine* node = first; node && count <= CPSpline::kMaxNodes;) {
        ++count;
        node = node->next;
        if (node == first)
            break;
    }
    return count;
}

// A car's render object drawn from its own buffers and regrouped into
// damageable parts and wheels.
void MakeDamageable(CPGameObject& car)
{
    if (auto* mesh = dynamic_cast<PRenderable*>(car.GetRenderObject())) {
        mesh->SetStatic(false);
        if (auto* parts = dynamic_cast<CPRenderObject*>(mesh))
            parts->SplitParts();
    }
}

} // namespace

std::unique_ptr<CPGameObject> LevelScene::LoadDescription(const std::string& name, int32_t group)
{
    if (!IsSafeName(name))
        return nullptr;
    if (const LevelHooks* hooks = Services().world.levelHooks)
        return hooks->loadDescription ? hooks->loadDescription(name, group) : nullptr;
    return LoadLevelDescription(Services(), name, group);
}

CPObjectRef LevelScene::LoadFor(const std::string& name, int32_t group)
{
    std::unique_ptr<CPGameObject> object = LoadDescription(name, group);
    CPGameObject* raw = object.get();
    if (raw)
        owned_.objects.insert(owned_.objects.begin(), std::move(object)); // freed last
    return raw;
}

void LevelScene::AddCheckpointMarker(const std::string& name, const Vector3& position,
                                     const D3DXQUATERNION& rotation)
{
    const LevelNames::MarkerName split = LevelNames::SplitMarker(name);
    CPGameObject* marker = Own(LoadDescription(split.model + ".rdf", kObjectGroup));
    if (!marker)
        return;
    marker->SetVisible(false);
    marker->SetPosition(position);
    marker->SetRotation(Conjugate(rotation));
    marker->UpdateTransform();
    markers.push_back({split.numberText, split.number, marker});
}

struct LevelScene::CarStart {
    std::string base;
    Vector3 position;
    D3DXQUATERNION rotation;
};

// What a load gathers from the level file before it is built into the level.
struct LevelScene::LoadPlan {
    explicit LoadPlan(RaceState& r) : race(r) {}
    RaceState& race; // what the level file decides of the race
    std::string levelName;
    std::string levelPath;
    LevelFile file;
    // Every path record read once, in file order; a null spline is a record
    // that has no ring of nodes.
    std::vector<std::pair<const LevelPathRecord*, std::unique_ptr<CPSpline>>> paths;
    std::vector<CPObjectRef> placed; // the scenery, for the spatial index
    CarStart player{{}, Vector3(100.0f, 100.0f, 1.0f), D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f)};
    std::vector<CarStart> opponents;
    Vector3 leftPost{0.0f, 0.0f, 0.0f};
    Vector3 rightPost{0.0f, 0.0f, 0.0f};
};

bool LevelScene::Load(const std::string& levelName, bool single, bool time, RaceState& race)
{
    ResetLoadState(single, time, race);
    PrepareLevel(levelName, race);
    LoadPlan plan{race};
    plan.levelName = levelName;
    plan.levelPath = "Data\\Levels\\" + levelName + ".lvl";
    if (!ReadLevelRecords(plan) || !AcceptTrackRing(plan)) {
        FinishLoad(race);
        return false;
    }
    SetUpCameraAndLight();
    PlaceObjects(plan);
    KeepPaths(plan);
    CPPhysicWorld* physics = Services().world.physicWorld;
    levelMesh = Own(LoadDescription(levelName + ".rdf", kLevelMeshGroup));
    const bool quadtreeMode = Services().core.settings.QuadtreeEnabled != 0;
    if (!quadtreeMode)
        levelTree = Own(std::make_unique<CPLevelBranch>(Services()));
    if (Services().core.settings.Brightness != 0.0f)
        LayGround(levelName, physics);
    LayRoad(physics);
    if (physics)
        physics->CreateSimulator();
    BuildSpatialIndex(plan.placed, quadtreeMode);
    MakeOpponents(plan.opponents, levelName, physics);
    MakePlayerCar(plan.player, physics);
    FinishLoad(race);
    // The start line across the two posts (missing posts count as the origin).
    startLineDirection = plan.leftPost - plan.rightPost;
    startPoint = (plan.leftPost + plan.rightPost) * 0.5f;
    return true;
}

// The ghost playback, the modes, the transport count and the AI records.
void LevelScene::ResetLoadState(bool single, bool time, RaceState& race)
{
    race.ResetClocks();
    splineAngleCursor = nullptr;
    singleMode = single;
    timeMode = time;
    GameData* gameData = Services().world.gameData;
    transportCount = gameData ? std::max(gameData->transportCount, 0) : 0;
    if (CPAITask* ai = Services().world.aiTask) {
        ai->transportCount = transportCount;
        if (transportCount == 0)
            ai->trafficActive = 0;
    }
    MakeAIRecords(0);
}

// The AI records: the racing opponents', and one per traffic car the script
// asked for, as far as the level has cars past the racing ones to drive (a
// record without a car would be held and driven every frame for nothing).
void LevelScene::MakeAIRecords(size_t levelCars)
{
    CPAITask* ai = Services().world.aiTask;
    if (!ai)
        return;
    ai->ClearVehicles();
    const size_t trafficCars = levelCars > size_t{kRacingOpponents} ? levelCars - kRacingOpponents : 0;
    ai->CreateVehicles(static_cast<int32_t>(std::min(static_cast<size_t>(transportCount), trafficCars)));
}

// The level number, the ghost car of a timed race, the sky and the demo flag.
void LevelScene::PrepareLevel(const std::string& levelName, RaceState& race)
{
    LauncherSrand(services_.core.random, LauncherMillis(services_.core));
    levelNumber = LevelNumberOf(levelName);
    GameData* gameData = Services().world.gameData;
    if (timeMode && gameData && levelNumber >= 1 &&
        static_cast<size_t>(levelNumber) <= gameData->levelTimes.size()) {
        const std::string& model = gameData->levelTimes[static_cast<size_t>(levelNumber - 1)].carModel;
        if (!model.empty())
            ghostCar = Own(LoadDescription(model + "_.rdf", kObjectGroup));
    }
    if (PRender* render = Services().render.render)
        render->LoadSky(levelNumber);
    demoFlag = Services().core.settings.DemoEnabled != 0;
    LauncherSrand(Services().core.random, LauncherMillis(Services().core));
    race.ResetFailed();
}

// The level file, read whole before anything is built, and each of its paths
// read once into a spline; false (the file named) when it cannot be read.
bool LevelScene::ReadLevelRecords(LoadPlan& plan)
{
    if (!IsSafeName(plan.levelName))
        return false;
    CPResourceFile resource(services_.core.files, plan.levelPath, false);
    if (resource.Load() != PD_S_OK)
        return false;
    ByteCursor in(resource.GetData(), resource.GetSize());
    if (!::ReadLevelFile(in, plan.file)) {
        RefuseFileWhereStopped(services_.core.files, plan.levelPath, "damaged level file", in);
        return false;
    }
    for (const LevelPathRecord& record : plan.file.paths) {
        auto spline = std::make_unique<CPSpline>(services_.core.objects);
        if (!spline->Build(record, Services().core, Services().render, Services().render.materials))
            spline.reset();
        plan.paths.emplace_back(&record, std::move(spline));
    }
    return true;
}

// Laps are counted over the track path's ring (the last "c_path" that reads,
// as KeepPaths keeps it): a ring too short to tell a lap from a few nodes of
// progress is refused, at its record, before anything is built.
bool LevelScene::AcceptTrackRing(const LoadPlan& plan)
{
    const LevelPathRecord* track = nullptr;
    int32_t ring = -1;
    for (const auto& [record, spline] : plan.paths)
        if (spline && record->name == "c_path") {
            track = record;
            ring = RingSize(*spline);
        }
    if (!track || ring >= kFewestPathNodes)
        return true;
    RefuseFileAt(services_.core.files, plan.levelPath,
                 "the track path c_path has " + std::to_string(ring) + " nodes, fewer than " +
                     std::to_string(kFewestPathNodes),
                 track->offset);
    return false;
}

// The sources, the chase camera, the main light (the file's lights are only
// skipped), the ambient light and the planar shadow matrix.
void LevelScene::SetUpCameraAndLight()
{
    sources.clear();
    if (PRdfLoader* models = Services().render.models)
        models->vertexColour = 0xFFFFFFFF;
    chaseCamera = Own(std::make_unique<CPCamera>(Services(), Services().render.viewCamera));
    chaseCamera->SetDistance(7.0f);

    D3DLIGHT9& light = GetMainLight();
    light = D3DLIGHT9{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.99609375f, 0.99609375f, 0.99609375f, 0.0f};
    light.Specular = light.Diffuse;
    light.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, -1.0f};
    light.Range = 10000.0f;
    width = 3000.0f;
    depth = 3000.0f;
    if (PRender* render = Services().render.render) {
        render->ambientColour = 0xFF7F7F7F;
        render->ambientValues[0] = render->ambientValues[1] = render->ambientValues[2] = 0.5f;
        render->ambientValues[3] = 1.0f;
        render->SetDefaultStates();
    }
    const D3DXVECTOR4 towards(light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.5f);
    D3DXMatrixShadow(&services_.core.objects.planarShadow, &towards, &ground);
}

// The object records: the car starts, markers, sources and start posts noted,
// the scenery built.
void LevelScene::PlaceObjects(LoadPlan& plan)
{
    for (const LevelObjectRecord& record : plan.file.objects) {
        std::string base;
        switch (LevelNames::Classify(record.name, singleMode, base)) {
        case LevelNames::Kind::Player:
            plan.player.position = record.position;
            plan.player.rotation = record.rotation;
            break;
        case LevelNames::Kind::Opponent:
            if (!timeMode)
                plan.opponents.push_back({base, record.position, record.rotation});
            break;
        case LevelNames::Kind::Marker:
            AddCheckpointMarker(base, record.position, record.rotation);
            break;
        case LevelNames::Kind::Source:
            sources[LevelNames::SourceName(record.name)] = record.position;
            break;
        case LevelNames::Kind::LeftPost:
            plan.leftPost = record.position;
            break;
        case LevelNames::Kind::RightPost:
            plan.rightPost = record.position;
            break;
        case LevelNames::Kind::Dropped:
            break;
        case LevelNames::Kind::Scenery:
            if (CPGameObject* object = PlaceScenery(record, base + ".rdf", plan.race))
                plan.placed.emplace_back(object);
            break;
        }
    }
}

// One scenery object: scaled unless it has physics, placed, idling at a random
// phase when animated, and noted as a boost arrow or a gate by its model.
CPGameObject* LevelScene::PlaceScenery(const LevelObjectRecord& record, const std::string& model,
                                       RaceState& race)
{
    CPGameObject* object = Own(LoadDescription(model, kObjectGroup));
    if (!object)
        return nullptr;
    object->SetShadowCaster(false);
    if (!object->GetPhysicData()) {
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, record.scale.x, record.scale.y, record.scale.z);
        TransformObjectTree(object, scale);
    }
    object->SetPosition(record.position);
    object->SetRotation(Conjugate(record.rotation));
    object->UpdateTransform();
    object->SetPassMark(true);
    if (object->GetPhysicData() && object->GetRenderType() == kRenderAnimated) {
        const float r0 = static_cast<float>(LauncherRand(Services().core.random)) / 32767.0f;
        const float r1 = static_cast<float>(LauncherRand(Services().core.random)) / 32767.0f;
        AnimationRequest idle;
        idle.name = "idle";
        idle.speed = 0.8f + 0.4f * r1;
        idle.playCount = 0;
        idle.reportFrame = -1;
        idle.startOffset = r0;
        object->SetAnimation(idle, false);
    }
    object->Activate(services_.core, 200);
    object->SetCollision(true);
    objects.emplace_back(object);
    if (model == "arrow_blue.rdf" || model == "arrow_blue_b.rdf") {
        boostArrows.emplace_back(object);
        race.Tally().AddArrow(record.name);
    }
    if (model == "checkpoint.rdf" || model == "checkpoint_a.rdf")
        gates.push_back({object, LevelNames::GateValue(record.name) + 9.0f});
    race.ResetCheckpoints();
    return object;
}

// The paths read with the file; a later path of a name replaces an earlier
// one. A path without a ring of nodes (too short, none completed) is left out,
// and named.
void LevelScene::KeepPaths(LoadPlan& plan)
{
    for (auto& [record, spline] : plan.paths) {
        if (!spline) {
            RefuseFileAt(services_.core.files, plan.levelPath,
                         "path " + record->name + " has no usable nodes", record->offset);
            continue;
        }
        CPRef<CPSpline>* slot = record->name == "c_path"  ? &trackPath
                                : record->name == "left"  ? &leftPath
                                : record->name == "right" ? &rightPath
                                                          : nullptr;
        if (slot)
            *slot = Own(std::move(spline));
    }
}

// The ground: a quad of the level's size under everything, textured with the
// level's colour and detail maps, and part of the physics' static meshes.
void LevelScene::LayGround(const std::string& levelName, CPPhysicWorld* physics)
{
    CPGameObject* land = Own(LoadDescription("land.rdf", kGroundGroup));
    if (!land)
        return;
    groundPlane = land;
    if (auto* mesh = dynamic_cast<CPRenderObject*>(land->GetRenderObject())) {
        if (PMaterialManager* materials = Services().render.materials)
            mesh->SetMaterial(materials->GetMaterial(
                kGroundGroup, "terrain2.fx", {levelName + "\\color.dds", levelName + "\\detail1.dds"}));
        std::vector<MeshVertex>& vertices = mesh->GetVertexList();
        vertices.assign(4, MeshVertex{});
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; ++i) {
            MeshVertex& v = vertices[static_cast<size_t>(i)];
            v.x = corners[i][0] * width / 2, v.y = corners[i][1] * depth / 2, v.z = -0.6f;
            v.nz = 1.0f;
            v.diffuse = 0xFFFFFFFF;
            v.u0 = corners[i][0] > 0 ? 1.0f : 0.0f, v.v0 = corners[i][1] > 0 ? 1.0f : 0.0f;
            v.u1 = v.u0 * 0.2f * width, v.v1 = v.v0 * 0.2f * depth;
        }
        mesh->GetIndexList() = {0, 1, 2, 0, 2, 3};
        mesh->GetSourceVertexList() = vertices;
        // Made static by its material, it would draw the buffers cached for
        // the old mesh: the quad gets a cache entry of its own (the old entry
        // stays for others of that mesh).
        if (PRender* render = Services().render.render; render && mesh->IsStatic()) {
            mesh->SetStaticBufferName(levelName + "\\ground");
            mesh->SetStaticBuffers(render->GetStaticBuffers(mesh->GetStaticBufferName(), vertices.data(),
                                                            mesh->GetIndexList().data(), 4, 6));
        }
        if (physics)
            physics->AddStaticMesh(mesh);
    }
    land->SetPhysicData(nullptr);
    land->SetVisible(true);
    land->SetPassMark(true);
}

// The road of the level's number, at the origin; the physics' terrain grid is
// built from its mesh.
void LevelScene::LayRoad(CPPhysicWorld* physics)
{
    CPGameObject* road = Own(LoadDescription("road_phys" + std::to_string(levelNumber) + ".rdf", kRoadGroup));
    if (!road)
        return;
    roadMesh = road;
    road->SetShadowCaster(false);
    if (!road->GetPhysicData()) {
        D3DXMATRIX identity;
        D3DXMatrixScaling(&identity, 1.0f, 1.0f, 1.0f);
        TransformObjectTree(road, identity);
    }
    road->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    road->SetRotation(D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f));
    road->UpdateTransform();
    road->SetPhysicData(nullptr);
    road->SetVisible(true);
    road->SetPassMark(true);
    if (physics)
        if (auto* mesh = dynamic_cast<CPRenderObject*>(road->GetRenderObject()))
            physics->BuildTerrainGrid(mesh);
}

// The scenery into the scene quadtree or the level tree (which the chase
// camera then uses), with the dynamic ring locked while static batching.
void LevelScene::BuildSpatialIndex(const std::vector<CPObjectRef>& placed, bool quadtreeMode)
{
    const LevelHooks* hooks = Services().world.levelHooks;
    PRender* batching =
        Services().core.settings.StaticBatchingEnabled != 0 ? Services().render.render : nullptr;
    if (batching)
        batching->LockDynamicRing();
    if (quadtreeMode) {
        const float h = std::max(width, depth) / 2;
        if (!hooks)
            quadtree = BuildSceneQuadtree(Services().render, placed, Vector3(0, 0, 0), Vector3(h, h, 100.0f));
        else if (hooks->buildQuadtree)
            quadtree = hooks->buildQuadtree(placed, Vector3(0, 0, 0), Vector3(h, h, 100.0f));
    } else {
        levelTree->Build(placed);
        levelTree->Split(0);
        chaseCamera->SetLevelTree(levelTree);
    }
    if (batching)
        batching->UnlockDynamicRing();
}

// The opponent cars at their starts, of the level's model (the player's in
// single mode), each given its track, left and right path while AI records
// last.
void LevelScene::MakeOpponents(const std::vector<CarStart>& starts, const std::string& levelName,
                               CPPhysicWorld* physics)
{
    if (GameData* gameData = Services().world.gameData)
        carModel = gameData->GetPlayerCarModel();
    const std::string opponentModel = singleMode ? carModel : OpponentModel(levelName);
    MakeAIRecords(starts.size());
    const size_t aiRecords = static_cast<size_t>(kRacingOpponents) + static_cast<size_t>(transportCount);
    CPAITask* ai = Services().world.aiTask;
    for (size_t i = 0; i < starts.size(); ++i) {
        MakeOpponent(opponentModel + std::to_string(i + 1), starts[i], physics);
        // Cars past the AI records get none.
        if (ai && i < aiRecords) {
            const int32_t index = static_cast<int32_t>(i);
            if (trackPath)
                ai->SetVehiclePathNode(index, AI_Vehicle::kCentrePath, trackPath->GetFirstNode());
            if (leftPath)
                ai->SetVehiclePathNode(index, AI_Vehicle::kLeftPath, leftPath->GetFirstNode());
            if (rightPath)
                ai->SetVehiclePathNode(index, AI_Vehicle::kRightPath, rightPath->GetFirstNode());
        }
    }
}

// One opponent car from its "_enemy" description, 2 above its start, driven
// by the physics; its "camera" overwrites preset 1 (the player's "camera2"
// comes later).
void LevelScene::MakeOpponent(const std::string& name, const CarStart& start, CPPhysicWorld* physics)
{
    // Owned before the car, so the car (which may refer to its parts) goes
    // first.
    CPGameObject* description = Own(LoadDescription(name + "_enemy.rdf", kObjectGroup));
    CPPlayer* car = Own(std::make_unique<CPPlayer>(Services()));
    car->CopyFrom(description);
    car->SetName(name);
    car->SetPosition(start.position + Vector3(0.0f, 0.0f, 2.0f));
    car->SetRotation(start.rotation);
    car->UpdateTransform();
    car->Activate(services_.core, 200);
    if (physics) {
        physics->AddCar(car);
        physics->AddObject(car, true, 1);
        physics->CreateCar(car, false);
    }
    MakeDamageable(*car);
    car->CreateShadow();
    opponents.emplace_back(car);
    GameFiles& files = services_.core.files;
    const TiXmlElement* camera = TopElement(*car, "camera");
    ReadAttribute(files, camera, "distance", preset1Distance);
    ReadAttribute(files, camera, "height", preset1Height);
    ReadAttribute(files, camera, "angle", preset1Angle);
    ReadIntAttribute(files, camera, "min", car->cameraMin);
    ReadIntAttribute(files, camera, "max", car->cameraMax);
}

// The player car at its start (the "_enemy" description in the demo, where it
// races as an opponent), with the camera presets of its description, driven
// by the physics and followed by the chase camera.
void LevelScene::MakePlayerCar(const CarStart& start, CPPhysicWorld* physics)
{
    carModelName = carModel;
    CPGameObject* description =
        Own(LoadDescription(carModel + (demoFlag ? "_enemy.rdf" : ".rdf"), kObjectGroup));
    if (description) {
        const auto hide = [description](const char* child) {
            if (auto* o = description->FindChild(child).GetAs<CPGameObject>())
                o->SetVisible(false);
        };
        if (carModel == "uaz")
            hide("light");
        if (carModel == "volswagen_toureg") {
            hide("halo");
            hide("halo_blend");
        }
    }
    CPPlayer* player = Own(std::make_unique<CPPlayer>(Services()));
    playerCar = player;
    player->CopyFrom(description);
    player->SetName(carModel);
    player->Activate(services_.core, 200);
    player->SetPosition(start.position + Vector3(0.0f, 0.0f, 2.0f));
    player->SetRotation(start.rotation);
    player->UpdateTransform();
    MakeDamageable(*player);
    if (demoFlag)
        opponents.emplace_back(player);

    ReadPlayerCameras(*player);
    chaseCamera->SetHeading(CarHeading(player->GetRotationRef()));
    if (physics) {
        physics->AddCar(player);
        physics->AddObject(player, true, 1);
        physics->CreateCar(player, true);
    }
    SetCameraMode(0);
    chaseCamera->SetDistance(activeDistance);
    player->CreateShadow();
}

// The three camera presets of the player's description; an angle given turns
// the chase camera's pitch to it (straight down otherwise).
void LevelScene::ReadPlayerCameras(CPPlayer& player)
{
    chaseCamera->SetPitch(-1.5707964f);
    GameFiles& files = services_.core.files;
    const TiXmlElement* camera = TopElement(player, "camera");
    ReadAttribute(files, camera, "distance", preset0Distance);
    ReadAttribute(files, camera, "height", preset0Height);
    if (ReadAttribute(files, camera, "angle", preset0Angle))
        chaseCamera->SetPitch(preset0Angle * kDegrees);
    ReadAttribute(files, camera, "angle_div", preset0AngleDivisor);
    ReadAttribute(files, camera, "distance_div", preset0DistanceDivisor);
    ReadAttribute(files, camera, "blur", preset0Blur);
    ReadAttribute(files, camera, "fov", fieldOfView1);
    const TiXmlElement* camera2 = TopElement(player, "camera2");
    ReadAttribute(files, camera2, "distance", preset1Distance);
    ReadAttribute(files, camera2, "height", preset1Height);
    if (ReadAttribute(files, camera2, "angle", preset1Angle))
        chaseCamera->SetPitch(preset1Angle * kDegrees);
    ReadAttribute(files, camera2, "angle_div", preset1AngleDivisor);
    ReadAttribute(files, camera2, "distance_div", preset1DistanceDivisor);
    ReadAttribute(files, camera2, "blur", preset1Blur);
    ReadAttribute(files, camera2, "fov", fieldOfView2);
    const TiXmlElement* camera3 = TopElement(player, "camera3");
    ReadAttribute(files, camera3, "distance", preset2Forward);
    ReadAttribute(files, camera3, "height", preset2Upward);
    ReadAttribute(files, camera3, "blur", preset2Blur);
}

// The followed car, the lap, the path cursor, the blur and the paths on
// the terrain; also after a refused load: only what exists is touched.
void LevelScene::FinishLoad(RaceState& race)
{
    followedCar = playerCar.Get();
    GameData* gameData = Services().world.gameData;
    if (CPPlayer* player = playerCar.Get(); player && gameData)
        player->SetSide(gameData->GetPlayerSide());
    if (gameData) {
        gameData->SetLapTime(0.0f);
        gameData->SetLap(1);
    }
    if (trackPath)
        race.SetPathNodeHint(trackPath->GetFirstNode());
    if (PRender* render = Services().render.render) {
        render->SetMotionBlur(0.0f);
        render->SetBlurAlpha(255);
    }
    for (CPRef<CPSpline>* path : {&trackPath, &leftPath, &rightPath})
        if (CPSpline* spline = path->Get())
            spline->SnapNodesToTerrain(Services().world.physicWorld);
    if (CPPlayer* player = playerCar.Get())
        player->trackGuided = true;
}
