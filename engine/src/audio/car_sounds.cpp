/*
 * Each frame, per car, smooths the engine load into an engine level and slides the pitch, volume
 * and pan of its engine and skid streams toward values taken from that level, the slide amount and
 * the distance to the camera.
 */
#include "car_sounds.h"

#include "audio_effects.h"
#include "bass_audio.h"
#include "car_motion.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr double kSampleRate = 44100;
constexpr uint32_t kSlideMs = 40;
constexpr double kSkidFull = 13; // slide amount of a skid at full volume

// Changes glide over 40 ms instead of jumping.
void slideTo(uint32_t stream, double frequency, double volume, double pan)
{
    BASS_ChannelSlideAttribute(stream, kBassAttribFrequency, static_cast<float>(frequency), kSlideMs);
    BASS_ChannelSlideAttribute(stream, kBassAttribVolume, static_cast<float>(volume), kSlideMs);
    BASS_ChannelSlideAttribute(stream, kBassAttribPan, static_cast<float>(pan), kSlideMs);
}

} // namespace

double nextEngineLevel(const RaceCar& car)
{
    const CarModel& m = car.model;
    const double f = forwardSpeed(car);
    double load = 0;
    if (f >= 0) {
        // Five gears: the load climbs through each and drops at every change.
        // A model without a top speed has no gears and idles.
        const double gear = m.topSpeed / 5;
        if (gear > 0) {
            const double n = std::floor(f / gear);
            // Example: top speed 100 gives gears of 20; at speed 30, n = 1 and load = 0.9 × 30 /
            // 40 = 0.675, while just below 20 the load nears 1.
            load = (1 - 0.1 * n) * f / ((n + 1) * gear);
        }
    } else {
        load = -f / m.reverseTopSpeed;
    }
    // Each frame moves a fifth of the way toward the load, capped at 1.
    return std::min(1.0, 0.8 * car.engineLevel + 0.2 * load);
}

void updateCarSounds(RaceCar& car, const CameraState& camera, double volume)
{
    car.engineLevel = nextEngineLevel(car);
    const Vec2 c = car.centre();
    const Vec2 listener{camera.x, camera.y};
    const double heard = volume * 100 / (length(listener - c) + 100);
    const double pan = std::atan((camera.x - c.x) / 2) / kTwoPi;
    const double level = car.engineLevel;
    // Pitch runs from half the sample rate at level 0 to twice it (the cap) at level 1, and volume
    // from half to all of the heard volume.
    if (car.engineStream != 0)
        slideTo(car.engineStream, std::min(2.0, 1.5 * level + 0.5) * kSampleRate, heard * (0.5 * level + 0.5),
                pan);
    // Slide amount 6.5 gives skid 0.5: pitch 0.575 × 44100 and half the heard volume.
    const double skid = std::min(1.0, car.slideAmount / kSkidFull);
    if (car.skidStream != 0)
        slideTo(car.skidStream, std::min(2.0, 0.15 * skid + 0.5) * kSampleRate, skid * heard, pan);
}

namespace api {

double updateSounds(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    const double volume = soundVolume(e);
    for (auto& car : w.cars)
        updateCarSounds(*car, w.camera, volume);
    return 0;
}

} // namespace api
} // namespace engine
