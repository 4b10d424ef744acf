// The world object functions on a small hand-made race scene: transforms and
// boxes, copies and lookups, shots, explosions and the lightning bolt, the
// rays, the push-away, the track path walks and the enemy placement.
#include "PChaseCamera.h"
#include "PEnemyData.h"
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PRandom.h"
#include "PRenderQueue.h"
#include "PScriptArgs.h"
#include "PScriptState.h"
#include "PShot.h"
#include "PlayerScene.h"
#include "test_math.h"

#include <cmath>
#include <set>
#include <string>

using namespace player_test;

namespace {

// Seeds the launcher's random numbers so that the next draw, taken modulo
// `modulus`, is `value`.
void SeedFirstDraw(int modulus, int value)
{
    // Tries seeds 1, 2, 3, … with a fresh CrtRandom each time until the first Next() leaves
    // `value` as its remainder. Seed 0 is never tried. `value` must lie in 0 to modulus-1, or no
    // seed can match. For example, SeedFirstDraw(60, 25) stops at the first seed whose first draw
    // is 25 modulo 60.
    uint32_t seed = 1;
    while (CrtRandom(seed).Next() % modulus != value)
        ++seed;
    // Reseeds the process generator with the seed just found. The next draw taken after this, here
    // the script function's first, gives the wanted remainder; any other draw taken in between
    // would shift it.
    LauncherSrand(ProcessContext().random, seed);
}

// Holds one Lua result flattened by Call. `text` is filled only for strings and `pointer` only for
// light userdata. `number` and `boolean` are filled for every type, so nil reads as 0 and false.
struct Value {
    int type = LUA_TNIL;
    double number = 0;
    bool boolean = false;
    std::string text;
    void* pointer = nullptr;
};

// Records the animation requests it gets.
struct AnimationLog : CPObject, GameDrawable {
    // Built on the process-wide object store that the scene's other objects are built on.
    AnimationLog() : CPObject(ProcessContext().objects) {}
    // Gives no copy of itself, so this drawable is never duplicated.
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override { return nullptr; }
    void SetOwner(CPGameObject*) override {}
    // Appends each request in arrival order with its restart flag, so a test can check both the
    // request fields and whether a restart was asked for.
    void SetAnimation(const AnimationRequest& r, bool restart) override { requests.emplace_back(r, restart); }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "AnimationLog"; }
    // Each stored request keeps its listener reference. The animation test empties this before the
    // scene goes away.
    std::vector<std::pair<AnimationRequest, bool>> requests;
};

// Sets up a PlayerScene with its own ScriptState over the scene's context, so the script functions
// act on the scene's level, groups, render and game data, and tests drive them through Run and
// Call.
class WorldFunctions : public PlayerScene {
  protected:
    // Where the scene's process state files its parts.
    LauncherContext& Context() { return state_->Context(); }
    void SetUp() override
    {
        PlayerScene::SetUp();
        // Files a recording shot under the group "super", so launches into that group land in
        // `launches` where the smart-bomb test reads them.
        groups_->AddToGroup("super", std::make_unique<RecordingShot>("super", &launches));
        scripts_.reset();
        // Builds the script state over the scene's own context, so every registered function sees
        // the level, paths and objects made by the scene helpers.
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        // Stops the test at once if the state has no Lua state, since every helper below uses L.
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        scripts_.reset(); // the script's copies and bolts go first
        PlayerScene::TearDown();
    }

    // Runs a chunk; its error message, or "" when it ran.
    std::string Run(const std::string& code)
    {
        // Empties the stack first, so the results of this chunk start at index 1; Call reads them
        // from there.
        lua_settop(L, 0);
        // Load errors and run errors take the same path, each leaving its message on top of the
        // stack.
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // lua_tostring gives null when the error value is neither a string nor a number (for
            // example error({})), and "(error)" is used then.
            const char* m = lua_tostring(L, -1);
            std::string message = m ? m : "(error)";
            // Clears the stack on failure, so a failed Call reads no results and returns an empty
            // vector.
            lua_settop(L, 0);
            return message;
        }
        return "";
    }

    // The results of a call.
    std::vector<Value> Call(const std::string& call)
    {
        // The "return " prefix keeps every result on the stack, because Run calls with
        // LUA_MULTRET.
        const std::string error = Run("return " + call);
        // A failed call is recorded but does not stop the test; Call then returns no values.
        EXPECT_EQ(error, "") << call;
        std::vector<Value> out;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            Value v;
            v.type = lua_type(L, i);
            // lua_tonumber converts numeric strings and gives 0 for anything else, so `number` is
            // set even for non-numbers.
            v.number = lua_tonumber(L, i);
            // Only nil and false read as false, so a returned 0 gives `boolean` true.
            v.boolean = lua_toboolean(L, i) != 0;
            if (v.type == LUA_TSTRING)
                v.text = lua_tostring(L, i);
            // Light userdata is read back through ArgObjectBase, the same path the script
            // functions use for their object arguments, so tests compare it with CPObject
            // pointers.
            if (v.type == LUA_TLIGHTUSERDATA)
                v.pointer = ArgObjectBase(L, i);
            out.push_back(v);
        }
        lua_settop(L, 0);
        return out;
    }

    // Publishes an object handle as a Lua global. A null object is pushed too, which is how the
    // tables below pass "no object".
    void Set(const char* name, CPObject* object)
    {
        PushObject(L, object);
        lua_setglobal(L, name);
    }

    // A car with a part box, so that rays meet it.
    CPPlayer* SolidCar(const Vector3& at)
    {
        // The position is set and the transform updated again after the part box is added, the
        // same order the other box tests use.
        CPPlayer* car = Car(at);
        car->GetPartBoxes().push_back(CPBoundingBox({}, {1, 2, 0.5f}));
        car->SetPosition(at);
        car->UpdateTransform();
        return car;
    }

    // The chase camera's scene view at eye, looking at target.
    CPPerspectiveCamera* Camera(const Vector3& eye, const Vector3& target)
    {
        // Fixes the screen size, so the projection and the screen fractions passed to
        // CrossInterfaceRay map to a known 800 by 600 view.
        ProcessContext().settings.ScreenWidth = 800;
        ProcessContext().settings.ScreenHeight = 600;
        // The camera is owned by the level, so it goes away when a test resets the level.
        CPCamera* camera = level->Own(std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera));
        level->SetCamera(camera);
        CPPerspectiveCamera* view = camera->GetFirstView();
        view->eye = eye;
        view->target = target;
        view->farPlane = 1000.0f;
        view->fieldOfView = 1.0f;
        // Marks the view and the projection dirty, so Update rebuilds both from the fields just
        // set.
        view->viewDirty = view->projectionDirty = 1;
        view->Update();
        return view;
    }

    // The impulses the fake kit was asked for on the car's body.
    std::vector<std::string> Impulses(CPPlayer* car) const
    {
        // Reads the log of the most recently made fake kit and keeps only lines for this car's
        // body. For example, "body ApplyImpulse -0,-72,-0 at 0,0,1" becomes "-0,-72,-0 at 0,0,1".
        std::vector<std::string> out;
        const std::string prefix = Body(car)->name + " ApplyImpulse ";
        for (const std::string& entry : ne_fake::Made().back()->log)
            if (entry.rfind(prefix, 0) == 0)
                out.push_back(entry.substr(prefix.size()));
        return out;
    }

    // Reset explicitly in TearDown, ahead of the scene.
    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
};

