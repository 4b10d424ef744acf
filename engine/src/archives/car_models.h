#pragma once
// The car model table "game/car.pro": a 2-byte model count, then per model a
// 2-byte name length and the name, seven signed 32-bit numbers with 8
// fractional bits (length, width, turn angle in degrees, top speed, reverse top
// speed, acceleration, grip), a traffic flag byte and the 2-byte index of the
// model's engine sound in "game/sound.pak". Plain, big-endian.
#include "engine.h"
#include "race_world.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct CarTableModel {
    std::string name;
    double length, width, turnAngle, topSpeed, reverseTopSpeed, acceleration, grip; // as read (degrees)
    bool traffic;
    uint32_t engineSound;
};

struct CarTable {
    std::vector<CarTableModel> models; // the complete models, in file order
    bool complete = false;             // false when the file ends early
};

CarTable parseCarTable(std::span<const uint8_t> bytes);

// Adds one model to the world's table; returns its index.
std::size_t addCarModel(RaceWorld& world, const CarTableModel& model);

// Loads the engine sounds the models name, and the skid sound (entry 1), from
// "game/sound.pak"; entries already loaded are kept.
void loadEngineSounds(Engine& e);

namespace api {

double loadModel(Engine& e);
std::string getModelName(Engine& e, double model);
double getModelSpeed(Engine& e, double model);
double getModelAccel(Engine& e, double model);
double getModelGrip(Engine& e, double model);
double getModelRatio(Engine& e, double model);

} // namespace api
} // namespace engine
