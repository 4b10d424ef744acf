// What the frame view named in one frame, and the part lists a cast found,
// serve the next frame only while nothing they were found from has changed:
// each such thing changed alone is seen in the next frame.
#include "FrameViewFixture.h"
#include "PAnimatedObject.h"
#include "PLauncherContext.h"
#include "PObjectTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each case starts from the whole scene, checks that one view reads one scenery draw, one
// interface draw and the followed car whole, then makes its one change and reads the next frame
// into that same view. Because the view is reused, a name kept from the frame before would hide
// the change. After the check, the change is undone and the whole scene is read again, so the view
// must also see the change taken back.
TEST_F(FrameViewAttribution, EachThingNamesAreFoundFromIsSeenInTheNextFrame)
{
    // The frame before: the followed car whole, the post scenery, the panel
    // interface. Each case changes one thing for the same frame again.
    std::unique_ptr<CPGameObject> roadside;
    // The post's drawable, kept so one case can hand it to the car and back while the post itself
    // stays as it is.
    CPRenderObject* post = TestScene::MeshOf(post_);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void(const FrameView&)> check;
        std::function<void()> undo;
        std::vector<DrawCall> frame; // the frame again when empty
    };
    // Builds a check for the number of scenery draws. scenery(0) is used when the post's drawable
    // is owned by the car, so the post's draw no longer counts as scenery.
    auto scenery = [](uint32_t n) {
        return [n](const FrameView& v) { EXPECT_EQ(Draws(v, DrawKind::Scenery), n); };
    };
    // The post counted as ground and road instead of scenery. This is expected after its name
    // changes, after it gains a parent, or once the cast lists it under groundAndRoad.
    auto ground = [](const FrameView& v) {
        EXPECT_EQ(Draws(v, DrawKind::Scenery), 0u);
        EXPECT_EQ(Draws(v, DrawKind::GroundAndRoad), 1u);
    };
    // Cases with empty change and undo differ only in their draw list: the rival cached where the
    // post was, the panel written without the screen camera, a rival draw put first, or the car's
    // draws left out.
    const Case cases[] = {
        {"a name up the owner's chain",
         [&] { post_->SetName("road post"); },
         ground,
         [&] { post_->SetName("post"); },
         {}},
        {"a parent",
         [&] {
             (roadside = std::make_unique<CPGameObject>(ProcessContext().objects, "roadside"))
                 ->AddChild(post_);
         },
         ground,
         [&] { roadside.reset(); },
         {}},
        {"the drawable's owner",
         [&] { post->SetOwner(car_); },
         scenery(0),
         [&] { post->SetOwner(post_); },
         {}},
        {"a drawable of the list", [] {},
         [](const FrameView& v) {
             EXPECT_EQ(Draws(v, DrawKind::Scenery), 0u);
             EXPECT_EQ(Draws(v, DrawKind::Cars), 2u) << "the rival in the post's place";
         },
         [] {},
         std::vector<DrawCall>{Written({{car_}, {wheel_}}, 12), Cached({{rival_}}),
                               Written({{panel_, FrameDrawPass::kScreenCamera}}, 40)}},
        {"a camera of the list", [] {},
         [](const FrameView& v) { EXPECT_EQ(Draws(v, DrawKind::Interface), 0u); }, [] {},
         std::vector<DrawCall>{Written({{car_}, {wheel_}}, 12), Cached({{post_}}), Written({{panel_}}, 40)}},
        {"a draw added before the others", [] {},
         [](const FrameView& v) {
             EXPECT_EQ(Draws(v, DrawKind::Cars), 2u) << "the rival, then the car";
             EXPECT_EQ(Draws(v, DrawKind::Scenery), 1u);
             EXPECT_EQ(Draws(v, DrawKind::Interface), 1u);
         },
         [] {},
         std::vector<DrawCall>{Written({{rival_}}, 60), Written({{car_}, {wheel_}}, 12), Cached({{post_}}),
                               Written({{panel_, FrameDrawPass::kScreenCamera}}, 40)}},
        {"a draw left out", [] {},
         [](const FrameView& v) {
             // With the car's draw left out, no car draw is counted even though the frame before
             // named the car; the scenery and interface draws still are.
             EXPECT_EQ(Draws(v, DrawKind::Cars), 0u);
             EXPECT_EQ(Draws(v, DrawKind::Scenery), 1u);
             EXPECT_EQ(Draws(v, DrawKind::Interface), 1u);
         },
         [] {},
         std::vector<DrawCall>{Cached({{post_}}), Written({{panel_, FrameDrawPass::kScreenCamera}}, 40)}},
        {"a name, with a draw left out", [&] { post_->SetName("road post"); }, ground,
         [&] { post_->SetName("post"); },
         std::vector<DrawCall>{Cached({{post_}}), Written({{panel_, FrameDrawPass::kScreenCamera}}, 40)}},
        {"the cast's cars",
         [&] { cast_.cars[1] = post_; },
         [](const FrameView& v) { EXPECT_EQ(Draws(v, DrawKind::Cars), 2u) << "the car and the post"; },
         [&] { cast_.cars[1] = rival_; },
         {}},
        {"the cars' shadows",
         [&] { cast_.carShadows[0] = post_; },
         [](const FrameView& v) { EXPECT_EQ(Draws(v, DrawKind::CarShadows), 1u); },
         [&] { cast_.carShadows[0] = nullptr; },
         {}},
        {"ground and road",
         [&] { cast_.groundAndRoad = {post_}; },
         ground,
         [&] { cast_.groundAndRoad.clear(); },
         {}},
        {"the interface camera",
         [&] { cast_.interfaceCamera = 16; },
         [](const FrameView& v) { EXPECT_EQ(Draws(v, DrawKind::Interface), 2u) << "the car and the post"; },
         [&] { cast_.interfaceCamera = FrameDrawPass::kScreenCamera; },
         {}},
        {"a car's parts",
         [&] { cast_.carParts[0].push_back(TestScene::MeshOf(rival_)); },
         [](const FrameView& v) { EXPECT_FALSE(v.DrewFollowedCar()) << "the rival's mesh is not shown"; },
         [&] { cast_.carParts[0].pop_back(); },
         {}},
    };
    // The cases share one fixture, so each must leave the scene and cast as it found them; the
    // loop's last checks show whether it did.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameView view;
        Frame(WholeScene(), &view);
        // These guard the starting point. A case whose undo failed would stop the next case here
        // rather than blur its check.
        ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
        ASSERT_EQ(Draws(view, DrawKind::Interface), 1u);
        ASSERT_TRUE(view.DrewFollowedCar());
        c.change();
        // The second frame uses the case's own draw list when it has one, or the whole scene again
        // when the list is empty.
        Frame(c.frame.empty() ? WholeScene() : c.frame, &view);
        c.check(view);
        c.undo();
        Frame(WholeScene(), &view);
        EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
        EXPECT_TRUE(view.DrewFollowedCar());
    }
}