// The size check is an ASSERT inside a helper, so a wrong count returns from this helper only, and
// the calling test goes on.
void ExpectNumbers(const std::vector<Value>& values, std::vector<double> expected, double tolerance = 1e-4)
{
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i].type, LUA_TNUMBER) << i;
        EXPECT_NEAR(values[i].number, expected[i], tolerance) << i;
    }
}

} // namespace

TEST_F(WorldFunctions, SetRotationTurnsAboutXThenYThenZ)
{
    CPGameObject* box = Object("box");
    Set("box", box);
    // 1.5707964 is about π/2 about z, which takes the x axis (1, 0, 0) to (0, 1, 0).
    ASSERT_EQ(Run("SetRotation(box, 0, 0, 1.5707964)"), "");
    const Vector3 x(1, 0, 0);
    Vector3 turned;
    // D3DX treats vectors as rows, so the point is multiplied by the world matrix from the left.
    D3DXVec3TransformCoord(&turned, &x, &box->GetWorldMatrix());
    EXPECT_NEAR(turned.x, 0, 1e-5);
    EXPECT_NEAR(turned.y, 1, 1e-5);
    EXPECT_NEAR(turned.z, 0, 1e-5);

    // Every pair of turns, and all three, in the order x, y, z.
    const float angles[][3] = {{0.3f, 0.7f, 0}, {0.3f, 0, 1.1f}, {0, 0.7f, 1.1f}, {0.3f, 0.7f, 1.1f}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << "," << a[1] << "," << a[2]);
        // std::to_string writes six decimals (0.3f becomes "0.300000"), close enough for the 1e-5
        // checks below.
        ASSERT_EQ(Run("SetRotation(box, " + std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " +
                      std::to_string(a[2]) + ")"),
                  "");
        D3DXMATRIX rx, ry, rz, expected;
        D3DXMatrixRotationX(&rx, a[0]);
        D3DXMatrixRotationY(&ry, a[1]);
        D3DXMatrixRotationZ(&rz, a[2]);
        // With row vectors, rx * ry * rz applies the x turn first, then y, then z.
        expected = rx * ry * rz;
        // Only the 3 by 3 rotation part is compared; the translation row is left out.
        for (UINT r = 0; r < 3; ++r)
            for (UINT c = 0; c < 3; ++c)
                EXPECT_NEAR(box->GetWorldMatrix()(r, c), expected(r, c), 1e-5) << r << "," << c;
    }
}

TEST_F(WorldFunctions, PositionAndWorldBoxFollowSetPosition)
{
    // The size {1, 2, 3} shows up below as half-extents: the box spans position ±1, ±2, ±3.
    CPGameObject* box = Object("box", {}, {1, 2, 3});
    box->SetShadow(false);
    Set("box", box);
    ASSERT_EQ(Run("SetPosition(box, 10, 20, 30)"), "");
    ExpectNumbers(Call("GetPosition(box)"), {10, 20, 30});
    // The results are the position and then the world box corners: (10, 20, 30) minus and plus (1,
    // 2, 3) gives 9, 18, 27 and 11, 22, 33.
    ExpectNumbers(Call("GetBBoxInfo(box)"), {10, 20, 30, 9, 18, 27, 11, 22, 33});
    // A nil object gives at most one result rather than an error.
    EXPECT_TRUE(Call("GetPosition(nil)").size() <= 1);
}

TEST_F(WorldFunctions, SpeedAndRigidityComeFromTheRigidBodyOnly)
{
    CPPlayer* fast = Car({0, 0, 1});
    // A speed of √(3² + 4²) = 5 is expected.
    Body(fast)->velocity = {3, 4, 0, 0};
    CPPlayer* creeping = Car({10, 0, 1});
    // 0.0005² = 2.5e-7, which is under the threshold, so the speed reads as 0 while the car still
    // counts as rigid.
    Body(creeping)->velocity = {0.0005f, 0, 0, 0}; // squared below 0.000001
    CPGameObject* mill = Object("mill");
    auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, mill);
    // The negative mass makes an animated body. It reports speed 0 and is not rigid.
    data->SetBoxInertia(1, 1, 1, -1.0f); // an animated body
    mill->SetPhysicData(std::move(data));
    // Adding the object to the world is what creates the animated body that the next line checks.
    world_->AddObject(mill, true, 1);
    ASSERT_NE(mill->GetPhysicData()->GetAnimatedBody(), nullptr);
    CPGameObject* plain = Object("plain");

    const struct {
        const char* name;
        CPObject* object;
        double speed;
        bool rigid;
    } cases[] = {
        {"fast", fast, 5, true},    {"creeping", creeping, 0, true}, {"mill", mill, 0, false},
        {"plain", plain, 0, false}, {"none", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the "none" case this publishes a null handle, which must still give one speed of 0
        // and false.
        Set("o", c.object);
        ExpectNumbers(Call("GetObjectSpeed(o)"), {c.speed});
        const std::vector<Value> rigid = Call("IsRigid(o)");
        ASSERT_EQ(rigid.size(), 1u);
        EXPECT_EQ(rigid[0].boolean, c.rigid);
    }
}

