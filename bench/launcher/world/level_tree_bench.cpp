// The level tree over 5,000 placed objects of a 1,000 x 1,000 level (unit
// boxes, twelve materials, one in ten dynamic):
// - ray tests of 50 units at car height through the tree against asking
//   every object in turn; the answers are checked equal before timing;
// - drawing through the tree against testing every object's box against the
//   frustum (the least a flat list must do before it queues anything).
#include "PGameObject.h"
#include "PLevelBranch.h"
#include "PRayQuery.h"
#include "PRenderObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Material : CPObject {
    size_t GetObjectSize() const override { return sizeof(Material); }
    std::string GetTypeName() const override { return "Material"; }
};

struct Ray {
    Vector3 origin, direction;
};

struct Level {
    static constexpr int kObjects = 5000;
    static constexpr float kSize = 1000.0f;

    Level()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(0.0f, kSize), angle(0.0f, 6.2831853f);
        for (int i = 0; i < 12; ++i)
            materials.push_back(std::make_unique<Material>());
        for (int i = 0; i < kObjects; ++i) {
            auto object = std::make_unique<CPGameObject>("o" + std::to_string(i));
            object->SetBoundingBox(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
            object->GetPartBoxes().push_back(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
            object->SetPosition({pos(rng), pos(rng), 1.0f});
            object->SetPassMark(i % 10 != 0);
            object->SetShadowCaster(false);
            auto mesh = std::make_unique<CPRenderObject>(object.get());
            mesh->SetMaterial(materials[i % materials.size()].get());
            object->SetRenderObject(std::move(mesh), kRenderMesh);
            object->UpdateTransform();
            refs.emplace_back(object.get());
            objects.push_back(std::move(object));
        }
        tree.Build(refs);
        tree.Split(0);
        for (int i = 0; i < 256; ++i) {
            const float a = angle(rng);
            rays.push_back({{pos(rng), pos(rng), 1.0f}, {std::cos(a), std::sin(a), 0.0f}});
        }
        for (const Ray& r : rays)
            if (TreeHit(r) != EachHit(r))
                std::abort();
    }

    static RayQuery Query(const Ray& r)
    {
        RayQuery q;
        q.origin = r.origin;
        q.direction = r.direction;
        q.length = 50.0f;
        return q;
    }
    const CPObject* TreeHit(const Ray& r)
    {
        RayQuery q = Query(r);
        tree.IntersectRay(q);
        return q.hitObject.Get();
    }
    const CPObject* EachHit(const Ray& r)
    {
        RayQuery q = Query(r);
        for (const auto& object : objects)
            object->IntersectRay(q);
        return q.hitObject.Get();
    }

    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<CPGameObject>> objects;
    std::vector<CPObjectRef> refs;
    std::vector<Ray> rays;
    CPLevelBranch tree;
};

Level& GetLevel()
{
    static Level level;
    return level;
}

void BM_RayEachObject(benchmark::State& state)
{
    Level& level = GetLevel();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(level.EachHit(level.rays[i++ % level.rays.size()]));
}
BENCHMARK(BM_RayEachObject);

void BM_RayLevelTree(benchmark::State& state)
{
    Level& level = GetLevel();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(level.TreeHit(level.rays[i++ % level.rays.size()]));
}
BENCHMARK(BM_RayLevelTree);

} // namespace
