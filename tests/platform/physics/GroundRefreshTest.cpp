// A body's ground refresh gives each sensor what a probe along it finds
// among all the candidates the terrain answered, whatever their repeats,
// order and bad entries, and however far apart the sensors are.
#include "ground_patch.h"
#include "ne_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(GroundRefresh, EachSensorFindsWhatItWouldAmongAllTheCandidates)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    const neSimulatorSizeInfo sizes;
    for (int round = 0; round < 60; ++round) {
        const float ox = -3000 + 6000 * unit(random), oy = -3000 + 6000 * unit(random);
        const float oz = -50 + 100 * unit(random);
        std::uniform_real_distribution<float> wave(-1, 1);
        GroundPatch patch(ox, oy, oz, [&] { return wave(random); });
        patch.triangles.back() = neTriangle(); // one without vertices
        const auto triangleCount = static_cast<int32_t>(patch.triangles.size());

        // Every triangle up to three times in a shuffled order, with entries
        // outside the table among them.
        std::vector<int32_t> candidates;
        for (int32_t t = 0; t < triangleCount; ++t)
            candidates.insert(candidates.end(), 1 + random() % 3, t);
        candidates.insert(candidates.end(), {-1, triangleCount, triangleCount + 40});
        std::shuffle(candidates.begin(), candidates.end(), random);

        // Sensors hanging below a body that stands over the patch, turned a
        // quarter round: close together in even rounds, at the far corners
        // of the patch in odd ones (so that nearly every triangle is near
        // one of them).
        ne::Capacity capacity(sizes);
        ne::BodyParts parts(capacity);
        neT3 pose;
        pose.rot.M[0] = {0, 1, 0, 0};
        pose.rot.M[1] = {-1, 0, 0, 0};
        pose.pos = {ox + 6, oy + 6, oz + 2, 0};
        const float spread = round % 2 ? 5.8f : 1.5f;
        const neV3 down{0.1f * unit(random), 0.1f * unit(random), -3.5f - unit(random), 0};
        for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, 0}}) {
            neSensor* s = parts.NewSensor();
            ASSERT_NE(s, nullptr);
            s->SetLineSensor({sx * spread, sy * spread, 0, 0}, down);
        }
        const auto query = [&](const neV3&, const neV3&, const int32_t*& c, const neTriangle*& t,
                               const neV3*& v, int32_t& count, int32_t& total, neRigidBody*) {
            c = candidates.data();
            t = patch.triangles.data();
            v = patch.vertices.data();
            count = static_cast<int32_t>(candidates.size());
            total = triangleCount;
        };
        parts.RefreshGround(pose, query, nullptr);

        int hits = 0;
        for (const auto& s : parts.sensors) {
            const ne::LineHit all =
                ne::ProbeLine(ne::Transform(pose, s->pos), ne::Transform(pose, ne::Add(s->pos, s->vec)),
                              candidates.data(), static_cast<int32_t>(candidates.size()),
                              patch.triangles.data(), triangleCount, patch.vertices.data());
            hits += all.depth > 0;
            ASSERT_EQ(s->GetDetectDepth(), all.depth) << "round " << round;
            EXPECT_EQ(s->GetDetectNormal().x, all.normal.x);
            EXPECT_EQ(s->GetDetectNormal().y, all.normal.y);
            EXPECT_EQ(s->GetDetectNormal().z, all.normal.z);
            EXPECT_EQ(s->GetDetectContactPoint().x, all.point.x);
            EXPECT_EQ(s->GetDetectContactPoint().y, all.point.y);
            EXPECT_EQ(s->GetDetectContactPoint().z, all.point.z);
        }
        EXPECT_GE(hits, 4) << "round " << round << ": the sensors reach the ground";
    }
}

TEST(GroundRefresh, NoCandidatesLeaveEverySensorWithoutGround)
{
    const neSimulatorSizeInfo sizes;
    ne::Capacity capacity(sizes);
    ne::BodyParts parts(capacity);
    parts.NewSensor()->SetLineSensor({0, 0, 0, 0}, {0, 0, -2, 0});
    parts.sensors[0]->depth = 1; // from an earlier step
    parts.RefreshGround(neT3(), nullptr, nullptr);
    EXPECT_EQ(parts.sensors[0]->GetDetectDepth(), 0.0f);
}

} // namespace
