#include "PObject.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
struct Probe : CPObject {
    explicit Probe(int* deleted = nullptr) : deleted_(deleted) {}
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
    const auto& all = ObjectRegistry::AllObjects();
    return std::find(all.begin(), all.end(), o) != all.end();
}
} // namespace

TEST(Object, CountIsBookkeepingOnly)
{
    int deleted = 0;
    auto* p = new Probe(&deleted);
    EXPECT_EQ(p->GetRefCount(), 0);
    p->AddRef();
    p->AddRef();
    EXPECT_EQ(p->GetRefCount(), 2);
    p->Release();
    EXPECT_EQ(p->GetRefCount(), 0);
    {
        CPObjectRef a(p);
        CPObjectRef b = a;
        EXPECT_EQ(p->GetRefCount(), 2);
    }
    EXPECT_EQ(p->GetRefCount(), 0) << "one release cancels every reference";
    EXPECT_EQ(deleted, 0) << "references never delete";
    delete p;
    EXPECT_EQ(deleted, 1);
}

TEST(Object, ReferenceAssignment)
{
    Probe x, y;
    CPObjectRef r(&x);
    CPObjectRef& alias = r;
    r = alias; // releases before it adds, so the count ends at 1
    EXPECT_EQ(x.GetRefCount(), 1);
    EXPECT_EQ(r.Get(), &x);

    x.AddRef();
    CPObjectRef s(&y);
    r = s; // x released (to 0), y added (to 2)
    EXPECT_EQ(x.GetRefCount(), 0);
    EXPECT_EQ(y.GetRefCount(), 2);
    r = static_cast<CPObject*>(nullptr);
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(y.GetRefCount(), 0);
    s.Reset();
    EXPECT_EQ(s.Get(), nullptr);
    EXPECT_EQ(r.GetAs<Probe>(), nullptr);
}

TEST(Object, RegistryKeepsEveryObjectAndDeletesPending)
{
    int deleted = 0;
    auto* a = new Probe(&deleted);
    auto* b = new Probe(&deleted);
    EXPECT_TRUE(Listed(a));
    EXPECT_TRUE(Listed(b));

    DeletePendingObjects(); // empty list: nothing happens
    EXPECT_EQ(deleted, 0);

    ObjectRegistry::AddPendingObject(a);
    ObjectRegistry::AddPendingObject(nullptr);
    ObjectRegistry::AddPendingObject(b);
    DeletePendingObjects();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(ObjectRegistry::PendingCount(), 0u);
    EXPECT_TRUE(Listed(a)) << "deleted objects stay listed";
}
