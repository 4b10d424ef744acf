/*
 * Tests the script functions that act on game objects, using a car -> body -> wheel hierarchy with
 * a ScriptObject on the car and an AnimatedDouble drawn by the body, all exposed to Lua as
 * globals. Each test runs Lua through Run and then inspects the C++ objects directly: child and
 * parent lookups, visibility and collision flags, commands queued to the car's script, animation
 * requests, world transforms and activation. Most calls are paired with a nil or non-game-object
 * handle to show that such handles are ignored or give the null handle.
 */
#include "PDrawable.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "ScriptTestUtil.h"

#include <memory>

namespace {

// An animated mesh that records the animation requests it gets.
struct AnimatedDouble : CPObject, GameDrawable {
    // The object is registered with the process object registry; CopyFor and SetOwner do nothing,
    // and only SetAnimation keeps anything.
    AnimatedDouble() : CPObject(ProcessContext().objects) {}
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override { return nullptr; }
    void SetOwner(CPGameObject*) override {}
    void SetAnimation(const AnimationRequest& r, bool restart) override
    {
        // Requests and restart flags are appended together, so requests[i] and restarts[i] belong
        // to the same call.
        requests.push_back(r);
        restarts.push_back(restart);
    }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "AnimatedDouble"; }
    std::vector<AnimationRequest> requests;
    std::vector<bool> restarts;
};

// car -> body -> wheel, with a script object on the car.
class GameObjectFunctions : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        script = std::make_unique<ScriptObject>(ProcessContext().objects, "car_script",
                                                std::vector<std::string>{}, Context().commands);
        car = std::make_unique<CPGameObject>(ProcessContext().objects, "car");
        body = std::make_unique<CPGameObject>(ProcessContext().objects, "body");
        wheel = std::make_unique<CPGameObject>(ProcessContext().objects, "wheel");
        body->AddChild(wheel.get());
        car->AddChild(body.get());
        car->SetScriptObject(script.get());
        auto drawable = std::make_unique<AnimatedDouble>();
        // The raw pointer is taken before the unique_ptr moves into body, which then owns the
        // drawable; animated stays valid only while body lives.
        animated = drawable.get();
        body->SetRenderObject(std::move(drawable), kRenderAnimated);
        for (auto [name, object] : {std::pair<const char*, CPObject*>{"car", car.get()},
                                    {"body", body.get()},
                                    {"wheel", wheel.get()},
                                    {"script", script.get()}}) {
            // PushObject leaves the object's handle on the stack and lua_setglobal pops it into a
            // global of the given name.
            PushObject(L, object);
            lua_setglobal(L, name);
        }
    }
    void TearDown() override
    {
        // The objects go while the process state they were made in holds
        // its kernel: a task it still lists is ended and left to the state.
        car.reset();
        // All four objects are destroyed before the base teardown, the car first and the script
        // last.
        body.reset();
        wheel.reset();
        script.reset();
        ScriptTest::TearDown();
    }
    std::unique_ptr<ScriptObject> script;
    std::unique_ptr<CPGameObject> car, body, wheel;
    AnimatedDouble* animated = nullptr;
};

TEST_F(GameObjectFunctions, ChildAndParentLookUpsGiveHandlesOrNull)
{
    // Seven comparisons, all expected true: an exact name finds the start object itself and
    // grandchildren, while a partial name, a name above the start object and a nil start each give
    // the null handle.
    ASSERT_EQ(Run("return GetChildObject(car, 'car') == car, GetChildObject(car, 'wheel') == wheel, "
                  "GetChildObject(car, 'whe') == StringToPointer('0'), GetChildObject(nil, 'car') == "
                  "StringToPointer('0'), "
                  "GetParentObject(wheel) == body, GetParentObject(car) == StringToPointer('0'), "
                  "GetChildObject(body, 'car') == StringToPointer('0')"),
              "");
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(lua_toboolean(L, i)) << i;
    EXPECT_NE(Run("GetChildObject(nil, {})"), "");              // the name is strict, even with a nil object
    EXPECT_EQ(Run("return GetChildObject(script, 'car')"), ""); // not a game object: null
    EXPECT_EQ(lua_touserdata(L, 1), nullptr);
}

