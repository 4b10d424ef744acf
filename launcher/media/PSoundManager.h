#pragma once
#include "PGlobals.h"
// The engine's single point for sound effects: named sounds, loading through
// the sound cache from "Data\Sounds", placing 3D sounds and the sound and
// music volume settings.
#include "NSound.h"
#include "PObject.h"
#include "d3dx_math.h"

#include <list>
#include <span>
#include <string>
#include <unordered_map>

class CPMusic;
struct CoreParts;
struct EngineSettings;
struct MediaParts;

// True for a file name that stays inside its data folder: not empty, not
// absolute, without "..", a drive or a NUL. Names from scripts that fail it
// load nothing.
bool IsDataFileName(const std::string& name);

class CPSoundCache {
  public:
    // Its sounds live in the state of `core` and `media`.
    CPSoundCache(CoreParts& core, MediaParts& media, IDirectSound* device)
        : core_(core), media_(media), device_(device)
    {
    }

    // The first entry named exactly name; empty when there is none.
    CPObjectRef Find(const std::string& name) const;
    // An entry's sound unless reload is set; otherwise a new sound from
    // "Data\Sounds\<name>" (3D ones get distances 1 and 1000), which does not
    // join the entries. Empty when the sound is not ready.
    CPObjectRef Load(const std::string& name, int mode, bool reload);
    void AddEntry(const std::string& name, const CPObjectRef& sound);
    size_t GetEntryCount() const { return entries_.size(); }
    IDirectSound* GetDevice() const { return device_; }

  private:
    struct Entry {
        std::string name;
        CPObjectRef sound;
    };
    std::list<Entry> entries_;
    CoreParts& core_;
    MediaParts& media_;
    IDirectSound* device_;
};

// A sound the game's start list names, with its mode (CNSound::kPlain or k3D).
struct ListedSound {
    std::string name;
    int mode = CNSound::kPlain;
};

class CPSoundManager {
  public:
    // Writes the volume settings of `core`; its sounds live in the state of
    // `core` and `media`.
    CPSoundManager(CoreParts& core, MediaParts& media, IDirectSound* device);

    // The named sound; an empty reference for an unknown name, which is not
    // entered.
    CPObjectRef GetSound(const std::string& name);
    CPObjectRef LoadSound(const std::string& name, int mode, bool reload);
    // For a sound with a 3D buffer: new position and velocity (or distances)
    // with immediate effect; plain sounds stay as they are. Either way the
    // reference passed in is released.
    void SetSoundPosition(CNSound* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
    void SetSoundDistances(CNSound* sound, float minimum, float maximum);
    // The settings, then the master volume or the volume of the music player
    // (when there is one).
    void SetSoundVolume(float v);
    void SetMusicVolume(float v, CPMusic* music);

    // Loads each listed sound once and files it both as a cache entry and as
    // a named sound, so loading a listed name always gives that one buffer.
    // Answers how many were filed; names that do not load are skipped.
    size_t FileListedSounds(std::span<const ListedSound> sounds);

    // Stops and rewinds every named sound, then stops every live sound of
    // the media (a level's end).
    void StopAll();

    CPSoundCache& GetCache() { return cache_; }
    size_t GetNamedCount() const { return named_.size(); }

  private:
    EngineSettings& settings_;
    MediaParts& media_;
    CPSoundCache cache_;
    std::unordered_map<std::string, CPObjectRef> named_;
};
