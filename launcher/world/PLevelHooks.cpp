// What the level makes through the renderer, as the program wires it: the
// description loader and the scene quadtree.
#include "PLevel.h"
#include "PProcessState.h"
#include "PQuadTree.h"
#include "PRdfLoader.h"

#include <algorithm>

LevelHooks DefaultLevelHooks()
{
    LevelHooks hooks;
    hooks.loadDescription = [](const std::string& name, int32_t group) {
        return GetRdfLoader().Load(name, group);
    };
    hooks.buildQuadtree = [](const std::vector<CPObjectRef>& objects, const Vector3& centre,
                             const Vector3& half) {
        // The quadtree switch makes a tree of at least one level.
        g_QuadTreeDepthLimit = std::max(g_QuadTreeDepthLimit, 1);
        auto root = std::make_shared<PQuadTreeNode>();
        root->SetBounds(centre, half);
        root->Build(objects, 0);
        return root;
    };
    return hooks;
}

LevelHooks& GetLevelHooks()
{
    static LevelHooks hooks = DefaultLevelHooks();
    return hooks;
}

namespace {
const StateReset kLevelHooksReset(StatePart::kLevelHooks, [] { GetLevelHooks() = DefaultLevelHooks(); });
} // namespace
