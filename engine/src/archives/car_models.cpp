/*
 * Reads the car model table from game/car.pro into the race world's model list and answers
 * per-model lookups. parseCarTable decodes the bytes into CarTableModel records. addCarModel then
 * turns each record into a CarModel, converting degrees to radians and deriving the drive values,
 * and notes each traffic model by its index. loadEngineSounds fetches every model's engine sound,
 * plus entry 1, from game/sound.pak into the world's sound slots. The getters reach carModels
 * through modelAt and return 0 or an empty name when the index is unusable.
 */
#include "car_models.h"

#include "byte_io.h"
#include "conventions.h"
#include "files.h"
#include "pak_api.h"

namespace engine {

namespace {

// The table's turn angle is in degrees; the physics turns in radians.
constexpr double kTurnAngleToRadians = 0.0174532925;
// The top-speed drive, top × 0.005 / 0.995, balances the velocity damping of
// the physics (the same 0.995) exactly at top speed.
constexpr double kDriveShare = 0.005;
constexpr double kModelDamping = 0.995;

// Turns the double into an index with toIndex, checked against the model count, and returns
// nullptr when toIndex yields nothing.
const CarModel* modelAt(Engine& e, double model)
{
    const auto& models = e.state<RaceWorld>().carModels;
    const auto i = toIndex(model, models.size());
    return i ? &models[*i] : nullptr;
}

} // namespace

CarTable parseCarTable(std::span<const uint8_t> bytes)
{
    CarTable table;
    ByteReader in(bytes);
    const uint32_t count = in.readBigEndian(2);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        CarTableModel m;
        m.name = in.readString(in.readBigEndian(2));
        double* values[] = {&m.length,          &m.width,        &m.turnAngle, &m.topSpeed,
                            &m.reverseTopSpeed, &m.acceleration, &m.grip};
        // Each value has 8 fractional bits, so dividing by 256 gives the real number: a raw 640
        // reads as 2.5.
        for (double* v : values)
            *v = in.readSigned32() / 256.0;
        m.traffic = in.readBigEndian(1) != 0;
        m.engineSound = in.readBigEndian(2);
        // A model is kept only if every field was read. A model cut off at the end is dropped, and
        // the loop stops once the reader fails.
        if (in.ok())
            table.models.push_back(std::move(m));
    }
    table.complete = in.ok();
    return table;
}

std::size_t addCarModel(RaceWorld& world, const CarTableModel& m)
{
    const std::size_t index = world.carModels.size();
    // The traffic list holds indices into carModels, so it records the index taken before the push
    // below.
    if (m.traffic)
        world.trafficModels.push_back(static_cast<uint32_t>(index));
    CarModel model;
    model.name = m.name;
    model.length = m.length;
    model.width = m.width;
    model.turnAngle = m.turnAngle * kTurnAngleToRadians;
    model.topSpeed = m.topSpeed;
    model.reverseTopSpeed = m.reverseTopSpeed;
    // For a top speed of 100 this gives 100 × 0.005 / 0.995 ≈ 0.5025.
    model.topSpeedDrive = m.topSpeed * kDriveShare / kModelDamping;
    model.reverseTopSpeedDrive = m.reverseTopSpeed * kDriveShare / kModelDamping;
    model.acceleration = m.acceleration;
    model.grip = m.grip;
    model.engineSound = m.engineSound;
    world.carModels.push_back(std::move(model));
    return index;
}

void loadEngineSounds(Engine& e)
{
    auto& world = e.state<RaceWorld>();
    auto& sounds = world.engineSounds;
    auto load = [&](uint32_t s) {
        // The list grows just enough to reach index s. New slots are empty, which marks them as
        // not yet loaded.
        if (s >= sounds.size())
            sounds.resize(static_cast<std::size_t>(s) + 1);
        // A filled slot is not read again, so models that share a sound load it once; a failed
        // load leaves the slot empty for a later try.
        if (sounds[s].empty()) {
            auto bytes = loadPakEntry(e, "game/sound.pak", s);
            if (bytes)
                sounds[s] = std::move(*bytes);
        }
    };
    for (const auto& model : world.carModels)
        load(model.engineSound);
    load(1);
}

namespace api {

double loadModel(Engine& e)
{
    auto bytes = readWholeFile(e.path("game/car.pro"), kMaxWholeReadBytes);
    if (!bytes)
        return 0;
    // A table that ends early keeps the complete models before the damage.
    auto& world = e.state<RaceWorld>();
    // Models are appended after those already in the world, so a second call adds the whole table
    // again.
    for (const auto& m : parseCarTable(*bytes).models)
        addCarModel(world, m);
    // Returns 0 whether or not any model was read.
    return 0;
}

std::string getModelName(Engine& e, double model)
{
    const CarModel* m = modelAt(e, model);
    return m ? m->name : std::string();
}

double getModelSpeed(Engine& e, double model)
{
    const CarModel* m = modelAt(e, model);
    return m ? m->topSpeed : 0;
}

double getModelAccel(Engine& e, double model)
{
    const CarModel* m = modelAt(e, model);
    return m ? m->acceleration : 0;
}

double getModelGrip(Engine& e, double model)
{
    const CarModel* m = modelAt(e, model);
    return m ? m->grip : 0;
}

double getModelRatio(Engine& e, double model)
{
    const CarModel* m = modelAt(e, model);
    // Width over length: a model 4 long and 2 wide gives 0.5.
    return m ? m->width / m->length : 0;
}

} // namespace api
} // namespace engine
