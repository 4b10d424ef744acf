/*
 * Records a run's sound by pulling one game frame of mixed samples from the mixer on each Frame
 * call, feeding the block to the sound picture and buffering it for the WAV writer. Open builds
 * the mixer, writer and picture in that order. Attach then hooks the DirectSound and DirectShow
 * mixes and the listener to that mixer. Close flushes, closes the file and writes the picture,
 * while lap starts are kept as seconds of rendered sound and marked in the picture as they happen.
 */
#include "PSoundRecording.h"

#include "PCamera.h"
#include "PFileRefusals.h"
#include "PGameData.h"
#include "PLauncherContext.h"
#include "PSoundListener.h"
#include "dshow_mix.h"
#include "dsound_mix.h"
#include "mixer_open.h"

#include <filesystem>

// why must point to a string, since every failure writes into it; a picture that cannot be made
// returns null with no prefix added to why.
std::unique_ptr<SoundRecording> SoundRecording::Open(const std::string& wavPath, std::string* why)
{
    std::unique_ptr<SoundRecording> r(new SoundRecording);
    r->path_ = wavPath;
    r->mixer_ = mixer::OpenModuleMixer(why);
    if (!r->mixer_) {
        *why = "cannot open OpenAL's loopback device for the recording: " + *why;
        return nullptr;
    }
    r->writer_ = mixer::WavWriter::Open(wavPath, mixer::kChannels, mixer::kRate, why);
    if (!r->writer_) {
        *why = "cannot write the recording " + wavPath + ": " + *why;
        return nullptr;
    }
    r->picture_ =
        mixer::MakeModuleSoundPicture(mixer::kRate, kFramesPerGameFrame * kGameFramesPerColumn, why);
    if (!r->picture_)
        return nullptr;
    return r;
}

SoundRecording::~SoundRecording()
{
    // The hooks go before the mixer they play into.
    listener_.reset();
    sounds_.reset();
    media_.reset();
}

void SoundRecording::Attach(GameFiles& files, IDirectSound* device)
{
    // Needs the mixer from a successful Open; files is captured by reference, so it must outlive
    // media_.
    sounds_ = std::make_unique<dsound_mix::DsoundMix>(*mixer_);
    // Music the graph took but the decoder refuses is named like any
    // refused file.
    media_ = std::make_unique<dshow_mix::DshowMix>(
        *mixer_,
        [&files](const std::string& path, const std::string& reason) { RefuseFile(files, path, reason); });
    listener_ = std::make_unique<CPSoundListener>(device);
}

void SoundRecording::Frame(const LauncherContext& context, bool raceFrame, float frameSeconds)
{
    if (listener_)
        listener_->Follow(context.viewCamera, frameSeconds);
    const int32_t round = context.gameData ? context.gameData->currentRound : 0;
    // A lap start is noted on the first race frame after a non-race frame and whenever the round
    // rises: rounds 0, 0, 1 over three race frames mark the first and third. Its time is frames
    // rendered so far over kRate, so 88,200 frames give 2.0 s.
    if (raceFrame && (!racing_ || round > lastRound_)) {
        lapStarts_.push_back(static_cast<double>(mixer_->FramesRendered()) / mixer::kRate);
        picture_->Mark();
    }
    racing_ = raceFrame;
    lastRound_ = round;
    const std::span<const float> mix = mixer_->Render(kFramesPerGameFrame);
    picture_->Add(mix);
    // Written a second at a time: one write a frame is most of the cost.
    pending_.insert(pending_.end(), mix.begin(), mix.end());
    // The threshold is kRate*kChannels samples, one second of interleaved sound.
    if (pending_.size() >= static_cast<size_t>(mixer::kRate * mixer::kChannels))
        Flush();
}

void SoundRecording::Flush()
{
    // A failed write is remembered for Close, and its samples are dropped all the same.
    if (!pending_.empty() && !writer_->Write(pending_))
        writeFailed_ = true;
    pending_.clear();
}

std::string SoundRecording::PicturePath(const std::string& wavPath)
{
    std::filesystem::path p(wavPath);
    // For example out/run.wav gives out/run-sound.png.
    return (p.parent_path() / (p.stem().string() + "-sound.png")).string();
}

bool SoundRecording::Close(std::string* why)
{
    Flush();
    std::string closing;
    const bool closed = writer_->Close(&closing);
    // The writer is released here, so Close runs once and no Frame may follow it.
    writer_.reset();
    if (writeFailed_ || !closed) {
        *why = "cannot write the recording " + path_ + (closed ? "" : ": " + closing);
        return false;
    }
    // The picture is written only when the WAV itself was written and closed.
    return picture_->Write(PicturePath(path_), why);
}
