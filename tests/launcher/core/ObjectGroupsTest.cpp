/*
 * Tests a spawner that files templates and pooled objects under a group name and, on each Spawn,
 * launches an object from that group. A pooled object is launched newest first, and once only the
 * template is left a fresh clone of it is launched. Shot writes its tag to one shared log on every
 * Launch, so the tests can check the launch order, the arguments and how the owner is counted.
 * Further tests cover an unknown name, a template that gives no clone, and the process-wide
 * instance reached through GetObjectGroups.
 */
#include "PAccessors.h"
#include "PGlobals.h"
#include "PLauncherContext.h"
#include "PObjectGroups.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

namespace {
// Records every launch in one shared log; clones carry their template's tag.
struct Shot : SpawnableObject {
    Shot(std::string t, std::vector<std::string>* l, bool c = true)
        : SpawnableObject(ProcessContext().objects, "CPShot"), tag(std::move(t)), log(l), clones(c)
    {
    }
    // A null result stands for a template that makes nothing. A clone shares the log and adds an
    // apostrophe to the tag, so template "t" launches as "t'".
    std::unique_ptr<SpawnableObject> Clone() override
    {
        if (!clones)
            return nullptr;
        return std::make_unique<Shot>(tag + "'", log);
    }
    void Launch(const Vector3& p, const Vector3&, float value, CPObjectRef owner, int32_t extra) override
    {
        log->push_back(tag);
        position = p;
        lastValue = value;
        lastExtra = extra;
        // The count is taken during Launch, so it shows how many references the caller and
        // Launch's by-value parameter hold at that moment. It is -1 when no owner is given.
        ownerCount = owner.IsValid() ? owner->AddRefsSinceRelease() : -1;
    }
    std::string tag;
    std::vector<std::string>* log;
    bool clones;
    Vector3 position;
    float lastValue = 0;
    int32_t lastExtra = 0;
    int32_t ownerCount = 0;
};

// Returns 0 for a name with no group, so a check needs no null test.
size_t GroupSize(const CPObjectGroups& groups, const std::string& name)
{
    const auto* g = groups.GetGroup(name);
    return g ? g->size() : 0;
}
} // namespace

TEST(ObjectGroups, SpawnOrder)
{
    struct Case {
        const char* what;
        int pooled;
        std::vector<std::string> launches; // five spawns
        size_t left;
    };
    // With three pooled shots the log shows p3, p2, p1, so the newest is used first; after that
    // the template is cloned. In both cases the template itself is never launched and stays in the
    // group, leaving one.
    const Case cases[] = {
        {"template alone", 0, {"t'", "t'", "t'", "t'", "t'"}, 1},
        {"template and three pooled", 3, {"p3", "p2", "p1", "t'", "t'"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        CPObjectGroups groups;
        groups.AddToGroup("rocket1", std::make_unique<Shot>("t", &log));
        for (int i = 1; i <= c.pooled; ++i)
            groups.AddToGroup("rocket1", std::make_unique<Shot>("p" + std::to_string(i), &log));
        for (int i = 0; i < 5; ++i)
            groups.Spawn("rocket1", {1, 2, 3}, {0, 1, 0}, -1.0f, CPObjectRef(), 0);
        EXPECT_EQ(log, c.launches) << c.what;
        EXPECT_EQ(GroupSize(groups, "rocket1"), c.left) << c.what;
        // Every spawn is listed, whether it came from the pool or from a clone.
        EXPECT_EQ(groups.GetSpawned().size(), 5u) << c.what;
    }
}

TEST(ObjectGroups, LaunchArgumentsAndOwner)
{
    std::vector<std::string> log;
    CPObjectGroups groups;
    groups.AddToGroup("sparks4", std::make_unique<Shot>("t", &log));
    groups.AddToGroup("sparks4", std::make_unique<Shot>("p", &log));
    CPGameObject owner(ProcessContext().objects, "weapon");
    groups.Spawn("sparks4", {4, 5, 6}, {0, 0, 1}, 12.0f, CPObjectRef(&owner), 7);
    auto* shot = groups.GetSpawned().back().GetAs<Shot>();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->position, (Vector3{4, 5, 6}));
    EXPECT_EQ(shot->lastValue, 12.0f);
    EXPECT_EQ(shot->lastExtra, 7);
    // The CPObjectRef built by the caller adds 1 and the copy passed into Launch adds 1 more,
    // giving 2.
    EXPECT_EQ(shot->ownerCount, 2) << "Launch gets its own copy of the owner";
    // A single release brings the count back to 0, however many references were added.
    EXPECT_EQ(owner.AddRefsSinceRelease(), 0) << "the owner is released on return";
}

TEST(ObjectGroups, NothingToLaunch)
{
    std::vector<std::string> log;
    CPObjectGroups groups;
    CPGameObject owner(ProcessContext().objects, "weapon");

    // A spawn under an unknown name does nothing. It does not even create an empty group.
    groups.Spawn("unknown", {}, {}, -1.0f, CPObjectRef(&owner), 0);
    EXPECT_EQ(groups.GetGroup("unknown"), nullptr) << "an unknown name files no group";
    EXPECT_TRUE(groups.GetSpawned().empty());

    // A template that makes no clone (a lightning strike) launches nothing.
    groups.AddToGroup("lightning", std::make_unique<Shot>("l", &log, false));
    groups.Spawn("lightning", {}, {}, -1.0f, CPObjectRef(&owner), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(groups.GetSpawned().empty());
    EXPECT_EQ(GroupSize(groups, "lightning"), 1u);
    EXPECT_EQ(owner.AddRefsSinceRelease(), 0) << "the owner is released either way";
}

TEST(ObjectGroups, ProgramWideInstance)
{
    ProcessState state;
    // Stays null until Provide installs an instance in LauncherContext::objectGroups.
    EXPECT_EQ(GetObjectGroups(), nullptr);
    CPObjectGroups* groups = state.Provide(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>(),
                                           &LauncherContext::objectGroups);
    EXPECT_EQ(GetObjectGroups(), groups);
}
