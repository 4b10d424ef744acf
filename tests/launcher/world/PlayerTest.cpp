// The car object: its set-up, driving inputs and locks, and the per-frame
// update with its timers and messages.
#include "PlayerScene.h"

#include <cmath>

using namespace player_test;

namespace {

class PlayerTest : public PlayerScene {};

} // namespace

TEST_F(PlayerTest, StartsAsTheLoaderExpects)
{
    CPPlayer car;
    EXPECT_EQ(car.GetName(), "PLAYER");
    EXPECT_EQ(car.GetTypeName(), "CPGameObject - PLAYER");
    EXPECT_EQ(car.GetCar(), nullptr);
    EXPECT_EQ(car.GetVelocity(), Vector4(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(car.life, 100000.0f);
    EXPECT_EQ(car.weaponIndex, 0);
    for (float ammo : car.ammunition)
        EXPECT_FLOAT_EQ(ammo, 1.0f);
    EXPECT_FLOAT_EQ(car.ammunitionFactor, 1.0f);
    EXPECT_FLOAT_EQ(car.fireRateFactor, 1.0f);
    EXPECT_EQ(car.GetSideFlags(), 0);

    car.SetName("tvr2");
    EXPECT_EQ(car.carModelName, "tvr2");
    car.SetSide(9);
    car.SetSide(10);
    EXPECT_EQ(car.GetSideFlags(), 10);
}

// The user's car heats at the rates of its driven engine; other cars, and a
// user's car whose engine has no usable record, at 0.1/s and 0.2/s.
TEST_F(PlayerTest, EngineRatesComeFromTheDrivenEngineOfTheUsersCarOnly)
{
    GameData& data = *GetGameData();
    ItemRecord v8;
    for (float f : {1.0f, 2.0f, 3.0f, 0.25f, 0.5f})
        v8.numbers.push_back({true, 0, f});
    data.engines.Add("v8", v8);
    data.drivenCar.engine = "v8";

    struct Case {
        int32_t side;
        std::string engine;
        float heating, cooling;
    } cases[] = {
        {9, "v8", 0.25f, 0.5f},
        {10, "v8", 0.25f, 0.5f},
        {0, "v8", 0.1f, 0.2f},
        {9, "none", 0.1f, 0.2f},
    };
    for (const Case& c : cases) {
        data.drivenCar.engine = c.engine;
        CPPlayer car;
        car.SetSide(c.side);
        EXPECT_FLOAT_EQ(car.HeatingRate(), c.heating) << c.side << " " << c.engine;
        EXPECT_FLOAT_EQ(car.CoolingRate(), c.cooling) << c.side << " " << c.engine;
    }
}

TEST_F(PlayerTest, VelocityAndImpulsesGoThroughTheCarsBody)
{
    CPPlayer* car = Car();
    ASSERT_NE(car->GetCar(), nullptr);
    car->GetCar()->velocity = {1, 2, 3, 4};
    EXPECT_EQ(car->GetVelocity(), Vector4(1, 2, 3, 4));

    car->ApplyImpulse({1, 0, 1}, {0, 0, 5});
    car->GetCar()->ApplyImpulse({2, 0, 1}, {0, 0, 6});
    std::vector<std::string> impulses;
    for (const std::string& entry : ne_fake::Made().back()->log)
        if (entry.find("ApplyImpulse") != std::string::npos)
            impulses.push_back(entry);
    ASSERT_EQ(impulses.size(), 2u);
    EXPECT_NE(impulses[0].find("0,0,5"), std::string::npos) << impulses[0];
    EXPECT_NE(impulses[1].find("0,0,6"), std::string::npos) << impulses[1];

    CPPlayer bare;
    bare.ApplyImpulse({}, {0, 0, 1}); // no body: nothing
    bare.SetCarSoundVolume(0.5f);
}
