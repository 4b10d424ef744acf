// The car model table: values as the physics reads them, traffic models,
// damaged tables and the engine-sound data.
#include "car_models.h"
#include "pak_fixtures.h"
#include "test_support.h"

#include <cmath>
#include <limits>

using namespace engine;
using namespace enginetest;

namespace {

// One model record as carTable writes it; all seven numbers are fixed-point with 256 standing for
// 1.
struct TableModel {
    std::string name;
    int32_t values[7]; // length, width, turn angle, top, reverse top, acceleration, grip (× 256)
    uint8_t traffic;
    uint16_t sound;
};

// The table format: a 2-byte model count, then per model a 2-byte name length, the name, seven
// 4-byte values, a 1-byte traffic flag and a 2-byte sound index, all big-endian.
std::vector<uint8_t> carTable(const std::vector<TableModel>& models)
{
    std::vector<uint8_t> out;
    // Writes the low n bytes of v, highest first; negative values reach it as their
    // two's-complement bit pattern, so -32 becomes ffffffe0.
    auto be = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    be(static_cast<uint32_t>(models.size()), 2);
    for (const auto& m : models) {
        be(static_cast<uint32_t>(m.name.size()), 2);
        out.insert(out.end(), m.name.begin(), m.name.end());
        for (int32_t v : m.values)
            be(static_cast<uint32_t>(v), 4);
        be(m.traffic, 1);
        be(m.sound, 2);
    }
    return out;
}

// The van and the taxi carry traffic flag 1, which is why index 1 and 2 become the traffic models
// below.
const std::vector<TableModel> kModels = {
    {"coupe", {1024, 512, 11520, 2560, 1024, 64, 154}, 0, 4},
    {"van", {1280, 640, 7680, 2048, 768, -32, 128}, 1, 2},
    {"taxi", {1100, 560, 9000, 2300, 900, 60, 140}, 1, 2},
};

class CarModelTest : public ::testing::Test {
  protected:
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};
    RaceWorld& world() { return e.state<RaceWorld>(); }
};

} // namespace

TEST_F(CarModelTest, ModelsAreBuiltAsThePhysicsReadsThem)
{
    writeFile(dir.path() / "game/car.pro", carTable(kModels));
    api::loadModel(e);
    // Each value divided by 256: 1024 gives length 4.0, 512 width 2.0, 2560 top speed 10.0, 64
    // acceleration 0.25, and 11520 gives a turn of 45 degrees, checked in radians.
    ASSERT_EQ(world().carModels.size(), 3u);
    const CarModel& m = world().carModels[0];
    EXPECT_EQ(m.name, "coupe");
    EXPECT_EQ(m.length, 4.0);
    EXPECT_EQ(m.width, 2.0);
    EXPECT_DOUBLE_EQ(m.turnAngle, 45 * 0.0174532925);
    EXPECT_EQ(m.topSpeed, 10.0);
    EXPECT_EQ(m.reverseTopSpeed, 4.0);
    // The drive speeds are derived from the top speeds, each scaled by 0.005 / 0.995.
    EXPECT_DOUBLE_EQ(m.topSpeedDrive, 10 * 0.005 / 0.995);
    EXPECT_DOUBLE_EQ(m.reverseTopSpeedDrive, 4 * 0.005 / 0.995);
    EXPECT_EQ(m.acceleration, 0.25);
    EXPECT_EQ(m.grip, 154 / 256.0);
    EXPECT_EQ(m.engineSound, 4u);
    EXPECT_EQ(world().carModels[1].acceleration, -0.125); // signed values stay signed
    EXPECT_EQ(world().trafficModels, (std::vector<uint32_t>{1, 2}));

    EXPECT_EQ(api::getModelRatio(e, 0), 0.5);
    EXPECT_EQ(api::getModelSpeed(e, 0), 10.0);
    EXPECT_EQ(api::getModelAccel(e, 1), -0.125);
    EXPECT_EQ(api::getModelGrip(e, 1), 0.5);
    // A fractional index is truncated toward zero: 2.9 selects the taxi and -0.5 the coupe, while
    // 3 (the count), -1, NaN and 1e10 select nothing and answer "" or 0.
    EXPECT_EQ(api::getModelName(e, 2.9), "taxi");
    EXPECT_EQ(api::getModelName(e, -0.5), "coupe");
    for (double bad : {3.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e10}) {
        EXPECT_EQ(api::getModelName(e, bad), "") << bad;
        EXPECT_EQ(api::getModelSpeed(e, bad), 0) << bad;
        EXPECT_EQ(api::getModelRatio(e, bad), 0) << bad;
    }

    // A second load appends the table again; destruct keeps it.
    api::loadModel(e);
    e.destruct();
    EXPECT_EQ(world().carModels.size(), 6u);
    // The appended copies sit at indices 3 to 5, so their traffic models are 4 and 5.
    EXPECT_EQ(world().trafficModels, (std::vector<uint32_t>{1, 2, 4, 5}));
}

