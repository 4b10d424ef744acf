#pragma once
// RaceWorld: the race state of one Engine. The car model table, the traffic
// models and the engine-sound data live here; the race records (cars, counters,
// drivers, track) join them as the race is built.
#include "engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct CarModel {
    std::string name;
    double length = 0;
    double width = 0;
    double turnAngle = 0; // radians
    double topSpeed = 0;
    double reverseTopSpeed = 0;
    double topSpeedDrive = 0;        // top speed × 0.005 / 0.995
    double reverseTopSpeedDrive = 0; // reverse top speed × 0.005 / 0.995
    double acceleration = 0;
    double grip = 0;
    uint32_t engineSound = 0; // entry of "game/sound.pak"
};

struct RaceWorld {
    explicit RaceWorld(Engine& e);

    std::vector<CarModel> carModels;
    std::vector<uint32_t> trafficModels; // indices of the models flagged for traffic
    // Entry k of "game/sound.pak", deciphered; empty when not loaded. Entry 1
    // is the skid sound of every car. The buffers stay put until `destruct`:
    // sound streams play from them.
    std::vector<std::vector<uint8_t>> engineSounds;
};

} // namespace engine