TEST_F(WorldFunctions, CheckVisibleTestsTheHierarchyBoxAgainstTheChaseView)
{
    // The two boxes sit 20 units either side of the origin, so a view from the origin along +x
    // sees one and has the other behind it.
    CPGameObject* ahead = Object("ahead", {20, 0, 0});
    CPGameObject* behind = Object("behind", {-20, 0, 0});
    for (CPGameObject* o : {ahead, behind}) {
        o->GetPartBoxes().push_back(CPBoundingBox({}, {1, 1, 1}));
        o->SetPosition(o->GetPositionRef());
        o->UpdateTransform();
    }
    Set("ahead", ahead);
    Set("behind", behind);
    // Reading [0] relies on CheckVisible always giving one result, even with no camera or a nil
    // object.
    EXPECT_FALSE(Call("CheckVisible(ahead)")[0].boolean); // no camera yet
    // The eye is at the origin, looking along +x.
    Camera({0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(Call("CheckVisible(ahead)")[0].boolean);
    EXPECT_FALSE(Call("CheckVisible(behind)")[0].boolean);
    EXPECT_FALSE(Call("CheckVisible(nil)")[0].boolean);
}

TEST_F(WorldFunctions, FindShowAnimateAndCopyObjects)
{
    CPGameObject* car = Object("car");
    // This builds the hierarchy car → body → wheel, so FindObject on the car must search past
    // direct children.
    CPGameObject* body = Object("body", {}, {1, 1, 1}, car);
    CPGameObject* wheel = Object("wheel", {}, {1, 1, 1}, body);
    auto drawable = std::make_unique<AnimationLog>();
    AnimationLog* animations = drawable.get();
    // The body's drawable is the logger, so StartAnimation's request can be inspected.
    body->SetRenderObject(std::move(drawable), kRenderAnimated);
    Set("car", car);
    Set("body", body);
    Set("wheel", wheel);

    EXPECT_EQ(Call("FindObject(car, 'wheel')")[0].pointer, static_cast<CPObject*>(wheel));
    // An unknown name gives one null light userdata, not nil and not zero results.
    const std::vector<Value> missing = Call("FindObject(car, 'door')");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].type, LUA_TLIGHTUSERDATA);
    EXPECT_EQ(missing[0].pointer, nullptr);
    EXPECT_NE(Run("FindObject(car)"), ""); // the name is strict

    ASSERT_EQ(Run("SetObjectVisible(wheel, false)"), "");
    EXPECT_FALSE(wheel->IsVisible());

    // Only the name, play count and listener are passed; the other request fields checked below
    // take their defaults: speed 1, reportFrame -1, start offset 0, no restart.
    ASSERT_EQ(Run("StartAnimation(body, 'open', 3, car)"), "");
    ASSERT_EQ(animations->requests.size(), 1u);
    const auto& [request, restart] = animations->requests[0];
    EXPECT_EQ(request.name, "open");
    EXPECT_FLOAT_EQ(request.speed, 1.0f);
    EXPECT_EQ(request.playCount, 3);
    EXPECT_EQ(request.listener.Get(), static_cast<CPObject*>(car));
    EXPECT_EQ(request.reportFrame, -1);
    EXPECT_FLOAT_EQ(request.startOffset, 0.0f);
    EXPECT_FALSE(restart);
    animations->requests.clear(); // the listener goes first

    // The copy belongs to the script: one reference, no parent, its own
    // children.
    const std::vector<Value> copied = Call("Clone(body)");
    ASSERT_EQ(copied.size(), 1u);
    auto* copy = dynamic_cast<CPGameObject*>(static_cast<CPObject*>(copied[0].pointer));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, body);
    EXPECT_EQ(copy->GetName(), "body");
    // The single reference is the script's own; scripts_.reset() in TearDown drops it.
    EXPECT_EQ(copy->AddRefsSinceRelease(), 1);
    EXPECT_EQ(copy->GetParentObject(), nullptr);
    EXPECT_FALSE(copy->IsActive());
    // The copied wheel is a different object from the original wheel, so the children are copied
    // along with the body.
    CPObjectRef copiedWheel = copy->FindChild("wheel");
    EXPECT_TRUE(copiedWheel.IsValid());
    EXPECT_NE(copiedWheel.Get(), static_cast<CPObject*>(wheel));
    // A nil source gives no results at all.
    EXPECT_TRUE(Call("Clone(nil)").empty());
}

