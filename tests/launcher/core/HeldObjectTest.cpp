// A reference to an object that is deleted holds nothing from then on, and the
// kernel lists no task that was deleted (also one deleted by an update in the
// middle of a frame); the counts and orders of live objects stay as they were.
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObject.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class Thing : public CPObject {
  public:
    Thing() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "Thing"; }
};

class Step : public CPTask {
  public:
    Step(std::vector<std::string>& log, std::string name, int32_t priority = kDefaultPriority)
        : CPTask(ProcessContext().objects), log_(log), name_(std::move(name))
    {
        SetPriority(priority);
    }
    void Update() override
    {
        log_.push_back(name_);
        if (onUpdate)
            onUpdate();
    }
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "Step"; }
    std::function<void()> onUpdate;

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(HeldObject, EveryReferenceToADeletedObjectHoldsNothing)
{
    auto thing = std::make_unique<Thing>();
    auto other = std::make_unique<Thing>();
    CPObjectRef a(thing.get());
    CPObjectRef b = a;
    std::vector<CPObjectRef> many(20, a); // copied as the vector grows
    many.emplace_back(other.get());
    b.Assign(b); // itself: still held
    ASSERT_EQ(b.Get(), thing.get());
    thing.reset();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.Get(), nullptr);
    for (size_t i = 0; i + 1 < many.size(); ++i)
        EXPECT_FALSE(many[i].IsValid()) << i;
    EXPECT_EQ(many.back().Get(), other.get()) << "a reference to another object keeps it";
    // Emptied references are whole references: they take a new object and
    // let go of it as before.
    a = other.get();
    many.clear();
    EXPECT_EQ(other->AddRefsSinceRelease(), 0) << "released by the last copy to go";
    EXPECT_EQ(a.Get(), other.get());
    a.Reset();
    EXPECT_FALSE(a.IsValid());
}

class HeldTasks : public ::testing::Test {
  protected:
    void SetUp() override { ProvideCore(state_, state_.Context()); }

    ProcessState state_;
    std::vector<std::string> log_;
};

TEST_F(HeldTasks, ATaskDeletedWhileListedIsDroppedUnrun)
{
    CPKernel& kernel = *state_.Context().kernel;
    auto first = std::make_unique<Step>(log_, "first", 10);
    auto gone = std::make_unique<Step>(log_, "gone", 20);
    auto last = std::make_unique<Step>(log_, "last", 30);
    for (Step* s : {first.get(), gone.get(), last.get()})
        ASSERT_TRUE(kernel.AddTask(CPObjectRef(s)));
    const CPTask* goneTask = gone.get();
    gone.reset();
    EXPECT_EQ(kernel.GetTaskCount(), 2u);
    EXPECT_FALSE(kernel.Contains(goneTask));
    EXPECT_EQ(kernel.GetTasks(), (std::vector<CPTask*>{first.get(), last.get()}));

    // An entry that holds nothing takes no place in the order: a task of a
    // priority between goes between the two that are left.
    auto between = std::make_unique<Step>(log_, "between", 20);
    ASSERT_TRUE(kernel.AddTask(CPObjectRef(between.get())));
    kernel.RunFrame();
    EXPECT_EQ(log_, (std::vector<std::string>{"first", "between", "last"}));
    EXPECT_EQ(kernel.GetTaskCount(), 3u);
}

// An update that deletes a task listed later, or its own task, in the middle
// of a frame: the deleted task is not run, the rest of the frame is.
TEST_F(HeldTasks, AnUpdateMayDeleteATaskListedLaterOrItself)
{
    CPKernel& kernel = *state_.Context().kernel;
    auto deleter = std::make_unique<Step>(log_, "deleter", 10);
    auto later = std::make_unique<Step>(log_, "later", 20);
    auto self = std::make_unique<Step>(log_, "self", 30);
    auto last = std::make_unique<Step>(log_, "last", 40);
    deleter->onUpdate = [&] { later.reset(); };
    self->onUpdate = [&] { self.reset(); };
    for (Step* s : {deleter.get(), later.get(), self.get(), last.get()})
        ASSERT_TRUE(kernel.AddTask(CPObjectRef(s)));
    kernel.RunFrame();
    EXPECT_EQ(log_, (std::vector<std::string>{"deleter", "self", "last"}));
    EXPECT_EQ(kernel.GetTasks(), (std::vector<CPTask*>{deleter.get(), last.get()}));
}

} // namespace
