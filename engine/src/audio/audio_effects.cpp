/*
 * Holds one audio-library sample per effect number, loads it from the sound archive when asked and
 * plays it with a volume and pan worked out from the source's distance and side. The constructor
 * hooks the race world's impact sounds to the camera and registers freeing the samples as a
 * destruct step; the destructor frees them too, and since freeing empties the slots, a second run
 * finds nothing to free.
 */
#include "audio_effects.h"

#include "conventions.h"
#include "music_player.h"
#include "pak_api.h"
#include "race_world.h"

#include <cmath>
#include <limits>

namespace engine {
namespace {

constexpr const char* kSoundArchive = "game/sound.pak";
constexpr int kMaxEffect = 65534; // an archive holds at most 65535 entries
constexpr uint32_t kPlaybacks = 5;

void freeSamples(SoundEffects& s)
{
    for (HSAMPLE h : s.slots) {
        if (h != 0) {
            BASS_SampleStop(h);
            BASS_SampleFree(h);
        }
    }
    s.slots.clear();
}

} // namespace

SoundEffects::SoundEffects(Engine& e)
{
    e.addDestructStep(kDestructSounds, [this] { freeSamples(*this); });
    // The race's impact sounds play here, heard from its camera, unless a
    // listener of its own is already in place.
    RaceWorld& w = e.state<RaceWorld>();
    if (!w.playEffect) {
        w.playEffect = [&e, &w](uint32_t effect, double x, double y, double volumeFactor) {
            playSoundEffect(e, static_cast<int>(effect), x, y, volumeFactor, w.camera.x, w.camera.y);
        };
    }
}

SoundEffects::~SoundEffects()
{
    freeSamples(*this);
}

void addSoundEffect(Engine& e, int k)
{
    if (k < 0 || k > kMaxEffect)
        return;
    auto& s = e.state<SoundEffects>();
    const auto slot = static_cast<std::size_t>(k);
    // The slots grow to k + 1, new ones 0; a loaded effect is not loaded again, and a failed load
    // leaves 0 so a later call tries again.
    if (s.slots.size() < slot + 1)
        s.slots.resize(slot + 1, 0);
    if (s.slots[slot] != 0)
        return;
    const auto bytes = loadPakEntry(e, kSoundArchive, static_cast<uint32_t>(k));
    // The library takes a 32-bit length, so larger entries are skipped.
    if (!bytes || bytes->size() > std::numeric_limits<uint32_t>::max())
        return;
    // The audio library keeps its own copy; the buffer goes when this returns.
    s.slots[slot] = BASS_SampleLoad(1, bytes->data(), 0, static_cast<uint32_t>(bytes->size()), kPlaybacks,
                                    kBassTakeOverOldest);
}

void playSoundEffect(Engine& e, int k, double x, double y, double f, double listenerX, double listenerY)
{
    auto& s = e.state<SoundEffects>();
    if (k < 0 || static_cast<std::size_t>(k) >= s.slots.size() || s.slots[static_cast<std::size_t>(k)] == 0)
        return;
    const HSAMPLE sample = s.slots[static_cast<std::size_t>(k)];
    BassSampleInfo info;
    if (!BASS_SampleGetInfo(sample, &info))
        return;
    const double dx = listenerX - x;
    const double dy = listenerY - y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Volume falls with distance d as 100 / (d + 100): with sound volume 1, d = 0 gives 1 and d =
    // 300 gives 0.25.
    info.volume = static_cast<float>(s.volume * 100 / (d + 100));
    // Pan stays between -0.25 and 0.25; dx = 2 gives atan(1) / 2π = 0.125.
    info.pan = static_cast<float>(std::atan(dx * 0.5) / 6.2831853);
    BASS_SampleSetInfo(sample, &info);
    // The factor f is applied to the volume read back and stored again, so it becomes part of the
    // sample's default; when the read fails, the default keeps the volume without f.
    if (BASS_SampleGetInfo(sample, &info)) {
        info.volume = static_cast<float>(info.volume * f);
        BASS_SampleSetInfo(sample, &info);
    }
    BASS_ChannelPlay(BASS_SampleGetChannel(sample, 0), 1);
}

void clearSoundEffects(Engine& e)
{
    freeSamples(e.state<SoundEffects>());
}

double soundVolume(Engine& e)
{
    return e.state<SoundEffects>().volume;
}

namespace api {

double audioInit(Engine& e)
{
    // Default device at 44100 Hz; the result is not checked.
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    return 0;
}

double audioFree(Engine& e)
{
    // Music and samples are freed before the device itself.
    clearMusic(e);
    clearSoundEffects(e);
    BASS_Free();
    return 0;
}

double soundAdd(Engine& e, double k)
{
    if (const auto i = toInt(k))
        addSoundEffect(e, *i);
    return 0;
}

double soundClear(Engine& e)
{
    clearSoundEffects(e);
    return 0;
}

// At the listener's own place: distance 0, pan 0, the sound volume itself.
double soundPlay(Engine& e, double k)
{
    if (const auto i = toInt(k))
        playSoundEffect(e, *i, 0, 0, 1, 0, 0);
    return 0;
}

double soundSetVolume(Engine& e, double volume)
{
    e.state<SoundEffects>().volume = volume;
    return 0;
}

} // namespace api
} // namespace engine
