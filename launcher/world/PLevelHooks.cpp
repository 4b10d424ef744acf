// What the level makes through the renderer, as the program wires it: the
// description loader and the scene quadtree.
#include "PLevel.h"
#include "PQuadTree.h"
#include "PRdfLoader.h"

#include <algorithm>

std::unique_ptr<CPGameObject> LoadLevelDescription(const WorldServices& services, const std::string& name,
                                                   int32_t group)
{
    return services.render.models ? services.render.models->Load(name, group) : nullptr;
}

std::shared_ptr<PQuadTreeNode> BuildSceneQuadtree(RenderParts& render,
                                                  const std::vector<CPObjectRef>& objects,
                                                  const Vector3& centre, const Vector3& half)
{
    // The quadtree switch makes a tree of at least one level.
    render.quadTreeDepthLimit = std::max(render.quadTreeDepthLimit, 1);
    auto root = std::make_shared<PQuadTreeNode>();
    root->SetBounds(centre, half);
    root->Build(objects, 0, render.quadTreeDepthLimit);
    return root;
}

LevelHooks DefaultLevelHooks(const WorldServices& services)
{
    return {[services](const std::string& name, int32_t group) {
                return LoadLevelDescription(services, name, group);
            },
            [&render = services.render](const std::vector<CPObjectRef>& objects, const Vector3& centre,
                                        const Vector3& half) {
                return BuildSceneQuadtree(render, objects, centre, half);
            }};
}