// One cast is cleared and its cars added again after each change, then compared with a cast filled
// afresh. The car's part counts run 1 with the wheel hidden and 2 with it shown. The mirror brings
// 2 while it has no drawable and 3 once it is given one, back to 2 when destroyed, and still 2
// after the wheel's drawable is swapped.
TEST_F(FrameViewAttribution, ACarAddedAgainTakesItsPartsAnewOnceItsTreeChanged)
{
    // Each change made between a clear and the car added again; the lists
    // are what a cast made afresh finds.
    std::unique_ptr<CPGameObject> mirror;
    struct Case {
        const char* what;
        std::function<void()> change;
        size_t parts; // the car's, after the change
    };
    const Case cases[] = {
        {"a part hidden", [&] { wheel_->SetVisible(false); }, 1},
        {"a part shown again", [&] { wheel_->SetVisible(true); }, 2},
        {"a part added",
         [&] {
             wheel_->AddChild(
                 (mirror = std::make_unique<CPGameObject>(ProcessContext().objects, "mirror")).get());
         },
         2},
        {"its drawable given", [&] { TestScene::GiveMesh(mirror.get(), 3, {}); }, 3},
        {"a part destroyed", [&] { mirror.reset(); }, 2},
        {"a drawable replaced",
         [&] {
             wheel_->SetRenderObject(std::make_unique<CPAnimatedObject>(ProcessContext(), ProcessContext()),
                                     kRenderAnimated);
         },
         2},
    };
    // Kept across all cases, so part lists found before a change would linger unless the change is
    // seen.
    FrameCast cast;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clear comes before the change, so the lists dropped here are refilled only by the AddCar
        // calls after it.
        cast.Clear();
        c.change();
        cast.AddCar(car_, nullptr);
        cast.AddCar(rival_, nullptr);
        FrameCast fresh;
        fresh.AddCar(car_, nullptr);
        fresh.AddCar(rival_, nullptr);
        // Slot 0 holds car_, the only car whose tree each case changes.
        EXPECT_EQ(cast.carParts[0].size(), c.parts);
        EXPECT_EQ(cast.carParts, fresh.carParts);
    }
    // Another car in a car's place has parts of its own.
    cast.Clear();
    // The rival now sits in car_'s former slot. Its parts must be its own single mesh, and car_ in
    // slot 1 keeps its 2 parts, so the lists follow the car, not the slot.
    cast.AddCar(rival_, nullptr);
    cast.AddCar(car_, nullptr);
    EXPECT_EQ(cast.carParts[0], std::vector<const PRenderable*>{TestScene::MeshOf(rival_)});
    EXPECT_EQ(cast.carParts[1].size(), 2u);
    // Part lists set by hand, with nothing said of what they were found
    // for, are walked anew.
    FrameCast byHand;
    // Lists with no record of what they were found from. After Clear and AddCar, car_'s parts are
    // walked afresh and come to 2.
    byHand.carParts = {{}, {}};
    byHand.Clear();
    byHand.AddCar(car_, nullptr);
    EXPECT_EQ(byHand.carParts[0].size(), 2u);
}

