#pragma once
// Sound effects: one DirectSound buffer per sound holding the whole wave, the
// wave file reader it fills from, and the master volume over the media's
// list of live sounds.
#include "PObject.h"
#include "dsound_api.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// Attenuation in hundredths of a decibel for a volume v of 0..1:
// trunc((1 - v)^4 * -7000). 1 gives 0, 0.5 gives -437, 0 gives -7000.
LONG VolumeToAttenuation(float v);

// RIFF WAVE reader over the multimedia file input: a loose file, else a
// "WAVE" or "WAV" resource of the program read from memory.
struct GameFiles;

class CPWaveFile {
  public:
    static constexpr DWORD kRead = 1;
    // A "data" chunk may claim more than the file holds (the rest plays as
    // silence), but at most this many times the file's whole size.
    static constexpr DWORD kMaxClaimPerFileByte = 4;

    CPWaveFile() = default;
    ~CPWaveFile();
    CPWaveFile(const CPWaveFile&) = delete;
    CPWaveFile& operator=(const CPWaveFile&) = delete;

    // Opens an engine path of the game's files for reading (mode kRead;
    // format is not used then). S_OK, or a failure with the file closed.
    HRESULT Open(GameFiles& files, const std::string& name, const WAVEFORMATEX* format, DWORD mode);
    // Bytes of wave data the "data" chunk claims.
    DWORD GetSize() const { return size_; }
    // Back to the start of the "data" chunk.
    HRESULT ResetFile();
    // Copies up to size bytes of the data left in the chunk.
    HRESULT Read(BYTE* destination, DWORD size, DWORD* read);
    HRESULT Close();

    // The format with its extra bytes; null until a file opened.
    const WAVEFORMATEX* GetFormat() const;
    bool IsOpen() const { return file_ != nullptr; }

  private:
    std::vector<uint8_t> format_; // WAVEFORMATEX followed by cbSize bytes
    std::vector<uint8_t> memory_; // a resource's bytes, opened in memory
    HMMIO file_ = nullptr;
    MMCKINFO riff_;
    MMCKINFO chunk_;
    DWORD size_ = 0;
    DWORD left_ = 0;
    DWORD mode_ = 0;
};

struct CoreParts;
struct MediaParts;

// Stores v as the media's master volume and applies it to every live sound
// of the media.
void SetMasterSoundVolume(MediaParts& media, float v);
// Release never deletes a sound: whoever owns the state's sounds deletes
// what is left of the media's live sounds as the state ends (the sounds'
// part), before the sound device goes.
void DeleteLeftoverSounds(MediaParts& media);

class CNSound : public CPObject {
  public:
    static constexpr int kPlain = 0;
    static constexpr int k3D = 1;
    static constexpr int kRestoreAttempts = 100;

    // Reads the whole wave at path into a new buffer of device; mode k3D
    // adds 3D control, of the quality the core's settings ask for. A failure
    // leaves the sound not ready, without buffer; a ready sound joins the
    // media's live sounds and plays at its master volume and pitch factor.
    CNSound(CoreParts& core, MediaParts& media, IDirectSound* device, const std::string& path, int mode);
    ~CNSound() override;

    // Fills the whole buffer from the start of the wave data; the rest after
    // a short read is silence, or with repeat the wave again.
    HRESULT FillBuffer(IDirectSoundBuffer* buffer, bool repeat);
    // 1 when the buffer is not lost; 0 when it was lost (restored tells
    // whether restoring succeeded within the attempts) or there is no buffer.
    int RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored);
    // Refills and rewinds a lost buffer, applies the pitch factor and plays.
    // The buffer's Play result, or 0 after a failure or without a buffer.
    HRESULT Play(DWORD priority, DWORD flags);
    HRESULT Stop();
    HRESULT Reset();
    bool IsPlaying();
    void SetFrequencyScale(float factor);
    void SetVolume(float v);
    void UpdateVolume();

    bool IsReady() const { return ready_; }
    int GetMode() const { return mode_; }
    DWORD GetDataSize() const { return dataSize_; }
    DWORD GetFrequency() const { return frequency_; }
    const std::string& GetPath() const { return path_; }
    IDirectSoundBuffer* GetBuffer() const { return buffer_; }
    IDirectSound3DBuffer* Get3DBuffer() const { return buffer3d_; }
    // The 3D parameters as last read or written.
    DS3DBUFFER& GetParams() { return params_; }

    size_t GetObjectSize() const override { return sizeof(CNSound); }
    std::string GetTypeName() const override { return "CNSound_" + path_; }

  private:
    MediaParts& media_;
    IDirectSoundBuffer* buffer_ = nullptr;
    DWORD dataSize_ = 0;
    CPWaveFile* wave_ = nullptr;
    int mode_ = kPlain;
    DWORD frequency_ = 0;
    std::string path_;
    bool ready_ = false;
    IDirectSound3DBuffer* buffer3d_ = nullptr;
    DS3DBUFFER params_;
};
