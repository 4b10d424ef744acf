#pragma once
// The sound of a race, recorded when asked for (engine_host race --wav FILE):
// the audio stand-in inside the library mixes what plays, its clock moved on
// by each frame's 1/30 s, while the host does what the game does for sound
// that the library leaves to it (the music stepped every frame, the
// countdown, start, lap and finish cues). Then a picture of the recording.
#include "engine_api.h"

#include <filesystem>
#include <string>
#include <vector>

struct RaceSound {
    std::filesystem::path wav;
    long frames = 0;
    double lastCount = -1;
    bool finished = false;
    std::vector<std::pair<double, std::string>> marks; // seconds into the race, what happened
};

// Starts the recording before the library's audio starts; false (said on
// stderr) when it cannot be.
bool startRaceSound(EngineApi& engine, RaceSound& sound);
// Once per frame, after the step and the car sounds.
void raceSoundFrame(EngineApi& engine, RaceSound& sound, bool newLap, bool followedFinished);
// Ends the recording and draws its picture beside it (FILE's name with
// "-sound.png" for ".wav"); false (said on stderr) when either fails.
bool endRaceSound(EngineApi& engine, const RaceSound& sound);

// The picture of the recording (mixer::SoundPicture: the spectrogram over
// the loudness, about 1,200 columns), a white line at each mark. False with
// the reason when the WAV cannot be read or the PNG written.
bool drawSoundPicture(const std::filesystem::path& wav, const std::filesystem::path& png,
                      std::vector<std::pair<double, std::string>> marks, std::string* why);
// Where the picture of a recording goes.
std::filesystem::path soundPicturePath(const std::filesystem::path& wav);
