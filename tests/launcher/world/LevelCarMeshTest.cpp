// What a load leaves in the renderer's loader and in the cars' meshes: the
// loader's vertex colour back at white, and every car's body drawn from its
// own buffers with its damage parts.
#include "PRdfLoader.h"
#include "PRenderObject.h"
#include "world_harness.h"

#include <gtest/gtest.h>

using testsupport::WorldHarness;

TEST(LevelCarMesh, TheLoadSetsTheLoaderColourAndMakesEveryCarDamageable)
{
    WorldHarness world(WorldHarness::Kit::Fake, WorldHarness::Descriptions::Real);
    world.Context().models->vertexColour = 0xFF102030;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    EXPECT_EQ(world.Context().models->vertexColour, 0xFFFFFFFFu);

    std::vector<CPPlayer*> cars{level.GetPlayerCar().Get()};
    for (const CPRef<CPPlayer>& car : level.GetOpponents())
        cars.push_back(car.Get());
    ASSERT_GT(cars.size(), 1u);
    for (size_t i = 0; i < cars.size(); ++i) {
        ASSERT_NE(cars[i], nullptr) << "car " << i;
        auto* mesh = dynamic_cast<CPRenderObject*>(cars[i]->GetRenderObject());
        ASSERT_NE(mesh, nullptr) << "car " << i;
        EXPECT_FALSE(mesh->IsStatic()) << "car " << i;
        EXPECT_TRUE(mesh->IsDeformable()) << "car " << i;
        EXPECT_FALSE(mesh->GetDamageParts().empty()) << "car " << i;
    }
}