TEST_F(WorldFunctions, ShotFiresFromThePointInTheOwnersFrameUnlessWeaponsAreBlocked)
{
    CPGameObject* gun = Object("gun", {10, 0, 0});
    Set("gun", gun);
    // After this turn, the gun's local (1, 0, 0) points along world +y. That is why the launch
    // lands at (10, 0, 0) + (0, 1, 0) = (10, 1, 0).
    ASSERT_EQ(Run("SetRotation(gun, 0, 0, 1.5707964)"), "");
    // The three 9s past the point leave no trace: direction stays zero, value -1 and owner null.
    ASSERT_EQ(Run("Shot('trasser11', gun, 1, 0, 0, 9, 9, 9)"), "");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].group, "trasser11");
    EXPECT_NEAR(launches[0].position.x, 10, 1e-5);
    EXPECT_NEAR(launches[0].position.y, 1, 1e-5);
    EXPECT_NEAR(launches[0].position.z, 0, 1e-5);
    EXPECT_EQ(launches[0].direction, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(launches[0].value, -1.0f);
    EXPECT_EQ(launches[0].owner, nullptr);

    // From here on, a nil owner, blocked weapons, a nil group (an error) and a reset level each
    // launch nothing. The count therefore stays at 1.
    ASSERT_EQ(Run("Shot('trasser11', nil, 1, 0, 0)"), "");
    level->SetWeaponsBlocked(true);
    ASSERT_EQ(Run("Shot('trasser11', gun, 1, 0, 0)"), "");
    level->SetWeaponsBlocked(false);
    EXPECT_NE(Run("Shot(nil, gun, 1, 0, 0)"), ""); // the group is strict
    level.reset();
    ASSERT_EQ(Run("Shot('trasser11', gun, 1, 0, 0)"), "");
    EXPECT_EQ(launches.size(), 1u);
}

TEST_F(WorldFunctions, ExplosionsAndLinesNeedNoLevel)
{
    // With the level gone, explosions and lines still work, as the two launches and the line
    // vertices below show.
    level.reset();
    ASSERT_EQ(Run("Explosion('sparks', 1, 2, 3)"), "");
    ASSERT_EQ(Run("DirectionalExplosion('sparks', 4, 5, 6, 0, 0, 1)"), "");
    // A group that is not text is ignored.
    ASSERT_EQ(
        Run("Explosion({}, 1, 2, 3); Explosion(nil, 1, 2, 3); DirectionalExplosion(gun, 1, 2, 3, 0, 0, 1)"),
        "");
    // Only the two text-group calls launched. `gun` is no global in this test, so it reads as nil.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].group, "sparks");
    EXPECT_EQ(launches[0].position, Vector3(1, 2, 3));
    EXPECT_EQ(launches[0].direction, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(launches[0].value, -1.0f);
    EXPECT_EQ(launches[1].position, Vector3(4, 5, 6));
    EXPECT_EQ(launches[1].direction, Vector3(0, 0, 1));

    // One line gives two vertices. The first is coloured 0xFFFF0000, which is opaque red in ARGB
    // order, and the second sits at the end point.
    ASSERT_EQ(Run("DrawLine(1, 2, 3, 4, 5, 6)"), "");
    const std::vector<MeshVertex>& lines = Context().render->lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].diffuse, 0xFFFF0000u);
    EXPECT_EQ(Vector3(lines[1].x, lines[1].y, lines[1].z), Vector3(4, 5, 6));
}

TEST_F(WorldFunctions, SmartBombSpendsOneSuperWeaponAtTheFollowedCar)
{
    CPPlayer* car = Car({5, 6, 1});
    level->SetFollowedCar(car);
    Set("car", car);
    // This turn matters because the launch direction checked below is the car's forward axis.
    ASSERT_EQ(Run("SetRotation(car, 0, 0, 1.5707964)"), ""); // forward is now +x
    // Called once and discarded, so the later Menu() checks see only what SmartBomb sends.
    Menu();
    Context().gameData->drivenCar.superWeaponCount = 1;

    ASSERT_EQ(Run("SmartBomb()"), "");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].group, "super");
    EXPECT_EQ(launches[0].position, Vector3(5, 6, 1));
    EXPECT_NEAR(launches[0].direction.x, 1, 1e-5);
    EXPECT_NEAR(launches[0].direction.y, 0, 1e-5);
    EXPECT_EQ(Context().gameData->drivenCar.superWeaponCount, 0);
    // Spending a weapon sends exactly one message, and it starts with "update_game_interface".
    const std::vector<std::string> menu = Menu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].rfind("update_game_interface", 0), 0u);

    // None left: nothing spawns and nothing is said.
    ASSERT_EQ(Run("SmartBomb()"), "");
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_TRUE(Menu().empty());
    EXPECT_EQ(Context().gameData->drivenCar.superWeaponCount, 0);
}

TEST_F(WorldFunctions, ALightningBoltFliesWhileTheScriptStepsItAndReportsTheCarItStrikes)
{
    PRenderQueue* queue = Context().render->RenderQueue();
    // The arguments are the name, the start (0, 0, 1) and then (1, 0, 0). The bolt's head is
    // checked below to move to positive x.
    const std::vector<Value> started = Call("StartLighting('bolt', 0, 0, 1, 1, 0, 0)");
    ASSERT_EQ(started.size(), 1u);
    auto* bolt = dynamic_cast<CPLightning*>(static_cast<CPObject*>(started[0].pointer));
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->GetName(), "bolt");
    EXPECT_EQ(bolt->AddRefsSinceRelease(), 1);
    EXPECT_EQ(bolt->start, Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(bolt->strength, 10.0f); // launched with 10
    EXPECT_FALSE(bolt->playerTarget);
    // The strike group here is the one whose launch is checked when the bolt strikes a car.
    EXPECT_EQ(bolt->hitGroup, "sparks");
    Set("bolt", bolt);

    // BeginFrame empties the queue's blocks, so the check after each step sees only what that step
    // drew.
    queue->BeginFrame();
    // 1 means the bolt is still flying.
    ExpectNumbers(Call("UpdateTrasser(bolt)"), {1});
    EXPECT_FALSE(queue->GetFrameBlocks().empty());
    EXPECT_GT(bolt->GetHead().x, 0.0f);

    // Spent: -1, and not drawn.
    ProcessContext().clocks.frameTime = 10.0f;
    queue->BeginFrame();
    ExpectNumbers(Call("UpdateTrasser(bolt)"), {-1});
    EXPECT_TRUE(queue->GetFrameBlocks().empty());
    ExpectNumbers(Call("UpdateTrasser(nil)"), {-1});

    // A car at the head: struck at once, the car as second result.
    ProcessContext().clocks.frameTime = 1.0f / 60.0f;
    CPPlayer* car = SolidCar({5, 0, 1});
    level->SetFollowedCar(car);
    // The handle is kept in a global because each Run is its own chunk. The bolt starts at the
    // followed car's position (5, 0, 1), so the first step strikes.
    ASSERT_EQ(Run("struck = StartLighting('bolt2', 5, 0, 1, 1, 0, 0)"), "");
    const std::vector<Value> step = Call("UpdateTrasser(struck)");
    ASSERT_EQ(step.size(), 2u);
    // A strike returns 0 followed by the struck car, and launches the bolt's strike group.
    EXPECT_EQ(step[0].number, 0);
    EXPECT_EQ(step[1].pointer, static_cast<CPObject*>(car));
    ASSERT_FALSE(launches.empty());
    EXPECT_EQ(launches.back().group, "sparks");

    // A nil name makes no bolt and gives no results.
    EXPECT_TRUE(Call("StartLighting(nil, 0, 0, 1, 1, 0, 0)").empty());
}

