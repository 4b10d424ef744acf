#include "dsound_mix.h"

#include <algorithm>

namespace dsound_mix {

mixer::Vec3 ToMixer(const D3DVECTOR& v)
{
    return mixer::LeftHanded({v.x, v.y, v.z});
}

mixer::SourceMode ToMixerMode(DWORD ds3dMode)
{
    // Any mode other than head-relative or disabled, including unknown values, plays as a world
    // source.
    switch (ds3dMode) {
    case DS3DMODE_HEADRELATIVE:
        return mixer::SourceMode::HeadRelative;
    case DS3DMODE_DISABLE:
        return mixer::SourceMode::Disabled;
    default:
        return mixer::SourceMode::World;
    }
}

DsoundMix::DsoundMix(mixer::Mixer& mixer) : machine_(dsound_standin::Machine::Current()), mixer_(mixer)
{
    // Done in the body, after voices_ exists, because registering makes the machine report every
    // live buffer at once.
    machine_.SetMixHook(this);
}

DsoundMix::~DsoundMix()
{
    // Unhooked first, so that no hook call arrives while the voices are being freed.
    machine_.SetMixHook(nullptr);
    for (const auto& [buffer, voice] : voices_) {
        mixer_.FreeSource(voice.source);
        mixer_.FreeBuffer(voice.buffer);
    }
}

void DsoundMix::Filled(const dsound_standin::MixView& view, std::span<const uint8_t> bytes)
{
    const WAVEFORMATEX& f = *view.format;
    mixer::RawLayout layout;
    // Any sample width other than 8 bits is decoded as signed 16-bit.
    layout.encoding = f.wBitsPerSample == 8 ? mixer::RawEncoding::Unsigned8 : mixer::RawEncoding::Signed16;
    layout.channels = f.nChannels;
    layout.rate = static_cast<int>(f.nSamplesPerSec);
    std::string why;
    const auto pcm = mixer::DecodeRaw(bytes, layout, &why);
    Voice& voice = voices_[view.buffer];
    if (!voice.source)
        voice.source = mixer_.AddSource();
    if (voice.buffer)
        mixer_.FreeBuffer(voice.buffer);
    // When decoding fails, the voice keeps buffer 0, which Changed treats as never filled.
    voice.buffer = pcm ? mixer_.AddBuffer(*pcm) : 0;
    // Cleared so that the next Changed that reports the buffer playing sets the cursor and starts
    // the source on the new data.
    voice.playing = false;
    mixer_.SetBuffer(voice.source, voice.buffer);
}

void DsoundMix::Changed(const dsound_standin::MixView& view)
{
    const auto it = voices_.find(view.buffer);
    if (it == voices_.end() || !it->second.buffer)
        return; // never filled: nothing to play
    Voice& voice = it->second;
    const mixer::SourceId s = voice.source;
    const WAVEFORMATEX& f = *view.format;

    mixer_.SetGain(s, mixer::GainFromHundredthsDb(view.volume));
    // For example, 22050 Hz on a 44100 Hz format gives a pitch of 0.5. The max keeps a zero rate
    // from dividing by zero.
    mixer_.SetPitch(s, static_cast<double>(view.frequency) / std::max<DWORD>(f.nSamplesPerSec, 1));
    if (view.has3d) {
        const DS3DBUFFER& p = *view.params;
        const mixer::SourceMode mode = ToMixerMode(p.dwMode);
        mixer_.SetMode(s, mode);
        // A disabled source is not given the buffer's position.
        if (mode != mixer::SourceMode::Disabled)
            mixer_.SetPosition(s, ToMixer(p.vPosition));
        mixer_.SetVelocity(s, ToMixer(p.vVelocity));
        mixer_.SetDistances(s, p.flMinDistance, p.flMaxDistance);
        mixer_.SetCone(s, p.dwInsideConeAngle, p.dwOutsideConeAngle,
                       mixer::GainFromHundredthsDb(p.lConeOutsideVolume), ToMixer(p.vConeOrientation));
    } else {
        mixer_.SetPan(s, mixer::PanFromHundredthsDb(view.pan));
    }
    mixer_.SetLooping(s, view.looping);

    // The byte cursor becomes whole frames: 4410 bytes at block align 4 gives frame 1102.
    const uint64_t frame = view.position / std::max<WORD>(f.nBlockAlign, 1);
    if (!view.playing) {
        // A stopped buffer touches the source only on a transition from playing or after a new
        // seek.
        if (voice.playing || view.seeks != voice.seeks) {
            mixer_.Pause(s);
            mixer_.SetCursor(s, frame);
        }
    } else if (!voice.playing || view.seeks != voice.seeks) {
        mixer_.SetCursor(s, frame);
        mixer_.Play(s);
    }
    voice.playing = view.playing;
    voice.seeks = view.seeks;
}

void DsoundMix::Gone(const IDirectSoundBuffer* buffer)
{
    const auto it = voices_.find(buffer);
    // A buffer the hook never saw has no voice to free.
    if (it == voices_.end())
        return;
    mixer_.FreeSource(it->second.source);
    if (it->second.buffer)
        mixer_.FreeBuffer(it->second.buffer);
    voices_.erase(it);
}

void DsoundMix::ListenerChanged(const DS3DLISTENER& l)
{
    mixer_.SetListener(ToMixer(l.vPosition), ToMixer(l.vVelocity), ToMixer(l.vOrientFront),
                       ToMixer(l.vOrientTop));
}

} // namespace dsound_mix
