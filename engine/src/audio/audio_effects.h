#pragma once
// Sound effects and the audio device. Effect k is entry k of
// "game/sound.pak", loaded as a sample on demand; it plays with a volume and
// a stereo position that follow the distance and side of its source as heard
// from the listener (the camera's look-at point). The sound volume starts at
// 0, so nothing is heard until the host sets it.
#include "bass_audio.h"
#include "engine.h"

#include <vector>

namespace engine {

struct SoundEffects {
    explicit SoundEffects(Engine& e);
    ~SoundEffects();
    SoundEffects(const SoundEffects&) = delete;
    SoundEffects& operator=(const SoundEffects&) = delete;

    std::vector<HSAMPLE> slots; // by effect number; 0 for an empty slot
    double volume = 0;          // the sound volume, shared with the car sounds
};

// Loads effect k when its slot is empty. Numbers that cannot name an archive
// entry (below 0, above 65534) are ignored.
void addSoundEffect(Engine& e, int k);

// Plays effect k at (x, y) with volume factor f, heard from (listenerX,
// listenerY). The volume and pan become the sample's defaults.
void playSoundEffect(Engine& e, int k, double x, double y, double f, double listenerX, double listenerY);

// Stops and frees every sample and empties the slots.
void clearSoundEffects(Engine& e);

double soundVolume(Engine& e);

namespace api {

double audioInit(Engine& e);
double audioFree(Engine& e);
double soundAdd(Engine& e, double k);
double soundClear(Engine& e);
double soundPlay(Engine& e, double k);
double soundSetVolume(Engine& e, double volume);

} // namespace api
} // namespace engine