TEST_F(WorldFunctions, CrossPlayerRayGivesTheOffsetWhenFreeAndTheUnitDirectionWhenBlocked)
{
    level->SetPlayerCar(Car({5, 0, 1}));
    // The first three arguments are the start and the last three the offset. With nothing in the
    // way, the call returns true and the offset unchanged.
    std::vector<Value> r = Call("CrossPlayerRay(0, 0, 1, 3, 4, 0)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].boolean);
    ExpectNumbers({r[1], r[2], r[3]}, {3, 4, 0});

    CPGameObject* wall = Object("wall", {2, 0, 1});
    // The wall is thin in x and wide in y and z, standing across the ray's path at x = 2.
    wall->GetPartBoxes().push_back(CPBoundingBox({}, {0.5f, 5, 5}));
    wall->SetPosition({2, 0, 1});
    wall->UpdateTransform();
    // Only objects added to the level take part in the ray test.
    level->AddObject(wall);
    r = Call("CrossPlayerRay(0, 0, 1, 10, 0, 0)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FALSE(r[0].boolean);
    // Blocked, the call gives the offset divided by its length: (10, 0, 0) / 10 = (1, 0, 0).
    ExpectNumbers({r[1], r[2], r[3]}, {1, 0, 0});

    // A zero offset has no direction: zeros, not 0/0.
    r = Call("CrossPlayerRay(0, 0, 1, 0, 0, 0)");
    ExpectNumbers({r[1], r[2], r[3]}, {0, 0, 0});

    // With no level the call reports blocked, and (3, 4, 0) / 5 = (0.6, 0.8, 0).
    level.reset();
    r = Call("CrossPlayerRay(0, 0, 1, 3, 4, 0)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FALSE(r[0].boolean);
    ExpectNumbers({r[1], r[2], r[3]}, {0.6, 0.8, 0});
}

TEST_F(WorldFunctions, CrossInterfaceRayCastsFromTheEyeAndGivesTheGroundPoint)
{
    // Without a level: false, a null handle, 0, 0, 0.
    std::vector<Value> r = Call("CrossInterfaceRay(0.5, 0.5)");
    // At this point neither a player car nor a camera has been set.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_FALSE(r[0].boolean);
    EXPECT_EQ(r[1].type, LUA_TLIGHTUSERDATA);
    EXPECT_EQ(r[1].pointer, nullptr);
    ExpectNumbers({r[2], r[3], r[4]}, {0, 0, 0});

    level->SetPlayerCar(Car({0, 0, 1}));
    // The eye is at height 10, looking at (10, 0, 0). The centre of the screen therefore meets z =
    // 0 exactly at the target.
    Camera({0, 0, 10}, {10, 0, 0});
    // The centre of the screen looks along the view; nothing is hit, the
    // ground point is where the view meets z = 0.
    r = Call("CrossInterfaceRay(0.5, 0.5)");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_FALSE(r[0].boolean);
    EXPECT_EQ(r[1].pointer, nullptr);
    ExpectNumbers({r[2], r[3], r[4]}, {10, 0, 0}, 1e-3);

    // A crate with a script object on the ground there.
    ScriptObject script(ProcessContext().objects, "crate_script", {}, Context().commands);
    CPGameObject* crate = Object("crate", {10, 0, 0});
    // Only the child part has a box, yet the hit reports the crate's script object. A hit on a
    // part is therefore answered with the script object found on its parent.
    CPGameObject* part = Object("part", {}, {1, 1, 1}, crate);
    part->GetPartBoxes().push_back(CPBoundingBox({}, {1, 1, 1}));
    crate->SetScriptObject(&script);
    crate->SetPosition({10, 0, 0});
    crate->UpdateTransform();
    level->AddObject(crate);
    r = Call("CrossInterfaceRay(0.5, 0.5)");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(r[0].boolean);
    EXPECT_EQ(r[1].pointer, static_cast<CPObject*>(&script));
    // Only x and y are checked: the hit is on the crate's box, not on the ground.
    ExpectNumbers({r[2], r[3]}, {10, 0}, 1e-3);
    level->SetObjects({});
}

TEST_F(WorldFunctions, CheckIntersectionPushesOnlyDarkSideCarsAmongTheFirstFive)
{
    // Every car stands at (0, 0) moving along +y, but for one just off it.
    const struct {
        // Each row gives a car's side flags, its x position and whether it should be pushed.
        int32_t side;
        float x;
        bool pushed;
    } cars[] = {
        {CPPlayer::kDarkSide, 0, true},     // the followed car
        {CPPlayer::kLightSide, 0, false},   // opponent 1
        {CPPlayer::kDarkSide, 0, true},     // opponent 2
        {CPPlayer::kDarkSide, 0.5f, false}, // opponent 3: outside radius 0
        {CPPlayer::kDarkSide | CPPlayer::kLightSide, 0, true},
        {0, 0, false},
        {CPPlayer::kDarkSide, 0, false}, // opponent 6: never tested
    };
    std::vector<CPPlayer*> made;
    for (size_t i = 0; i < std::size(cars); ++i) {
        CPPlayer* car = Car({cars[i].x, 0, 1});
        // The side flags decide the push: a car with the dark bit set is pushed, one with only the
        // light bit or no bits is not.
        car->sideFlags = cars[i].side;
        car->GetCar()->velocity = {0, 2, 0, 0};
        made.push_back(car);
        // Car 0 is the followed car and the rest are added as opponents in order. That order
        // decides which five opponents are tested, so the last one is never reached.
        if (i == 0)
            level->SetFollowedCar(car);
        else
            level->AddOpponent(car);
    }
    // Here the fourth argument is the radius, 0, so only cars exactly at (0, 0) count. The car at
    // x = 0.5 is left alone.
    ASSERT_EQ(Run("CheckIntersection(0, 0, 99, 0)"), "");
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> impulses = Impulses(made[i]);
        if (cars[i].pushed) {
            // Every pushed car gets the same single impulse, pointing against its +y velocity and
            // applied at its own position (0, 0, 1).
            EXPECT_EQ(impulses, std::vector<std::string>{"-0,-72,-0 at 0,0,1"});
        } else {
            EXPECT_TRUE(impulses.empty());
        }
    }
}

TEST_F(WorldFunctions, PathWalksFindNodesAlongTheRing)
{
    CPSpline* path = StraightPath({0, 0, 0}, {200, 0, 0});
    CPLine* first = path->GetFirstNode();
    ASSERT_NE(first, nullptr);
    size_t ring = 1;
    // The nodes form a circular list, so counting `next` steps until back at the first node gives
    // the ring's length.
    for (CPLine* n = first->next; n != first; n = n->next)
        ++ring;
    // More than six nodes are needed, because the checks below use nodes 2, 4 and 5 and also index
    // ring + 2.
    ASSERT_GT(ring, 6u);
    std::vector<CPLine*> nodes{first};
    for (size_t i = 1; i < ring; ++i)
        nodes.push_back(nodes.back()->next);

    ExpectNumbers(Call("GetSplineLineCount()"), {1});
    // Zero, negative and huge negative indices all give the first node.
    for (const char* index : {"0", "-1", "-1e10"})
        ExpectNumbers(Call(std::string("GetSplineLinePoint(") + index + ")"),
                      {first->centre.x, first->centre.y, first->centre.z});
    ExpectNumbers(Call("GetSplineLinePoint(2)"),
                  {nodes[2]->centre.x, nodes[2]->centre.y, nodes[2]->centre.z});
    // Index ring + 2 gives the same node as index 2, so indices wrap around the ring.
    ExpectNumbers(Call("GetSplineLinePoint(" + std::to_string(ring + 2) + ")"),
                  {nodes[2]->centre.x, nodes[2]->centre.y, nodes[2]->centre.z});
    // The node is picked by remainder. With a ring of 7, for example, 2000000000 % 7 = 5.
    const CPLine* far = nodes[2000000000 % ring]; // a ring is not walked round twice
    ExpectNumbers(Call("GetSplineLinePoint(2e9)"), {far->centre.x, far->centre.y, far->centre.z});

    // At the centre of node 5 the first node within 20 is node 4; k counts
    // back (k > 0) or on (k < 0) from it.
    const Vector3 at = nodes[5]->centre;
    const struct {
        int k;
        size_t node;
    } steps[] = {{0, 4}, {2, 2}, {-1, 5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.k);
        const std::vector<Value> r = Call("GetClosestLineCenter(" + std::to_string(at.x) + ", " +
                                          std::to_string(at.y) + ", 0, " + std::to_string(s.k) + ")");
        // Each result is the chosen node's x and y, then 0.5, then π/2. The z passed in is 0.
        ExpectNumbers(r, {nodes[s.node]->centre.x, nodes[s.node]->centre.y, 0.5, kPi - kPi / 2});
    }
    // A point 500 away from the path finds no node and gives no results.
    EXPECT_TRUE(Call("GetClosestLineCenter(0, 500, 0, 0)").empty());
}

TEST_F(WorldFunctions, ThePathCursorStartsAfreshOnEveryLevel)
{
    CPPlayer* car = Car({50, 0, 0});
    level->SetFollowedCar(car);
    level->SetFollowedYaw(0.25f);
    StraightPath({0, 0, 0}, {200, 0, 0});
    // The first result is the followed yaw set just above. The second is π for this path along +x.
    ExpectNumbers(Call("GetPlayerSplineAngle()"), {0.25, kPi});
    ExpectNumbers(Call("GetPlayerSplineAngle(true)"), {0.25, kPi});

    // Delete the level and its path, load another, call: the cursor must not
    // lead into the deleted path.
    level.reset();
    // The old path is dropped along with the level. With no level, the call gives no results.
    paths_.clear();
    EXPECT_TRUE(Call("GetPlayerSplineAngle()").empty());
    level = std::make_unique<CPLevel>(Context());
    level->MakeCurrent();
    level->SetFollowedCar(car);
    car->SetPosition({0, 50, 0});
    // The new path runs along +y, and its first node's heading must come back. Any value from the
    // deleted path would not match it.
    StraightPath({0, 0, 0}, {0, 200, 0});
    const std::vector<Value> r = Call("GetPlayerSplineAngle()");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[1].number, level->GetPath()->GetFirstNode()->heading, 1e-5);
    EXPECT_GT(r[1].number, 0);
}

TEST_F(WorldFunctions, EnemyDataOfAnUnknownNameIsEmptyAndEntersNothing)
{
    // The row's fields are 1.5, 2.5, "first", "second", "third". The call returns them in a
    // different order: 1.5, "second", 2.5, "first", "third".
    EnemyDataTable(ProcessContext())["tank"] = {1.5f, 2.5f, "first", "second", "third"};
    const std::vector<Value> r = Call("GetEnemyData('tank')");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].number, 1.5);
    EXPECT_EQ(r[1].text, "second");
    EXPECT_EQ(r[2].number, 2.5);
    EXPECT_EQ(r[3].text, "first");
    EXPECT_EQ(r[4].text, "third");

    const std::vector<Value> fresh = Call("GetEnemyData('ghost')");
    ASSERT_EQ(fresh.size(), 5u);
    EXPECT_EQ(fresh[0].number, 0);
    EXPECT_EQ(fresh[1].text, "");
    EXPECT_FALSE(EnemyDataTable(ProcessContext()).count("ghost"));
    // The name is strict: calling with no argument raises.
    EXPECT_NE(Run("GetEnemyData()"), "");
    // The table lives in the process context, so the rows are removed to keep them out of other
    // tests.
    EnemyDataTable(ProcessContext()).erase("tank");
    EnemyDataTable(ProcessContext()).erase("ghost");
}

