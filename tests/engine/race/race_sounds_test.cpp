// Engine and skid sounds: the engine level through the five gears and in
// reverse, and the pitch, volume and pan of both streams as the audio
// stand-in receives them.
#include "audio_effects.h"
#include "bass_standin.h"
#include "car_sounds.h"
#include "race_fixture.h"

#include <cmath>

using namespace engine;
using namespace racetest;

TEST(EngineLevel, ClimbsThroughFiveGearsAndIsSmoothed)
{
    // Top speed 10: gears 2 wide. Reverse top speed 4.
    const struct {
        const char* what;
        double speed, before, after;
        double topSpeed = 10;
    } cases[] = {
        {"at rest: decays", 0, 0.5, 0.4},
        {"top of gear 0", 1.99, 0, 0.2 * 0.995},
        {"a gear boundary belongs to the gear above", 2, 0, 0.2 * 0.45},
        {"top of gear 1", 3.99, 0, 0.2 * 0.9 * 3.99 / 4},
        {"start of gear 2", 4, 0, 0.2 * 0.8 * 4 / 6},
        {"top speed: gear 5", 10, 0, 0.2 * 0.5 * 10 / 12},
        {"half the reverse top speed", -2, 0, 0.2 * 0.5},
        {"reverse top speed: full load", -4, 0.9, 0.92},
        {"never beyond 1", -4, 1, 1},
        {"a model without top speed idles", 3, 0.5, 0.4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RaceFixture f;
        f.w.carModels[0].topSpeed = c.topSpeed;
        RaceCar& car = f.car(1000, 1000);
        car.heading = {1, 0}; // exactly, so that the speeds fall on the gear boundaries
        car.velocity.fill({c.speed, 0});
        car.engineLevel = c.before;
        EXPECT_NEAR(nextEngineLevel(car), c.after, 1e-12);
    }
}

class CarSounds : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bass_standin::Reset();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        f = std::make_unique<RaceFixture>();
        f->w.engineSounds = {{}, silentWav(), silentWav()};
        f->w.carModels[0].engineSound = 2;
        api::soundSetVolume(f->e, 0.8);
        f->w.camera.x = 1000;
        f->w.camera.y = 1000;
    }
    void TearDown() override
    {
        f.reset();
        bass_standin::Reset();
    }

    struct Heard {
        float frequency, volume, pan;
    };
    static Heard heard(uint32_t stream)
    {
        const auto ch = bass_standin::Channel(stream);
        EXPECT_TRUE(ch);
        if (!ch)
            return {};
        EXPECT_EQ(ch->frequency_slide.remaining_ms, 40u);
        EXPECT_EQ(ch->volume_slide.remaining_ms, 40u);
        EXPECT_EQ(ch->pan_slide.remaining_ms, 40u);
        return {ch->frequency_slide.target, ch->volume_slide.target, ch->pan_slide.target};
    }

    std::unique_ptr<RaceFixture> f;
};

TEST_F(CarSounds, PitchVolumeAndPanFollowTheEngineTheSlideAndTheCamera)
{
    // The sound volume is 0.8; every car stands still unless it reverses at
    // its reverse top speed with a full engine (level 1).
    const struct {
        const char* what;
        Vec2 offset; // of the car from the camera's look-at point
        bool fullEngine;
        double slide;
        Heard engine, skid;
    } cases[] = {
        {"at the camera, idle", {0, 0}, false, 0, {22050, 0.4f, 0}, {22050, 0, 0}},
        {"100 away: half as loud", {0, 100}, false, 0, {22050, 0.2f, 0}, {22050, 0, 0}},
        {"full engine", {0, 0}, true, 0, {88200, 0.8f, 0}, {22050, 0, 0}},
        {"sliding at half the skid", {0, 0}, false, 6.5, {22050, 0.4f, 0}, {25357.5f, 0.4f, 0}},
        {"sliding hard", {0, 0}, false, 26, {22050, 0.4f, 0}, {28665, 0.8f, 0}},
        {"2 to the right", {2, 0}, false, 0, {22050, 0.4f * 100 / 102, -0.125f}, {22050, 0, -0.125f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRaceRecords(f->w);
        RaceCar& car = f->car(1000 + c.offset.x, 1000 + c.offset.y);
        if (c.fullEngine) {
            car.engineLevel = 1;
            car.velocity.fill({-4, 0});
        }
        car.slideAmount = c.slide;
        api::updateSounds(f->e);
        for (const auto& [stream, want] : {std::pair{car.engineStream, c.engine}, {car.skidStream, c.skid}}) {
            const Heard h = heard(stream);
            EXPECT_NEAR(h.frequency, want.frequency, 0.01);
            EXPECT_NEAR(h.volume, want.volume, 1e-6);
            EXPECT_NEAR(h.pan, want.pan, 1e-6);
        }
    }
}

TEST_F(CarSounds, FarToOneSidePansTowardsAQuarter)
{
    RaceCar& left = f->car(1000 - 1e6, 1000);
    RaceCar& right = f->car(1000 + 1e6, 1000);
    api::updateSounds(f->e);
    EXPECT_NEAR(heard(left.engineStream).pan, 0.25, 1e-6);
    EXPECT_NEAR(heard(right.skidStream).pan, -0.25, 1e-6);
    // Every car of the list is heard, in its own streams.
    EXPECT_NE(left.engineStream, right.engineStream);
    EXPECT_LT(heard(left.engineStream).volume, 1e-4);
}