TEST_F(CarModelTest, ADamagedTableKeepsTheCompleteModelsBeforeTheDamage)
{
    const auto whole = carTable(kModels);
    // Where each model ends: count, then name length, name, 7 numbers, flag, sound.
    std::vector<std::size_t> ends;
    std::size_t end = 2;
    for (const auto& m : kModels)
        ends.push_back(end += 2 + m.name.size() + 28 + 1 + 2);
    ASSERT_EQ(ends.back(), whole.size());
    // Every prefix of the table is tried: a cut at 75 keeps only the coupe, a cut at 76 keeps two
    // models, and a cut below 2 leaves not even the count.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const auto complete = static_cast<std::size_t>(
            std::count_if(ends.begin(), ends.end(), [&](std::size_t at) { return at <= cut; }));
        // A new engine per cut, since loading into the same one would append to the models of
        // earlier cuts.
        Engine fresh{EngineOptions{dir.path()}};
        writeFile(dir.path() / "game/car.pro",
                  std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        api::loadModel(fresh);
        EXPECT_EQ(fresh.state<RaceWorld>().carModels.size(), complete) << "cut at " << cut;
    }
    // A missing table adds nothing.
    std::filesystem::remove(dir.path() / "game/car.pro");
    api::loadModel(e);
    EXPECT_TRUE(world().carModels.empty());
}

TEST_F(CarModelTest, EngineSoundsGrowToTheHighestIndexAndLoadOnce)
{
    writeFile(dir.path() / "game/car.pro", carTable({{"a", {1024, 512, 0, 2560, 1024, 64, 154}, 0, 4},
                                                     {"b", {1024, 512, 0, 2560, 1024, 64, 154}, 0, 2}}));
    writeFile(dir.path() / "game/sound.pak",
              archiveOf({{"s0", "zero"}, {"s1", "skid"}, {"s2", "two"}, {"s3", "three"}, {"s4", "four"}}));
    api::loadModel(e);
    loadEngineSounds(e);
    const auto& sounds = world().engineSounds;
    // Five entries because the highest sound index named by a model is 4.
    ASSERT_EQ(sounds.size(), 5u);
    EXPECT_TRUE(sounds[0].empty());
    EXPECT_EQ(sounds[1], bytesOf("skid"));
    EXPECT_EQ(sounds[2], bytesOf("two"));
    // Entries 0 and 3 stay empty although the archive holds them, as no model names them; entry 1
    // is filled although no model names it either.
    EXPECT_TRUE(sounds[3].empty());
    EXPECT_EQ(sounds[4], bytesOf("four"));

    // Loaded entries are kept, even when the archive changes; missing ones stay empty.
    const uint8_t* before = sounds[2].data();
    writeFile(dir.path() / "game/sound.pak", archiveOf({{"s0", "zero"}}));
    loadEngineSounds(e);
    // Same buffer address: the second load left the filled entry untouched instead of reading the
    // changed archive.
    EXPECT_EQ(world().engineSounds[2].data(), before);

    e.destruct();
    EXPECT_TRUE(world().engineSounds.empty());
    EXPECT_EQ(world().carModels.size(), 2u);
    loadEngineSounds(e); // entry 1 is missing now: the lists still cover it
    ASSERT_EQ(world().engineSounds.size(), 5u);
    EXPECT_TRUE(world().engineSounds[1].empty());
}
