/*
 * Tests a camera-facing sprite quad and a light record, both of which follow an owner object's
 * world transform. The fixture points the process context's main-view camera at its own camera
 * with an identity inverse view. It places the owner at the origin and gives the sprite a facing
 * of +x, so each test only moves the eye or the owner. GetVertexCount both decides whether the
 * quad is drawn and rewrites the sprite's colour, and WriteGeometry fills four vertices and six
 * indices offset by a base index. Copies keep material, viewLimit and effects but restart colour
 * and uv, and lights take the owner's world position.
 */
#include "PCamera.h"
#include "PGameObject.h"
#include "PProcessState.h"
#include "PSprite.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pi/2 in radians, used both as a view limit and as a rotation.
constexpr float kQuarterTurn = 1.5707964f;

class Sprites : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // With an identity inverse view the quad spans world x and y around the owner, which is
        // what the corner checks below rely on.
        D3DXMatrixIdentity(&camera.inverseView);
        ProcessContext().viewCamera = &camera;
        owner.SetPosition({0, 0, 0});
        // Called after SetPosition so the sprite reads the new world position.
        owner.UpdateTransform();
        sprite.SetOwner(CPObjectRef(&owner));
        sprite.facing = {1, 0, 0};
    }

    // Declared first, so it is constructed before and destroyed after the members that use
    // ProcessContext().
    ProcessState state; // the main view's camera is the test's until the end
    CPPerspectiveCamera camera{ProcessContext()};
    CPGameObject owner{ProcessContext().objects, "glow"};
    CPSprite sprite{2.0f, ProcessContext(), ProcessContext()};
};

TEST_F(Sprites, ViewLimitDecidesVisibilityAndColour)
{
    // A negative viewLimit scales all four channels by its magnitude, for example -0.5 gives 127
    // per channel; 0 always draws; a positive limit is an angle between facing and the eye
    // measured in the x-y plane, so z is ignored.
    struct Case {
        float viewLimit;
        D3DXVECTOR3 eye;
        int vertices;
        D3DCOLOR colour;
    } cases[] = {
        {-0.5f, {5, 5, 5}, 4, 0x7F7F7F7Fu},          // fixed fade
        {-0.05f, {5, 5, 5}, 0, 0xFFFFFFFFu},         // too faint to draw
        {0.0f, {-5, 3, 0}, 4, 0xFFFFFFFFu},          // always drawn, colour kept
        {0.5f, {10, 0, 0}, 4, 0xFFFFFFFFu},          // head-on
        {0.5f, {10, 0, 80}, 4, 0xFFFFFFFFu},         // height does not count
        {kQuarterTurn, {0, 10, 0}, 4, 0x4C4C4C4Cu},  // exactly at the limit: 76
        {kQuarterTurn, {-1, 10, 0}, 0, 0xFFFFFFFFu}, // beyond it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.viewLimit << " eye " << c.eye.x << "," << c.eye.y << "," << c.eye.z);
        // A fresh sprite per case, so a colour written by one case cannot leak into the next;
        // hidden cases keep the initial white.
        CPSprite s(1.0f, ProcessContext(), ProcessContext());
        s.SetOwner(&owner);
        s.facing = {1, 0, 0};
        s.viewLimit = c.viewLimit;
        camera.GetEyeRef() = c.eye;
        // Colour is checked after this call because GetVertexCount is what sets it.
        EXPECT_EQ(s.GetVertexCount(), c.vertices);
        EXPECT_EQ(s.GetIndexCount(), c.vertices ? 6 : 0);
        EXPECT_EQ(s.colour, c.colour);
    }
}

// A quarter turn about z carries the owner's facing from +x to +y, so an eye on +y is head-on and
// an eye on +x is 90 degrees off, beyond the 0.3 limit.
TEST_F(Sprites, FacingTurnsWithTheRootObject)
{
    CPGameObject root(ProcessContext().objects, "car");
    root.AddChild(CPObjectRef(&owner));
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, kQuarterTurn);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &turn);
    root.SetRotation(q);
    root.SetPosition({0, 0, 0});
    // Only the root is updated, and the test relies on that reaching the child owner.
    root.UpdateTransform();

    sprite.viewLimit = 0.3f;
    camera.GetEyeRef() = {0, 10, 0};
    EXPECT_EQ(sprite.GetVertexCount(), 4);
    EXPECT_EQ(sprite.colour, 0xFFFFFFFFu);
    camera.GetEyeRef() = {10, 0, 0};
    EXPECT_EQ(sprite.GetVertexCount(), 0);
}

TEST_F(Sprites, WithoutAMainViewCameraNothingIsDrawn)
{
    ProcessContext().viewCamera = nullptr;
    EXPECT_EQ(sprite.GetVertexCount(), 0);
    EXPECT_EQ(sprite.GetIndexCount(), 0);
    MeshVertex out[4];
    // A sentinel that shows WriteGeometry wrote nothing.
    out[0].x = 42.0f;
    uint16_t idx[6] = {};
    sprite.WriteGeometry(out, idx, 0, 1);
    EXPECT_EQ(out[0].x, 42.0f);
}

