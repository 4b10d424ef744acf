// A probe finds the same hit among many candidates as it does with each
// candidate alone: triangles beside the probe are passed by early, and none
// that the probe touches (at an end, along an edge, far from the origin) is
// lost with them.
#include "ground_patch.h"
#include "ne_common.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Probe {
    neV3 start, end;
};

// The nearest hit over the triangles one by one.
ne::LineHit NearestAlone(const Probe& p, const std::vector<neTriangle>& triangles, const std::vector<neV3>& v)
{
    ne::LineHit best;
    bool found = false;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const int32_t only = 0;
        const ne::LineHit hit = ne::ProbeLine(p.start, p.end, &only, 1, &triangles[t], 1, v.data());
        // A hit has a normal, even one of depth 0 (the probe ends on it).
        const bool hits = ne::Dot(hit.normal, hit.normal) > 0;
        if (hits && (!found || hit.depth > best.depth)) {
            best = hit;
            found = true;
        }
    }
    return best;
}

TEST(ProbeLineNearMiss, TouchingProbesHitAndNearMissesMiss)
{
    // One triangle (0,0)-(1,0)-(0,1) at height 0, moved to `at`.
    struct Case {
        const char* name;
        neV3 at;
        Probe probe; // relative to at
        bool hit;
        float depth;
    };
    const Case cases[] = {
        {"through the middle", {0, 0, 0, 0}, {{0.25f, 0.25f, 1, 0}, {0.25f, 0.25f, -1, 0}}, true, 1},
        {"ending on the face", {0, 0, 0, 0}, {{0.25f, 0.25f, 1, 0}, {0.25f, 0.25f, 0, 0}}, true, 0},
        {"starting on the face", {0, 0, 0, 0}, {{0.25f, 0.25f, 0, 0}, {0.25f, 0.25f, -1, 0}}, true, 1},
        {"at a corner", {0, 0, 0, 0}, {{0, 0, 1, 0}, {0, 0, -1, 0}}, true, 1},
        {"slanting through an edge",
         {0, 0, 0, 0},
         {{0.25f, -1, 0.5f, 0}, {0.25f, 1, -0.5f, 0}},
         true,
         1.118034f},
        {"far from the origin", {5000, -7000, 300, 0}, {{0.5f, 0.25f, 2, 0}, {0.5f, 0.25f, -2, 0}}, true, 2},
        {"stopping short", {0, 0, 0, 0}, {{0.25f, 0.25f, 1, 0}, {0.25f, 0.25f, 0.001f, 0}}, false, 0},
        {"beside the corner", {0, 0, 0, 0}, {{-0.001f, -0.001f, 1, 0}, {-0.001f, -0.001f, -1, 0}}, false, 0},
        {"beside the long edge", {0, 0, 0, 0}, {{0.51f, 0.51f, 1, 0}, {0.51f, 0.51f, -1, 0}}, false, 0},
    };
    for (const Case& c : cases) {
        const neV3 corners[] = {ne::Add(c.at, {0, 0, 0, 0}), ne::Add(c.at, {1, 0, 0, 0}),
                                ne::Add(c.at, {0, 1, 0, 0})};
        neTriangle t;
        t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2;
        const int32_t only = 0;
        const ne::LineHit hit =
            ne::ProbeLine(ne::Add(c.at, c.probe.start), ne::Add(c.at, c.probe.end), &only, 1, &t, 1, corners);
        if (c.hit) {
            EXPECT_NEAR(hit.depth, c.depth, 1e-3f) << c.name;
            EXPECT_NEAR(hit.normal.z * hit.normal.z, 1.0f, 1e-6f) << c.name;
        } else {
            EXPECT_EQ(hit.depth, 0.0f) << c.name;
        }
    }
}

TEST(ProbeLineNearMiss, ManyCandidatesGiveTheHitOfTheNearestAlone)
{
    // Seeded ground patches of small triangles and probes down onto them,
    // some ending on a vertex, some starting beside the patch.
    std::mt19937 random(3);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() % 100000) / 100000.0f;
    };
    for (int patch = 0; patch < 40; ++patch) {
        const float ox = uniform(-3000, 3000), oy = uniform(-3000, 3000), oz = uniform(-50, 50);
        const GroundPatch ground(ox, oy, oz, [&] { return uniform(-1, 1); });
        const std::vector<neV3>& vertices = ground.vertices;
        const std::vector<neTriangle>& triangles = ground.triangles;
        std::vector<int32_t> candidates(triangles.size());
        for (size_t k = 0; k < candidates.size(); ++k)
            candidates[k] = static_cast<int32_t>(k);
        for (int n = 0; n < 50; ++n) {
            Probe p;
            if (n % 5 == 0) {
                // Ending exactly on a vertex.
                const neV3& v = vertices[random() % vertices.size()];
                p = {{v.x, v.y, v.z + uniform(0.5f, 3), 0}, v};
            } else {
                const float x = ox + uniform(-2, 14), y = oy + uniform(-2, 14);
                p = {{x, y, oz + uniform(-0.5f, 4), 0}, {x + uniform(-1, 1), y + uniform(-1, 1), oz - 2, 0}};
            }
            const ne::LineHit all =
                ne::ProbeLine(p.start, p.end, candidates.data(), static_cast<int32_t>(candidates.size()),
                              triangles.data(), static_cast<int32_t>(triangles.size()), vertices.data());
            const ne::LineHit alone = NearestAlone(p, triangles, vertices);
            ASSERT_EQ(all.depth, alone.depth) << "patch " << patch << " probe " << n;
            EXPECT_EQ(all.point.x, alone.point.x);
            EXPECT_EQ(all.point.z, alone.point.z);
            EXPECT_EQ(all.normal.z, alone.normal.z);
        }
    }
}

TEST(ProbeLineNearMiss, AProbeNearOneCornerHitsWhateverTheOtherCornersDo)
{
    // A triangle slanted in all three axes, its corners in every order: a
    // short probe along the normal through a point near one corner lies in
    // a box that holds that corner and neither of the others.
    const neV3 corners[3] = {{0, 0, 0, 0}, {4, 1, 2, 0}, {1, 5, -3, 0}};
    const neV3 normal =
        ne::Normalized(ne::Cross(ne::Sub(corners[1], corners[0]), ne::Sub(corners[2], corners[0])));
    const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (const auto& order : orders) {
        const neV3 v[3] = {corners[order[0]], corners[order[1]], corners[order[2]]};
        neTriangle t;
        t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2;
        const int32_t only = 0;
        for (int near = 0; near < 3; ++near) {
            // 90% of the way to the corner from the centre.
            neV3 p = ne::Scale(ne::Add(ne::Add(v[0], v[1]), v[2]), 0.1f / 3.0f);
            p = ne::Add(p, ne::Scale(v[near], 0.9f));
            for (const float side : {1.0f, -1.0f}) {
                const neV3 start = ne::Add(p, ne::Scale(normal, 0.05f * side));
                const neV3 end = ne::Sub(p, ne::Scale(normal, 0.05f * side));
                const ne::LineHit hit = ne::ProbeLine(start, end, &only, 1, &t, 1, v);
                EXPECT_NEAR(hit.depth, 0.05f, 1e-4f) << "corners " << order[0] << order[1] << order[2]
                                                     << ", near " << near << ", side " << side;
            }
        }
    }
}

} // namespace
