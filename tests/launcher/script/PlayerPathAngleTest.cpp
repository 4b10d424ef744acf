// The followed car's path heading as the race scripts ask for it: searched
// from the level's own cursor, or from the path's current node when the
// script says so, over the first demo level.
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PScriptState.h"
#include "PSpline.h"
#include "ScriptTestUtil.h"
#include "world_harness.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using testsupport::WorldHarness;

constexpr double kTwoPi = 6.283185307179586;

double Turned(double a)
{
    while (a < 0)
        a += kTwoPi;
    return a;
}

// The script state over the world, closed before the world goes.
struct Scripts {
    explicit Scripts(LauncherContext& context) : state(context), L(state.State()) {}
    ScriptState state;
    lua_State* L;
};

TEST(PlayerPathAngle, TrueStartsFromThePathsCurrentNodeFalseFromTheLevelsCursor)
{
    WorldHarness world;
    const Scripts scripts(world.State().Context());
    lua_State* L = scripts.L;
    ASSERT_NE(L, nullptr);
    CPLevel* level = world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    CPPlayer* car = level->GetFollowedCar();
    ASSERT_NE(car, nullptr);
    CPSpline* path = level->GetPath().Get();
    ASSERT_NE(path, nullptr);

    // Two nodes of different headings, half a ring apart.
    CPLine* first = path->GetFirstNode();
    ASSERT_NE(first, nullptr);
    CPLine* other = first;
    size_t ring = 1;
    for (CPLine* n = first->next; n && n != first; n = n->next)
        ++ring;
    for (size_t i = 0; i < ring / 2; ++i)
        other = other->next;
    ASSERT_GT(std::fabs(Turned(first->heading) - Turned(other->heading)), 0.5);

    // Far from every node, the search keeps the node it starts from.
    car->SetPosition({1e6f, 1e6f, 0});
    // Another search over the same path leaves its current node where it ended.
    auto moveCurrentNodeTo = [&](CPLine* node) {
        CPLine* cursor = node;
        float radius = 20.0f;
        path->FindNodeAngle(node->centre, radius, 0, cursor);
        ASSERT_EQ(path->GetCurrentNode(), node);
    };
    auto angle = [&](const char* call) {
        lua_settop(L, 0);
        EXPECT_EQ(luaL_dostring(L, (std::string("return ") + call).c_str()), 0) << call;
        const std::vector<double> r = StackNumbers(L);
        return r.size() == 2 ? r[1] : -1.0;
    };

    moveCurrentNodeTo(first);
    EXPECT_NEAR(angle("GetPlayerSplineAngle()"), Turned(first->heading), 1e-4); // the first call
    moveCurrentNodeTo(other);
    EXPECT_NEAR(angle("GetPlayerSplineAngle(false)"), Turned(first->heading), 1e-4);
    moveCurrentNodeTo(other);
    EXPECT_NEAR(angle("GetPlayerSplineAngle(true)"), Turned(other->heading), 1e-4);
    moveCurrentNodeTo(first);
    EXPECT_NEAR(angle("GetPlayerSplineAngle()"), Turned(other->heading), 1e-4);
}

} // namespace