// Two games in one process: a sprite (and its copy) faces the main view of
// the game it was made in, not the other's.
TEST_F(Sprites, ASpriteFacesOnlyTheViewCameraOfItsOwnGame)
{
    // The other context has no camera yet, so its sprite stays hidden even though the process
    // context has one.
    LauncherContext otherGame;
    CPSprite theirs(1.0f, otherGame, otherGame);
    theirs.SetOwner(&owner);
    EXPECT_EQ(theirs.GetVertexCount(), 0);
    otherGame.viewCamera = &camera;
    // After the swap only the sprite made in the other context sees a camera.
    ProcessContext().viewCamera = nullptr;
    EXPECT_EQ(theirs.GetVertexCount(), 4);
    EXPECT_EQ(sprite.GetVertexCount(), 0);
    // The copy keeps the context of its source, not the process one.
    const std::unique_ptr<CPObject> copy = theirs.CopyFor(&owner);
    EXPECT_EQ(static_cast<CPSprite&>(*copy).GetVertexCount(), 4);
}

TEST_F(Sprites, QuadFacesTheCameraAroundTheOwner)
{
    owner.SetPosition({10, 20, 30});
    owner.UpdateTransform();
    // The starting uv is 0.5, so corners get 0.5 or 1 as the u0 and v0 checks show.
    sprite.ua = 0.5f;
    sprite.vb = 0.5f;
    sprite.AddVertexEffect(std::make_unique<CPFade>(0.0f));
    MeshVertex out[4];
    uint16_t idx[6] = {};
    sprite.WriteGeometry(out, idx, 7, 1);
    // Two triangles whose indices are shifted by the base of 7.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{7, 9, 8, 7, 10, 9}));
    // Size 2.0 puts corners 2 units from the owner at (10,20,30): x 8 or 12, y 18, z stays 30.
    EXPECT_FLOAT_EQ(out[0].x, 8.0f);
    EXPECT_FLOAT_EQ(out[0].y, 18.0f);
    EXPECT_FLOAT_EQ(out[2].x, 12.0f);
    EXPECT_FLOAT_EQ(out[2].z, 30.0f);
    EXPECT_FLOAT_EQ(out[1].u0, 1.0f);
    EXPECT_FLOAT_EQ(out[0].u0, 0.5f);
    EXPECT_FLOAT_EQ(out[3].v0, 0.5f);
    // A fade built with 0 leaves the diffuse at full white.
    EXPECT_EQ(out[3].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(sprite.quadComputed, 0);

    // Spinning a quarter turn moves corner 0 from (8,18) to (12,18).
    sprite.angle = kQuarterTurn; // spun a quarter turn about the view axis
    sprite.WriteGeometry(out, idx, 0, 1);
    EXPECT_NEAR(out[0].x, 12.0f, 1e-5f);
    EXPECT_NEAR(out[0].y, 18.0f, 1e-5f);
}

TEST_F(Sprites, ColourMaterialAndCopy)
{
    sprite.SetColor(1.0f, 0.5f, -1.0f, 2.0f);
    // Arguments are r, g, b, a: r 1 gives FF, g 0.5 gives 127.5 rounded to 0x80, b -1 clamps to
    // 00, a 2 clamps to FF.
    EXPECT_EQ(sprite.colour, 0xFFFF8000u); // clamped, rounded, packed ARGB

    CPGameObject material(ProcessContext().objects, "stand-in material");
    sprite.SetMaterial(CPObjectRef(&material));
    EXPECT_EQ(sprite.GetMaterial().Get(), &material);
    sprite.viewLimit = 0.25f;
    sprite.ua = 0.5f;
    sprite.AddVertexEffect(std::make_unique<CPFade>(1.0f));

    CPGameObject other(ProcessContext().objects, "copy");
    // The copy gets the new owner but restarts colour and ua.
    auto copy = sprite.CopyFor(&other);
    auto* s = dynamic_cast<CPSprite*>(copy.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetOwner(), &other);
    EXPECT_EQ(s->GetMaterial().Get(), &material);
    EXPECT_EQ(s->viewLimit, 0.25f);
    EXPECT_EQ(s->colour, 0xFFFFFFFFu) << "a copy starts with the initial colour";
    EXPECT_EQ(s->ua, 0.0f);
    EXPECT_EQ(s->GetVertexEffects().size(), 1u);

    // Empty refs clear both the material and the owner.
    sprite.SetMaterial(CPObjectRef());
    EXPECT_FALSE(sprite.GetMaterial().IsValid());
    sprite.SetOwner(CPObjectRef());
    EXPECT_EQ(sprite.GetOwner(), nullptr);
}

TEST(Lights, RecordTakesTheOwnersWorldPosition)
{
    CPGameObject parent(ProcessContext().objects, "lamp post");
    CPGameObject bulb(ProcessContext().objects, "bulb");
    parent.AddChild(CPObjectRef(&bulb));
    parent.SetPosition({100, 0, 0});
    bulb.SetPosition({0, 0, 5});
    // Only the parent is updated; the bulb's world position becomes (100,0,5).
    parent.UpdateTransform();

    CPLight light(ProcessContext().objects);
    EXPECT_EQ(light.GetLightRecord()->Position.x, 0.0f) << "all zero after construction";
    light.SetOwner(&bulb);
    light.record.Direction.z = -1.0f;
    const D3DLIGHT9* r = light.GetLightRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->Position.x, 100.0f);
    EXPECT_FLOAT_EQ(r->Position.z, 5.0f);
    EXPECT_EQ(r->Direction.z, -1.0f);

    // The copy reports 100 because the parent's own world position is (100,0,0); the direction is
    // copied as set.
    auto copy = light.CopyFor(&parent);
    auto* copied = dynamic_cast<CPLight*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->GetLightRecord(), nullptr);
    EXPECT_FLOAT_EQ(copied->GetLightRecord()->Position.x, 100.0f);
    EXPECT_EQ(copied->record.Direction.z, -1.0f);
}

} // namespace