TEST_F(WorldFunctions, EnemySpawnPointsLieNextToTheTargetOrAroundTheFollowedCar)
{
    level->SetWidth(200);
    level->SetDepth(200); // spawns inside |x|, |y| <= 80
    const struct {
        const char* call;
        bool found;
        double x, y;
    } targets[] = {
        {"GetPositionForEnemy('s', 1, 'gate', 10, 20)", true, 12, 22},
        {"GetPositionForEnemy('s', 1, 'gate', 78, -82)", true, 80, -80},
        {"GetPositionForEnemy('s', 1, 'gate', 79, 0)", false, 81, 2},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.call);
        const std::vector<Value> r = Call(t.call);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].boolean, t.found);
        ExpectNumbers({r[1], r[2]}, {t.x, t.y});
    }
    // With no target and no followed car, the call gives no results.
    EXPECT_TRUE(Call("GetPositionForEnemy('s', 1)").empty()); // no followed car

    // Around the car: on the edge of the 70-wide square, or 35 ahead (-y)
    // of a moving car.
    CPPlayer* car = Car({5, 5, 0});
    level->SetFollowedCar(car);
    // A parked car and a moving car are each tried with 40 seeds.
    for (float speed : {0.0f, 10.0f}) {
        level->SetFollowedCarSpeed(speed);
        int ahead = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            LauncherSrand(ProcessContext().random, seed);
            const std::vector<Value> r = Call("GetPositionForEnemy('s', 1)");
            ASSERT_EQ(r.size(), 3u);
            EXPECT_TRUE(r[0].boolean);
            const double dx = r[1].number - 5, dy = r[2].number - 5;
            // A point on the square's edge is 35 from the car in its larger axis. A point "in
            // front" is 35 away in a straight line and more than 30 toward -y.
            const bool onEdge = std::fabs(std::max(std::fabs(dx), std::fabs(dy)) - 35) < 1e-4;
            const bool inFront = std::fabs(std::hypot(dx, dy) - 35) < 1e-3 && dy < -30;
            EXPECT_TRUE(onEdge || inFront) << seed << ": " << dx << ", " << dy;
            ahead += inFront && !onEdge;
        }
        // Only the moving car gets spawns ahead; the parked one gets none.
        EXPECT_EQ(ahead > 0, speed > 2) << speed;
        EXPECT_LT(ahead, 40) << speed << ": one draw in five keeps a moving car's spawns on the edge";
    }

    // A level too small for any point: two misses, found false.
    level->SetWidth(40);
    level->SetDepth(40);
    EXPECT_FALSE(Call("GetPositionForEnemy('s', 1)")[0].boolean);
}

