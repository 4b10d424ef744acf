#pragma once
// The run's sound, recorded when asked for (game_runner --wav FILE): what the
// sound and DirectShow stand-ins play is mixed by the mixer (OpenAL Soft's
// loopback device) in step with the frames, 735 stereo frames at 44,100 Hz
// per game frame of 1/60 s whatever the wall clock does, and written to a
// 16-bit WAV file; the listener follows the main view's camera each frame.
// At the end a picture of the recording (its spectrogram over its loudness,
// a line where each lap of the race starts) goes beside the file as
// <name>-sound.png. Without a recording none of this exists and OpenAL is
// never opened.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDirectSound;
struct GameFiles;
class CPSoundListener;
struct LauncherContext;

namespace mixer {
class Mixer;
class SoundPicture;
class WavWriter;
} // namespace mixer
namespace dsound_mix {
class DsoundMix;
}
namespace dshow_mix {
class DshowMix;
}

class SoundRecording {
  public:
    static constexpr int kFramesPerGameFrame = 44100 / 60;
    // The picture's columns: one every ten game frames (2 m 23 s of the
    // demo game draw 858 columns).
    static constexpr int kGameFramesPerColumn = 10;

    // Opens the mixer and the file; null with *why when either cannot be.
    static std::unique_ptr<SoundRecording> Open(const std::string& wavPath, std::string* why);
    ~SoundRecording();
    SoundRecording(const SoundRecording&) = delete;
    SoundRecording& operator=(const SoundRecording&) = delete;

    // Hooks the mix into the stand-ins and makes the listener on device.
    void Attach(GameFiles& files, IDirectSound* device);
    // One game frame: the listener to the camera, a lap start noted (the
    // first race frame, then each frame the lap count goes up in), the
    // frame's sound rendered and written.
    void Frame(const LauncherContext& context, bool raceFrame, float frameSeconds);
    // Closes the file and draws the picture; false with *why when either
    // fails.
    bool Close(std::string* why);

    // The picture's path for a recording's path: <stem>-sound.png beside it.
    static std::string PicturePath(const std::string& wavPath);
    // Seconds into the recording where each lap started.
    const std::vector<double>& LapStarts() const { return lapStarts_; }

  private:
    SoundRecording() = default;
    void Flush();

    std::string path_;
    std::unique_ptr<mixer::Mixer> mixer_;
    std::unique_ptr<mixer::WavWriter> writer_;
    std::unique_ptr<dsound_mix::DsoundMix> sounds_;
    std::unique_ptr<dshow_mix::DshowMix> media_;
    std::unique_ptr<CPSoundListener> listener_;
    std::unique_ptr<mixer::SoundPicture> picture_;
    std::vector<float> pending_; // rendered, not yet written
    std::vector<double> lapStarts_;
    int32_t lastRound_ = 0;
    bool racing_ = false;
    bool writeFailed_ = false;
};
