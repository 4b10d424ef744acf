#pragma once
#include <list>
#include <string>
#include <vector>

class CPSoundManager;
class CPMusic;
class CNSound;
class CPAVIPlayer;
class CPAVIPlayer1;

// The media's parts: the sound manager, the music and the film players (the
// scripts' first and second).
struct MediaParts {
    CPSoundManager* sounds = nullptr;
    CPMusic* music = nullptr;
    CPAVIPlayer* video = nullptr;
    CPAVIPlayer1* video1 = nullptr;
    // Every ready sound of the state, oldest first; the volume the master
    // volume last set (0 at start) and the factor every sound's Play
    // multiplies its frequency by (1 at start).
    std::list<CNSound*> liveSounds;
    float masterVolume = 0.0f;
    float pitchFactor = 1.0f;
    // The reports of failed calls of the sound, music and film code, oldest
    // first (PDXError.h).
    std::vector<std::string> errorReports;
};