// Around a moving car the call's first draw decides: a multiple of five puts
// the spawn on the square's edge, any other draw ahead of the car. The draws
// below tell five apart from four and six (25 is a multiple of five only,
// 24 of four and six only).
TEST_F(WorldFunctions, AMovingCarsSpawnIsOnTheEdgeWhenTheFirstDrawIsAMultipleOfFive)
{
    level->SetWidth(200);
    level->SetDepth(200);
    level->SetFollowedCar(Car({5, 5, 0}));
    level->SetFollowedCarSpeed(10);
    for (const auto& c : {std::pair{25, true}, std::pair{24, false}}) {
        SCOPED_TRACE(c.first);
        // 60 is a multiple of 4, 5 and 6, so a remainder modulo 60 fixes the remainder modulo
        // each. 25 leaves 0, 1 and 1 for 5, 4 and 6; 24 leaves 4, 0 and 0.
        SeedFirstDraw(60, c.first);
        const std::vector<Value> r = Call("GetPositionForEnemy('s', 1)");
        ASSERT_EQ(r.size(), 3u);
        ASSERT_TRUE(r[0].boolean);
        const double dx = r[1].number - 5, dy = r[2].number - 5;
        const bool onEdge = std::fabs(std::max(std::fabs(dx), std::fabs(dy)) - 35) < 1e-4;
        EXPECT_EQ(onEdge, c.second) << dx << ", " << dy;
    }
}

TEST_F(WorldFunctions, EnemyTypesComeFromNearSourcesElseFromTheCheckpoint)
{
    CPPlayer* car = Car({1, 2, 0});
    level->SetFollowedCar(car);
    GameData& data = *Context().gameData;
    // The source is 30 from the car at (1, 2, 0), inside the near band, and on side true.
    data.sources["3"] = {SourceInfo{{31, 2, 0}, true, 0, ParseWeightedList("tank,100")}};
    // Checkpoint numbers count from 1, so checkpoint 3 reads missions[2], the last record.
    data.missions.resize(3);
    data.missions[2].enemies = ParseWeightedList("jeep,100");

    const struct {
        const char* call;
        std::string type;
        bool found;
        double x, y;
    } cases[] = {
        {"GetEnemyType(3, true)", "tank", true, 31, 2},
        {"GetEnemyType(3, false)", "jeep", false, 1, 2},   // wrong side: checkpoint 3's types
        {"GetEnemyType('3', false)", "jeep", false, 1, 2}, // the same as text
        {"GetEnemyType(9, false)", "", false, 1, 2},       // past the mission records
        {"GetEnemyType(0, false)", "", false, 1, 2},
    };
    // Each row gives the type, whether a source was used, and its position. Without a near source,
    // the car's own x and y are returned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::vector<Value> r = Call(c.call);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].text, c.type);
        EXPECT_EQ(r[1].boolean, c.found);
        ExpectNumbers({r[2], r[3]}, {c.x, c.y});
    }
}