// car_ and its wheel are both written, so the followed car is whole. The rival is drawn but not
// counted as a drawn car, and the picture outlines only the followed car.
TEST_F(FrameViewAttribution, ACarDrawnWholeIsOutlinedBesideOneThatIsNot)
{
    // The rival listed, its vertices never written: it is not whole, and
    // the followed car still is, in the picture too.
    FrameView view;
    Frame({Written({{car_}, {wheel_}}, 12), Written({{rival_, 16, false}}, 30)}, &view);
    EXPECT_TRUE(view.DrewFollowedCar());
    EXPECT_FALSE(view.DrewOtherCar());
    const std::string svg = view.Svg(device_->Standin(), 640, 480);
    EXPECT_NE(svg.find("<path class=\"cars\" data-car=\"followed\""), std::string::npos);
    EXPECT_EQ(svg.find("data-car=\"other\""), std::string::npos);
}

// Each change to a drawable must move the object tree's version. This covers making one, giving it
// a new owner by pointer or by reference, copying a mesh from another, and destroying one.
TEST(ObjectTreeVersionOfDrawables, ADrawableMadeDestroyedOrGivenAnotherOwnerMovesIt)
{
    // mesh starts owned by owner and source by other, so the owner changes below do move a
    // drawable somewhere.
    CPGameObject owner(ProcessContext().objects, "owner"), other(ProcessContext().objects, "other");
    auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &owner);
    auto animated = std::make_unique<CPAnimatedObject>(ProcessContext(), ProcessContext());
    auto sprite = std::make_unique<CPSprite>(1.0f, ProcessContext(), ProcessContext());
    auto source = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &other);
    std::unique_ptr<CPRenderObject> made;
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a drawable made",
         [&] { made = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), nullptr); }},
        {"a mesh's owner", [&] { mesh->SetOwner(&other); }},
        {"an animated mesh's owner", [&] { animated->SetOwner(&other); }},
        {"a sprite's owner", [&] { sprite->SetOwner(&other); }},
        {"a sprite's owner by reference", [&] { sprite->SetOwner(CPObjectRef(&owner)); }},
        {"a mesh copied from another", [&] { mesh->CopyFrom(source.get()); }},
        {"a drawable destroyed", [&] { source.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read just before each change, so each case is judged on its own; an earlier case that
        // moved the version cannot make a later one pass.
        const uint64_t before = ObjectTreeVersion(ProcessContext().objects);
        c.change();
        // Only a different value is required, not a larger one.
        EXPECT_NE(ObjectTreeVersion(ProcessContext().objects), before);
    }
}

} // namespace
