// What a game object and each drawable say they are (their kind, owner, mesh
// and render-queue face) must agree with their classes: the frame and its
// report ask this instead of casting.
#include "PAnimatedObject.h"
#include "PGameObject.h"
#include "PParticleRegistry.h"
#include "PParticleSystem.h"
#include "PRenderObject.h"
#include "PSprite.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One row: the render type to build, the kind expected, whether the owner yields a renderable, and
// whether it is a mesh.
struct Held {
    int32_t renderType;
    PRenderable::Kind kind; // for a drawable of the render queue
    bool renderable;
    bool mesh;
};

// Builds the class for each render type; meshes and particle systems take the owner in their
// constructor, and the others get it through SetOwner.
std::unique_ptr<CPObject> Make(int32_t renderType, CPGameObject* owner)
{
    switch (renderType) {
    case kRenderMesh:
        return std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), owner);
    case kRenderAnimated: {
        auto animated = std::make_unique<CPAnimatedObject>(ProcessContext(), ProcessContext());
        animated->SetOwner(owner);
        return animated;
    }
    case kRenderSprite: {
        auto sprite = std::make_unique<CPSprite>(1.0f, ProcessContext(), ProcessContext());
        sprite->SetOwner(owner);
        return sprite;
    }
    case kRenderLight: {
        auto light = std::make_unique<CPLight>(ProcessContext().objects);
        light->SetOwner(owner);
        return light;
    }
    // Covers kRenderParticles and any other value.
    default:
        return std::make_unique<CPParticleSystem>(ProcessContext().objects, ProcessContext().clocks, owner,
                                                  std::vector<std::string>{}, nullptr);
    }
}

TEST(DrawableKinds, EachDrawableAnswersWhatItsClassIs)
{
    const Held cases[] = {
        {kRenderMesh, PRenderable::Kind::Mesh, true, true},
        {kRenderAnimated, PRenderable::Kind::Animated, true, false},
        {kRenderSprite, PRenderable::Kind::Sprite, true, false},
        {kRenderLight, PRenderable::Kind::Other, false, false},
        {kRenderParticles, PRenderable::Kind::Other, false, false},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.renderType);
        // Each row gets a fresh owner, so nothing carries over between rows.
        CPGameObject owner(ProcessContext().objects, "owner");
        std::unique_ptr<CPObject> made = Make(c.renderType, &owner);
        // The raw pointer stays valid after the move because the owner keeps the object until the
        // row ends.
        CPObject* object = made.get();
        owner.SetRenderObject(std::move(made), c.renderType);

        // A drawable never answers as a game object.
        EXPECT_EQ(object->ToGameObject(), nullptr);
        PRenderable* r = AsRenderable(owner.GetRenderable());
        // Lights and particle systems give no renderable; ASSERT ends the whole test if this
        // disagrees.
        ASSERT_EQ(r != nullptr, c.renderable);
        // AsRenderable must equal the dynamic_cast, so callers can ask instead of casting.
        EXPECT_EQ(r, dynamic_cast<PRenderable*>(object));
        // Asking through a reference for DrawnObject gives the same pointer or null.
        EXPECT_EQ(CPObjectRef(object).GetAs<DrawnObject>(), r);
        if (!r)
            continue;
        EXPECT_EQ(r->GetKind(), c.kind);
        EXPECT_EQ(r->GetOwner(), &owner);
        EXPECT_EQ(r->ToMesh() != nullptr, c.mesh);
        // ToMesh agrees with the cast, so animated objects and sprites answer null.
        EXPECT_EQ(r->ToMesh(), dynamic_cast<const CPRenderObject*>(r));
    }
}

TEST(DrawableKinds, AParticleKindIsParticlesOfNoGameObject)
{
    GenericParticleKind kind{ProcessContext(), ProcessContext()};
    // A particle kind answers as its own renderable but has no owning game object.
    EXPECT_EQ(kind.ToRenderable(), &kind);
    EXPECT_EQ(kind.GetKind(), PRenderable::Kind::Particles);
    EXPECT_EQ(kind.GetOwner(), nullptr);
    EXPECT_EQ(kind.ToMesh(), nullptr);
}

TEST(DrawableKinds, GameObjectsAnswerAsThemselvesAndOthersAsNone)
{
    CPGameObject object(ProcessContext().objects, "o");
    EXPECT_EQ(CPObjectRef(&object).GetAs<CPGameObject>(), &object);
    EXPECT_EQ(object.ToRenderable(), nullptr);
    EXPECT_EQ(object.GetRenderable(), nullptr); // no render object

    CPRenderObject mesh(ProcessContext(), ProcessContext(), &object);
    EXPECT_EQ(CPObjectRef(&mesh).GetAs<CPGameObject>(), nullptr);
    // An empty reference answers null for either type.
    EXPECT_EQ(CPObjectRef().GetAs<CPGameObject>(), nullptr);
    EXPECT_EQ(CPObjectRef().GetAs<DrawnObject>(), nullptr);
}

TEST(DrawableKinds, ACopyAnswersWithItsOwnDrawableAndNoneWhenTheSourceHasNone)
{
    CPGameObject source(ProcessContext().objects, "source");
    source.SetRenderObject(std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &source),
                           kRenderMesh);
    CPGameObject copy(ProcessContext().objects, "copy");
    copy.SetRenderObject(std::make_unique<CPSprite>(1.0f, ProcessContext(), ProcessContext()), kRenderSprite);

    // Copying swaps the copy's sprite for a mesh of its own, not the source's object.
    copy.CopyFrom(CPObjectRef(&source));
    ASSERT_NE(copy.GetRenderable(), nullptr);
    EXPECT_EQ(copy.GetRenderable(), copy.GetRenderObject());
    EXPECT_NE(copy.GetRenderable(), source.GetRenderable());
    EXPECT_EQ(AsRenderable(copy.GetRenderable())->GetKind(), PRenderable::Kind::Mesh);

    CPGameObject bare(ProcessContext().objects, "bare");
    // Copying from an object without a drawable drops the copy's drawable.
    copy.CopyFrom(CPObjectRef(&bare));
    EXPECT_EQ(copy.GetRenderObject(), nullptr);
    EXPECT_EQ(copy.GetRenderable(), nullptr);
}

} // namespace
