// The object trees' version moves with every change of what a tree shows
// and of who belongs to whom, and stays while nothing of that changes.
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PObjectTree.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The smallest drawable SetRenderObject will take: CopyFor makes a new blank one, and SetOwner is
// ignored.
struct PlainDrawable : CPObject, GameDrawable {
    PlainDrawable() : CPObject(ProcessContext().objects) {}
    std::unique_ptr<CPObject> CopyFor(CPGameObject*) const override
    {
        return std::make_unique<PlainDrawable>();
    }
    void SetOwner(CPGameObject*) override {}
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "PlainDrawable"; }
};

struct TreeVersion : ::testing::Test {
    // Declared first, so it is built before root and child and destroyed after them.
    ProcessState state;
    std::unique_ptr<CPGameObject> root = std::make_unique<CPGameObject>(ProcessContext().objects, "root");
    std::unique_ptr<CPGameObject> child = std::make_unique<CPGameObject>(ProcessContext().objects, "child");
    std::unique_ptr<CPGameObject> made;
};

TEST_F(TreeVersion, EachChangeOfATreeMovesIt)
{
    struct Case {
        const char* what;
        std::function<void(TreeVersion&)> change;
    };
    const Case cases[] = {
        {"an object made",
         [](auto& t) { t.made = std::make_unique<CPGameObject>(ProcessContext().objects, "made"); }},
        {"an object destroyed", [](auto& t) { t.child.reset(); }},
        {"a child added", [](auto& t) { t.root->AddChild(t.child.get()); }},
        {"a name", [](auto& t) { t.child->SetName("road"); }},
        {"hidden", [](auto& t) { t.child->SetVisible(false); }},
        {"a drawable set",
         [](auto& t) { t.child->SetRenderObject(std::make_unique<PlainDrawable>(), kRenderMesh); }},
        {"a copy of another tree", [](auto& t) { t.child->CopyFrom(t.root.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh root and child. Replacing them destroys the old objects,
        // which moves the version itself, so the baseline is read only after this step.
        root = std::make_unique<CPGameObject>(ProcessContext().objects, "root");
        child = std::make_unique<CPGameObject>(ProcessContext().objects, "child");
        const uint64_t before = ObjectTreeVersion(ProcessContext().objects);
        c.change(*this);
        EXPECT_NE(ObjectTreeVersion(ProcessContext().objects), before);
    }
}

TEST_F(TreeVersion, AChildLeavingItsParentMovesIt)
{
    // A child destroyed leaves its parent's list; a parent destroyed leaves
    // its child without one.
    root->AddChild(child.get());
    uint64_t before = ObjectTreeVersion(ProcessContext().objects);
    // The child is destroyed while attached; as the check below shows, it is removed from root's
    // children.
    child.reset();
    EXPECT_NE(ObjectTreeVersion(ProcessContext().objects), before);
    EXPECT_TRUE(root->GetChildren().empty());
    child = std::make_unique<CPGameObject>(ProcessContext().objects, "child");
    root->AddChild(child.get());
    before = ObjectTreeVersion(ProcessContext().objects);
    // Destroying the parent leaves the surviving child with a null parent.
    root.reset();
    EXPECT_NE(ObjectTreeVersion(ProcessContext().objects), before);
    EXPECT_EQ(child->GetParentObject(), nullptr);
}

TEST_F(TreeVersion, WhatChangesNoTreeLeavesIt)
{
    root->AddChild(child.get());
    const uint64_t before = ObjectTreeVersion(ProcessContext().objects);
    // Setting the visibility the child already has is not a change, and neither are position,
    // transform or param.
    child->SetVisible(true); // as it was
    child->SetPosition({1, 2, 3});
    child->UpdateTransform();
    child->SetParam("p");
    EXPECT_EQ(ObjectTreeVersion(ProcessContext().objects), before);
    child->SetVisible(false);
    const uint64_t hidden = ObjectTreeVersion(ProcessContext().objects);
    EXPECT_NE(hidden, before);
    // Hiding an object that is already hidden leaves the version where it was.
    child->SetVisible(false);
    EXPECT_EQ(ObjectTreeVersion(ProcessContext().objects), hidden);
    child->SetVisible(true);
    EXPECT_NE(ObjectTreeVersion(ProcessContext().objects), hidden);
}

} // namespace
