// What the level asks of the renderer, as the program wires it: the
// description loader, the sky, the scene quadtree, the dynamic buffer ring
// and the damage parts of a car's mesh.
#include "PLevel.h"
#include "PProcessState.h"
#include "PQuadTree.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderObject.h"

#include <algorithm>

LevelHooks DefaultLevelHooks()
{
    LevelHooks hooks;
    hooks.loadDescription = [](const std::string& name, int32_t group) {
        return GetRdfLoader().Load(name, group);
    };
    hooks.setLoaderColour = [](uint32_t colour) { GetRdfLoader().vertexColour = colour; };
    hooks.loadSky = [](int32_t levelNumber) {
        if (PRender* render = GetRender())
            render->LoadSky(levelNumber);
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
    hooks.lockDynamicRing = [] {
        if (PRender* render = GetRender())
            render->LockDynamicRing();
    };
    hooks.unlockDynamicRing = [] {
        if (PRender* render = GetRender())
            render->UnlockDynamicRing();
    };
    hooks.splitParts = [](CPObject* renderObject) {
        if (auto* mesh = dynamic_cast<CPRenderObject*>(renderObject))
            mesh->SplitParts();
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
