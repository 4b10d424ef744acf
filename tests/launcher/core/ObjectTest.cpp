/*
 * Tests CPObject bookkeeping. AddRef and Release only count the references taken since the last
 * release and never delete. CPObjectRef adds and releases through that count. The registry finds
 * live objects by handle, deletes the pending objects in one pass, and never gives a later object
 * at the same address an old handle. Probe counts its own destruction through an optional int
 * pointer, so a test can see exactly when a delete happens.
 */
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObject.h"

#include <gtest/gtest.h>

#include <new>

namespace {
struct Probe : CPObject {
    explicit Probe(int* deleted = nullptr) : CPObject(ProcessContext().objects), deleted_(deleted) {}
    ~Probe() override
    {
        if (deleted_)
            ++*deleted_;
    }
    size_t GetObjectSize() const override { return sizeof(Probe); }
    std::string GetTypeName() const override { return "Probe"; }
    int* deleted_;
};

bool Listed(const CPObject* o)
{
    // True only when the lookup by this object's handle returns this same pointer.
    return ObjectRegistry::Find(ProcessContext().objects, o->GetHandle()) == o;
}
} // namespace

TEST(Object, CountIsBookkeepingOnly)
{
    int deleted = 0;
    auto* p = new Probe(&deleted);
    EXPECT_EQ(p->AddRefsSinceRelease(), 0);
    p->AddRef();
    p->AddRef();
    EXPECT_EQ(p->AddRefsSinceRelease(), 2);
    // One Release takes the count from 2 straight to 0, not to 1.
    p->Release();
    EXPECT_EQ(p->AddRefsSinceRelease(), 0);
    {
        CPObjectRef a(p);
        CPObjectRef b = a;
        EXPECT_EQ(p->AddRefsSinceRelease(), 2);
    }
    EXPECT_EQ(p->AddRefsSinceRelease(), 0) << "one release cancels every reference";
    EXPECT_EQ(deleted, 0) << "references never delete";
    delete p;
    EXPECT_EQ(deleted, 1);
}

TEST(Object, ReferenceAssignment)
{
    Probe x, y;
    CPObjectRef r(&x);
    CPObjectRef& alias = r;
    // Release-then-add keeps the count at 1. Adding first would give 2, and the release would then
    // drop it to 0.
    r = alias; // releases before it adds, so the count ends at 1
    EXPECT_EQ(x.AddRefsSinceRelease(), 1);
    EXPECT_EQ(r.Get(), &x);

    x.AddRef();
    CPObjectRef s(&y);
    // x held 2 (one from r, one from the AddRef), and the single release clears both.
    r = s; // x released (to 0), y added (to 2)
    EXPECT_EQ(x.AddRefsSinceRelease(), 0);
    EXPECT_EQ(y.AddRefsSinceRelease(), 2);
    r = static_cast<CPObject*>(nullptr);
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(y.AddRefsSinceRelease(), 0);
    s.Reset();
    EXPECT_EQ(s.Get(), nullptr);
    EXPECT_EQ(r.GetAs<Probe>(), nullptr);
}

TEST(Object, RegistryListsLiveObjectsAndDeletesPending)
{
    const size_t before = ObjectRegistry::LiveCount(ProcessContext().objects);
    int deleted = 0;
    auto* a = new Probe(&deleted);
    auto* b = new Probe(&deleted);
    EXPECT_TRUE(Listed(a));
    EXPECT_TRUE(Listed(b));
    EXPECT_EQ(ObjectRegistry::LiveCount(ProcessContext().objects), before + 2);
    const uint64_t handles[] = {a->GetHandle(), b->GetHandle()};

    // Nothing is pending yet, so no probe is deleted.
    DeletePendingObjects(ProcessContext().objects, nullptr); // empty list: nothing happens
    EXPECT_EQ(deleted, 0);

    ObjectRegistry::AddPendingObject(a);
    // A null entry is accepted, and the later pass still deletes both probes.
    ObjectRegistry::AddPendingObject(nullptr);
    ObjectRegistry::AddPendingObject(b);
    DeletePendingObjects(ProcessContext().objects, nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), 0u);
    for (uint64_t handle : handles)
        EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, handle), nullptr)
            << "a deleted object is no longer listed";
    EXPECT_EQ(ObjectRegistry::LiveCount(ProcessContext().objects), before);
}

TEST(Object, AHandleNeverNamesALaterObjectAtTheSameAddress)
{
    // Placement new into the same storage gives the second probe the same address as the first, so
    // only a handle that is never reused can tell the two apart.
    alignas(Probe) unsigned char place[sizeof(Probe)];
    auto* first = new (place) Probe;
    const uint64_t old = first->GetHandle();
    EXPECT_NE(old, 0u);
    first->~Probe();
    auto* second = new (place) Probe;
    EXPECT_NE(second->GetHandle(), old);
    EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, old), nullptr);
    EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, second->GetHandle()), second);
    // Handle 0 never finds an object. HandleText prints "0" for a null object.
    EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, 0), nullptr);
    EXPECT_EQ(HandleText(second), std::to_string(second->GetHandle()));
    EXPECT_EQ(HandleText(nullptr), "0");
    // The destructor is called by hand because the probe lives in stack storage taken by placement
    // new.
    second->~Probe();
}