TEST_F(GameObjectFunctions, FlagsAndCommandsToTheObjectsScript)
{
    // nil counts as false for SetCollision, a nil object is ignored, and the number 1 counts as
    // true for SetVisible.
    ASSERT_EQ(Run("SetVisible(body, false) SetCollision(wheel, nil) SetVisible(nil, true)"), "");
    EXPECT_FALSE(body->IsVisible());
    EXPECT_FALSE(wheel->GetCollision());
    ASSERT_EQ(Run("SetVisible(body, 1)"), "");
    EXPECT_TRUE(body->IsVisible());

    ASSERT_TRUE(Context().kernel->AddTask(script.get()));
    // The parameter text is split at commas outside quotes, with the quotes removed, so
    // '1.50,"a,b"' gives "1.50" and "a,b"; the nil target adds nothing, and the wheel has no
    // script, so only one command is queued.
    ASSERT_EQ(Run("SendCommandByObject(car, 'damage', '1.50,\"a,b\"') SendCommandByObject(nil, {}, {}) "
                  "SendCommandByObject(wheel, 'lost', '')"),
              "");
    ASSERT_TRUE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand()->command, "damage");
    EXPECT_EQ(script->GetCurrentCommand()->params, (std::vector<std::string>{"1.50", "a,b"}));
    EXPECT_FALSE(script->SetNextCommand()); // the wheel has no script object of its own
    // With a real object a table as the command name raises, whereas the same wrong arguments with
    // a nil object passed silently above.
    EXPECT_NE(Run("SendCommandByObject(car, {}, '')"), "");
}

TEST_F(GameObjectFunctions, SetAnimationWithOnlyANameFreezesTheFirstFrameEndlessly)
{
    // SetAnimation on the car reaches the body's animated drawable; with only a name given, speed,
    // play count and report frame are 0, there is no listener and no restart.
    ASSERT_EQ(Run("SetAnimation(car, 'idle')"), "");
    ASSERT_EQ(animated->requests.size(), 1u); // passed down to the animated child
    const AnimationRequest& r = animated->requests[0];
    EXPECT_EQ(r.name, "idle");
    EXPECT_EQ(r.speed, 0.0f);
    EXPECT_EQ(r.playCount, 0);
    EXPECT_EQ(r.reportFrame, 0);
    EXPECT_FALSE(r.listener.IsValid());
    EXPECT_FALSE(animated->restarts[0]);

    ASSERT_EQ(
        Run("SetAnimation(body, 'run', 1.5, 2.9, -1, script) SetAnimation(body) SetAnimation(nil, 'x')"), "");
    ASSERT_EQ(animated->requests.size(), 2u);
    EXPECT_EQ(animated->requests[1].speed, 1.5f);
    EXPECT_EQ(animated->requests[1].playCount, 2);
    EXPECT_EQ(animated->requests[1].reportFrame, -1);
    EXPECT_EQ(animated->requests[1].listener.Get(), script.get());
}

TEST_F(GameObjectFunctions, SetPTransformationMovesTheSubtreeIntoTheFrame)
{
    // The wheel sits one unit along z below the car, and UpdateTransform computes the world
    // matrices before the baseline is read.
    wheel->SetPosition(Vector3{0.0f, 0.0f, 1.0f});
    car->UpdateTransform();
    const D3DXMATRIX before = wheel->GetWorldMatrix();
    ASSERT_EQ(Run("SetPTransformation(car, 1, 2, 3, 0, 0, 0) SetPTransformation(nil, 5, 5, 5)"), "");
    const D3DXMATRIX& after = wheel->GetWorldMatrix();
    // _41, _42 and _43 hold the translation row of the D3DX matrix, so the wheel moves by exactly
    // (1, 2, 3); the call on nil changes nothing.
    EXPECT_FLOAT_EQ(after._41, before._41 + 1.0f);
    EXPECT_FLOAT_EQ(after._42, before._42 + 2.0f);
    EXPECT_FLOAT_EQ(after._43, before._43 + 3.0f);
    EXPECT_FLOAT_EQ(car->GetWorldMatrix()._41, 1.0f);

    // Rotation first, then translation: a yaw of a quarter turn turns the
    // wheel's offset along z into one along x before moving it.
    ASSERT_EQ(Run("SetPTransformation(car, 1, 2, 3, math.pi / 2, 0, 0)"), "");
    // With the quarter-turn yaw the wheel's z offset of 1 becomes x: x = 1 + 1 = 2, y = 2, z = 3 +
    // 0 = 3.
    EXPECT_NEAR(wheel->GetWorldMatrix()._41, 2.0f, 1e-5);
    EXPECT_NEAR(wheel->GetWorldMatrix()._42, 2.0f, 1e-5);
    EXPECT_NEAR(wheel->GetWorldMatrix()._43, 3.0f, 1e-5);
}

TEST_F(GameObjectFunctions, ActivationStartsAndStopsTheObjectsScript)
{
    // 450.9 is truncated to priority 450; activating the car starts its script and queues an
    // add_object command on it.
    ASSERT_EQ(Run("ActivateObject(car, 450.9)"), "");
    EXPECT_TRUE(car->IsActive());
    EXPECT_TRUE(script->IsRunning());
    EXPECT_EQ(script->GetPriority(), 450);
    ASSERT_TRUE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand()->command, "add_object");
    ASSERT_EQ(Run("DeactivateInterface(car)"), "");
    EXPECT_FALSE(car->IsActive());
    // A nil object and a full userdata are ignored without raising.
    ASSERT_EQ(Run("ActivateObject(nil, 1) DeactivateObject(io.stdout)"), "");
}

} // namespace