// The checkpoint's enemy list "jeep,30;tank,70": a roll of 0 to 29 picks the
// jeep, 30 (the jeep's upper bound) to 99 the tank.
TEST_F(WorldFunctions, AnEnemyRollOnABoundPicksTheNextType)
{
    CPPlayer* car = Car({1, 2, 0});
    level->SetFollowedCar(car);
    GameData& data = *Context().gameData;
    // Checkpoint 1 reads missions[0].
    data.missions.resize(1);
    data.missions[0].enemies = ParseWeightedList("jeep,30;tank,70");
    const struct {
        int roll;
        const char* type;
    } cases[] = {{0, "jeep"}, {29, "jeep"}, {30, "tank"}, {99, "tank"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roll);
        // Fixes the first draw modulo 100 to the roll. For example, a roll of 30 lands on the
        // jeep's upper bound and picks the tank.
        SeedFirstDraw(100, c.roll);
        const std::vector<Value> r = Call("GetEnemyType(1, false)");
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].text, c.type);
    }
}

TEST_F(WorldFunctions, ASourceIsNearStrictlyBetween25And40)
{
    CPPlayer* car = Car({0, 0, 0});
    level->SetFollowedCar(car);
    const struct {
        Vector3 at;
        bool side;
        bool near;
    } cases[] = {
        {{25, 0, 0}, true, false}, {{0, 40, 0}, true, false}, {{30, 0, 0}, true, true},
        {{0, 0, 30}, true, true},  {{20, 0, 20}, true, true}, {{30, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z << " side " << c.side);
        // The "ring" list is replaced with one source per case, so earlier cases do not carry
        // over.
        Context().gameData->sources["ring"] = {SourceInfo{c.at, c.side, 0, {}}};
        const std::vector<Value> r = Call("IsEnemySourceNear(true, 'ring')");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].boolean, c.near);
    }
    EXPECT_FALSE(Call("IsEnemySourceNear(true, 'nowhere')")[0].boolean);
}

TEST_F(WorldFunctions, FunctionsThatNeedALevelGiveNothingWithoutOne)
{
    level.reset();
    for (const char* call : {"GetPlayerSplineAngle()", "GetSplineLinePoint(1)",
                             "GetClosestLineCenter(0, 0, 0, 0)", "GetPositionForEnemy('s', 1, 'gate', 1, 2)",
                             "GetEnemyType(1, true)", "IsEnemySourceNear(true, 'ring')"}) {
        SCOPED_TRACE(call);
        // Each level-dependent call gives no results without a level, rather than raising.
        EXPECT_TRUE(Call(call).empty());
    }
    // CheckIntersection gives no results either, but must still run without error.
    ASSERT_EQ(Run("CheckIntersection(0, 0, 0, 10)"), "");
}

TEST_F(WorldFunctions, WithALevelEveryFunctionTakesWrongArguments)
{
    // The setup gives each function a level state that reaches its level branches: a followed
    // dark-side car with a part box, an opponent, speed 10, a path, a camera, a source on
    // checkpoint 1, and super weapons.
    CPPlayer* car = SolidCar({0, 0, 1});
    car->sideFlags = CPPlayer::kDarkSide;
    level->SetFollowedCar(car);
    level->SetPlayerCar(car);
    level->AddOpponent(Car({3, 0, 1}));
    level->SetFollowedCarSpeed(10);
    StraightPath({0, 0, 0}, {200, 0, 0});
    Camera({0, 0, 10}, {10, 0, 0});
    Context().gameData->sources["1"] = {SourceInfo{{30, 0, 0}, true, 0, ParseWeightedList("tank,100")}};
    Context().gameData->drivenCar.superWeaponCount = 3;
    const char* names[] = {
        "SetPosition",
        "GetPosition",
        "SetRotation",
        "GetBBoxInfo",
        "GetObjectSpeed",
        "IsRigid",
        "CheckVisible",
        "SetObjectVisible",
        "FindObject",
        "Clone",
        "StartAnimation",
        "Shot",
        "Explosion",
        "DirectionalExplosion",
        "SmartBomb",
        "StartLighting",
        "UpdateTrasser",
        "DrawLine",
        "CrossPlayerRay",
        "CrossInterfaceRay",
        "CheckIntersection",
        "GetPlayerSplineAngle",
        "GetSplineLineCount",
        "GetSplineLinePoint",
        "GetClosestLineCenter",
        "GetEnemyData",
        "AddEnemy",
        "GetPositionForEnemy",
        "GetEnemyType",
        "IsEnemySourceNear",
    };
    // The sets cover missing values, nil, a zero handle, wrong types, a file handle, NaN, ±1e300
    // (beyond float range) and a numeric string.
    const char* argumentSets[] = {
        "",
        "nil",
        "StringToPointer('0')",
        "car, 'x', 1, 2, 3",
        "{}",
        "io.stdout",
        "0/0, 1e300, -1e300, 0/0",
        "1, true, 'x', 0/0, 1e300",
        "'1', 1e300, -1e300, 1e300, -1e300, 0/0, 1",
    };
    Set("car", car);
    for (const char* name : names)
        for (const char* arguments : argumentSets) {
            SCOPED_TRACE(std::string(name) + "(" + arguments + ")");
            // Run clears the stack on both success and failure, so results never pile up between
            // calls.
            const std::string error = Run(std::string("return ") + name + "(" + arguments + ")");
            // Only the strict texts raise.
            const bool strict = std::string(name) == "FindObject" || std::string(name) == "Shot" ||
                                std::string(name) == "GetEnemyData";
            EXPECT_TRUE(error.empty() || strict) << error;
        }
    level->SetOpponents({});
}
