#include "race_sound.h"

#include "crt_files.h"
#include "mixer.h"
#include "sound_picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <span>

namespace fs = std::filesystem;

namespace {

constexpr double kFramesPerSecond = 30;
// The library's demo sound effects the host plays.
constexpr double kCountdownBeep = 7, kGo = 8, kStartShot = 5, kLapBell = 9, kFinish = 11, kFireworks = 6;
constexpr int kCountdownRacing = 30; // the countdown's value when the cars may go
constexpr double kMusicVolume = 0.2;
constexpr size_t kPictureColumns = 1200;

} // namespace

bool startRaceSound(EngineApi& engine, RaceSound& sound)
{
    // The export answers 1 when the recording has started; on any other answer the library's
    // reason is read back as text.
    if (engine.number("audioStandInRecord", sound.wav.c_str()) != 1) {
        std::fprintf(stderr, "race: cannot record %s: %s\n", sound.wav.c_str(),
                     engine.text("audioStandInRecordWhy").c_str());
        return false;
    }
    // The picture's file is checked before the race as the recording's is:
    // made and dropped, what stands there is left as it is.
    const fs::path png = soundPicturePath(sound.wav);
    if (!ReplacementFile::Create(png.string(), ReplacementFile::Target::FollowLinks)) {
        std::fprintf(stderr, "race: cannot write %s: %s\n", png.c_str(), WhyNotWritten(errno).c_str());
        return false;
    }
    return true;
}

void raceSoundFrame(EngineApi& engine, RaceSound& sound, bool newLap, bool followedFinished)
{
    // Counted first, so the first frame is 1 at t = 1/30 s, and frame 45 is at 1.5 s.
    ++sound.frames;
    const double t = static_cast<double>(sound.frames) / kFramesPerSecond;
    if (sound.frames == 1)
        engine.number("musicSetVolume", kMusicVolume);
    engine.number("musicStep");
    const double count = engine.number("getCountDown");
    // Only a change to a positive multiple of 30 sounds. 60 or 90 beeps, and 30, when the cars may
    // go, plays the start shot and go. Comparing with lastCount makes a value held over several
    // frames sound once.
    if (count != sound.lastCount && static_cast<int>(count) % kCountdownRacing == 0 && count > 0) {
        if (count > kCountdownRacing) {
            engine.number("soundPlay", kCountdownBeep);
        } else {
            engine.number("soundPlay", kStartShot);
            engine.number("soundPlay", kGo);
            sound.marks.emplace_back(t, "start");
        }
    }
    sound.lastCount = count;
    if (newLap && !followedFinished) {
        engine.number("soundPlay", kLapBell);
        sound.marks.emplace_back(t, "lap");
    }
    if (followedFinished && !sound.finished) {
        sound.finished = true;
        engine.number("soundPlay", kFinish);
        engine.number("soundPlay", kFireworks);
        sound.marks.emplace_back(t, "finish");
    }
    // The frame's share of whole milliseconds: 33, 33, 34, ...
    const auto ms = [](long f) {
        // After frames 1, 2 and 3 this is 33, 66 and 100. Taking differences of these totals means
        // every 30 frames advance the clock by exactly 1000 ms.
        return static_cast<long>(std::floor(static_cast<double>(f) * 1000 / kFramesPerSecond));
    };
    engine.number("audioStandInAdvance", static_cast<double>(ms(sound.frames) - ms(sound.frames - 1)));
}

fs::path soundPicturePath(const fs::path& wav)
{
    fs::path png = wav;
    png.replace_extension();
    png += "-sound.png";
    return png;
}

bool endRaceSound(EngineApi& engine, const RaceSound& sound)
{
    // Negative on failure, else the frames written; divided by the mixer's rate they give the
    // seconds printed.
    const double frames = engine.number("audioStandInRecordEnd");
    if (frames < 0) {
        std::fprintf(stderr, "race: cannot write %s: %s\n", sound.wav.c_str(),
                     engine.text("audioStandInRecordWhy").c_str());
        return false;
    }
    std::printf("sound: %s (%.1f s at %d Hz, stereo)\n", sound.wav.c_str(), frames / mixer::kRate,
                mixer::kRate);
    const fs::path png = soundPicturePath(sound.wav);
    std::string why;
    if (!drawSoundPicture(sound.wav, png, sound.marks, &why)) {
        std::fprintf(stderr, "race: cannot write %s: %s\n", png.c_str(), why.c_str());
        return false;
    }
    std::printf("sound picture: %s\n", png.c_str());
    return true;
}

// --- the picture -----------------------------------------------------------------------

bool drawSoundPicture(const fs::path& wav, const fs::path& png,
                      std::vector<std::pair<double, std::string>> marks, std::string* why)
{
    const auto pcm = mixer::DecodeFile(wav.string(), why);
    if (!pcm) {
        *why = "the recording cannot be read: " + *why;
        return false;
    }
    // Samples are interleaved left and right, so every frame offset below is doubled.
    if (pcm->channels != 2) {
        *why = "the recording is not stereo";
        return false;
    }
    // About kPictureColumns columns, whatever the race's length.
    mixer::SoundPicture picture(pcm->rate, std::max<size_t>(1, pcm->Frames() / kPictureColumns));
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::span<const float> all(pcm->samples);
    size_t added = 0; // frames
    for (const auto& [seconds, what] : marks) {
        // Clamped between the frames already added and the end. A negative time falls at 0, a time
        // past the end adds nothing, and since the marks are sorted the feed only moves forward.
        const auto at =
            std::clamp<size_t>(static_cast<size_t>(std::max(0.0, seconds) * pcm->rate), added, pcm->Frames());
        picture.Add(all.subspan(2 * added, 2 * (at - added)));
        added = at;
        picture.Mark();
    }
    picture.Add(all.subspan(2 * added));
    return picture.Write(png.string(), why);
}
