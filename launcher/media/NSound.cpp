/*
 * Plays wave files through DirectSound. CPWaveFile reads a RIFF WAVE from a host file or, when
 * none is there, from a WAVE or WAV resource of the executable. CNSound copies the whole data
 * chunk once into one buffer of the same size. A sound that got its buffer joins media.liveSounds,
 * so SetMasterSoundVolume can reach it, and leaves the list in its destructor. Each play applies
 * the media's pitch factor to the frequency read when the buffer was filled; a lost buffer is
 * restored and refilled first.
 */
#include "NSound.h"

#include "PCoreParts.h"
#include "PDXError.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PHostPath.h"
#include "PMediaParts.h"
#include "dsound_standin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kSoundSource = "Sound\\NSound";
// Each call site passes its own number to ReportMediaDXError together with the source name.
constexpr int kLineCreate = 46;
constexpr int kLineGetFrequency = 110;
constexpr int kLineFrequencyScale = 140;
constexpr int kLineVolume = 150;
constexpr int kLinePlayFrequency = 167;

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Frequencies and attenuations come from floats that may be out of range; the
// conversions saturate rather than overflow (the device refuses such values).
DWORD ToFrequency(double hz)
{
    // Written as !(hz > 0), so NaN, zero and negatives all give 0; values at or past the DWORD
    // range give 0xFFFFFFFF.
    if (!(hz > 0))
        return 0;
    return hz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(hz);
}

// A wave that read well but whose format the device refused is named with
// its format: nothing of it can play.
void RefuseUnplayableFormat(GameFiles& files, const std::string& path, const WAVEFORMATEX* f, int mode,
                            HRESULT hr)
{
    if (!f)
        return;
    const std::string format =
        std::to_string(f->nChannels) + " channels, " + std::to_string(f->nSamplesPerSec) + " Hz, " +
        std::to_string(f->wBitsPerSample) + " bits, format tag " + std::to_string(f->wFormatTag);
    // Only these two device answers name the file; the caller has already reported the failure
    // itself.
    if (hr == DSERR_BADFORMAT)
        RefuseFile(files, path,
                   "a wave format the sound device does not play: " + format +
                       "; it plays 8- or 16-bit PCM of 1 or 2 channels at 100 to 200000 Hz");
    else if (hr == DSERR_INVALIDPARAM && mode == CNSound::k3D && f->nChannels != 1)
        RefuseFile(files, path, "a 3D sound that is not mono: " + format);
}

uint8_t Silence(const WAVEFORMATEX* format)
{
    // 8-bit PCM is unsigned with its midpoint at 0x80; wider samples are signed, with silence at
    // 0.
    return format && format->wBitsPerSample == 8 ? 0x80 : 0x00;
}

} // namespace

LONG VolumeToAttenuation(float v)
{
    const float a = 1.0f - v;
    // The result is in hundredths of a decibel, DirectSound's volume unit: v 1 gives 0, v 0.5
    // gives 0.0625 * -7000 = -437.5, truncated to -437, and v 0 gives -7000.
    const double attenuation = std::trunc(static_cast<double>(a * a * a * a * -7000.0f));
    // NaN fails this test and also reads as the lowest value.
    if (!(attenuation > INT32_MIN))
        return INT32_MIN;
    return static_cast<LONG>(attenuation);
}

// ---- CPWaveFile --------------------------------------------------------------

CPWaveFile::~CPWaveFile()
{
    Close();
}

const WAVEFORMATEX* CPWaveFile::GetFormat() const
{
    return format_.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(format_.data());
}

HRESULT CPWaveFile::Open(GameFiles& files, const std::string& name, const WAVEFORMATEX*, DWORD mode)
{
    // Opening again first releases any earlier file and resource copy.
    Close();
    format_.clear();
    size_ = left_ = 0;
    mode_ = mode;
    if (mode != kRead)
        return E_INVALIDARG;

    file_ = mmioOpen(HostPath(files, name).c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    // Something there that is not a readable wave file is named, never taken
    // for a missing one (nor passed over for a built-in resource).
    if (!file_ && RefuseIfNotReadable(files, name))
        return E_FAIL;
    if (!file_) {
        HRSRC resource = FindResourceA(nullptr, name.c_str(), "WAVE");
        if (!resource)
            resource = FindResourceA(nullptr, name.c_str(), "WAV");
        if (!resource) {
            NoteMissingFile(files, name);
            return E_FAIL;
        }
        const DWORD size = SizeofResource(nullptr, resource);
        const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
        if (!bytes)
            return E_FAIL;
        // The resource is copied into memory_, which the memory reader reads from; Close clears
        // the copy only after mmioClose.
        memory_.assign(bytes, bytes + size);
        MMIOINFO info;
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<char*>(memory_.data());
        info.cchBuffer = static_cast<LONG>(memory_.size());
        file_ = mmioOpen(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ);
        if (!file_)
            return E_FAIL;
    }

    // A file that opened but is not a wave this reader takes is named.
    auto fail = [this, &files, &name](const char* reason) {
        // The offset where reading stopped is named with the reason.
        const LONG at = mmioSeek(file_, 0, SEEK_CUR_MMIO);
        RefuseFileAt(files, name, reason, at < 0 ? 0 : static_cast<size_t>(at));
        Close();
        format_.clear();
        return E_FAIL;
    };
    if (mmioDescend(file_, &riff_, nullptr, 0) != MMSYSERR_NOERROR || riff_.ckid != FOURCC_RIFF ||
        riff_.fccType != kWave)
        return fail("not a RIFF WAVE file");
    MMCKINFO fmt;
    fmt.ckid = kFmt;
    if (mmioDescend(file_, &fmt, &riff_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fmt.cksize < 16)
        return fail("no fmt chunk of at least 16 bytes");
    WAVEFORMATEX head;
    // The first 16 bytes are the fields every format shares; cbSize is set from the chunk below
    // rather than read with them.
    if (mmioRead(file_, reinterpret_cast<char*>(&head), 16) != 16)
        return fail("the fmt chunk runs past the file");
    WORD extra = 0;
    if (head.wFormatTag != WAVE_FORMAT_PCM) {
        // The extra bytes must lie inside the chunk.
        if (fmt.cksize < sizeof(WAVEFORMATEX) ||
            mmioRead(file_, reinterpret_cast<char*>(&extra), sizeof extra) != sizeof extra ||
            sizeof(WAVEFORMATEX) + uint64_t{extra} > fmt.cksize)
            return fail("format extra bytes past the fmt chunk");
    }
    head.cbSize = extra;
    // format_ holds the header followed by its extra bytes, the layout GetFormat hands out as one
    // WAVEFORMATEX.
    format_.resize(sizeof(WAVEFORMATEX) + extra);
    std::memcpy(format_.data(), &head, sizeof head);
    if (extra && mmioRead(file_, reinterpret_cast<char*>(format_.data() + sizeof head), extra) != extra)
        return fail("format extra bytes past the file");
    if (FAILED(ResetFile()))
        return fail(chunk_.ckid == kData && chunk_.cksize
                        ? "a data chunk that claims more than four times the file"
                        : "no data chunk");
    return S_OK;
}

HRESULT CPWaveFile::ResetFile()
{
    if (!file_)
        return CO_E_NOTINITIALIZED;
    // Seeking past the four-byte form type starts the search at the first subchunk, so each reset
    // finds the data chunk from the start.
    if (mmioSeek(file_, static_cast<LONG>(riff_.dwDataOffset + 4), SEEK_SET_MMIO) == -1)
        return E_FAIL;
    chunk_ = {};
    chunk_.ckid = kData;
    if (mmioDescend(file_, &chunk_, &riff_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return E_FAIL;
    // Short data is padded with silence, but a claim out of all proportion
    // to the file would make a buffer of that size: the file is refused.
    const LONG here = mmioSeek(file_, 0, SEEK_CUR_MMIO);
    const LONG end = mmioSeek(file_, 0, SEEK_END_MMIO);
    // The read position is put back after measuring the file; a chunk may claim at most
    // kMaxClaimPerFileByte times the file's length.
    if (here < 0 || end < 0 || mmioSeek(file_, here, SEEK_SET_MMIO) != here ||
        uint64_t{chunk_.cksize} > uint64_t{kMaxClaimPerFileByte} * static_cast<uint64_t>(end))
        return E_FAIL;
    size_ = left_ = chunk_.cksize;
    return S_OK;
}

HRESULT CPWaveFile::Read(BYTE* destination, DWORD size, DWORD* read)
{
    if (!file_)
        return CO_E_NOTINITIALIZED;
    if (!destination || !read)
        return E_INVALIDARG;
    *read = 0;
    DWORD want = std::min(size, left_);
    while (want > 0) {
        // Reads go in pieces of at most 1 MiB, so each count fits mmioRead's LONG.
        const LONG chunk = static_cast<LONG>(std::min<DWORD>(want, 1u << 20));
        const LONG got = mmioRead(file_, reinterpret_cast<char*>(destination + *read), chunk);
        if (got < 0)
            return E_FAIL;
        if (got == 0)
            break; // the file ends before the chunk does
        *read += static_cast<DWORD>(got);
        left_ -= static_cast<DWORD>(got);
        want -= static_cast<DWORD>(got);
    }
    return S_OK;
}

HRESULT CPWaveFile::Close()
{
    if (file_) {
        mmioClose(file_, 0);
        file_ = nullptr;
    }
    memory_.clear();
    return S_OK;
}

// ---- Sound list and master volume --------------------------------------------

void DeleteLeftoverSounds(MediaParts& media)
{
    // The list is copied first because each destructor removes its sound from liveSounds.
    for (CNSound* s : std::vector<CNSound*>(media.liveSounds.begin(), media.liveSounds.end()))
        delete s;
}

void SetMasterSoundVolume(MediaParts& media, float v)
{
    media.masterVolume = v;
    // Each sound's volume becomes the master volume.
    for (CNSound* sound : media.liveSounds)
        sound->UpdateVolume();
}

// ---- CNSound -----------------------------------------------------------------

CNSound::CNSound(CoreParts& core, MediaParts& media, IDirectSound* device, const std::string& path, int mode)
    : CPObject(core.objects), media_(media), mode_(mode), path_(path)
{
    wave_ = new CPWaveFile;
    wave_->Open(core.files, path, nullptr, CPWaveFile::kRead);
    dataSize_ = wave_->GetSize();

    DSBUFFERDESC desc;
    desc.dwSize = kDsBufferDescSize;
    // Only 3D sounds ask for 3D control; all of them get frequency and volume control, which Play,
    // SetFrequencyScale and SetVolume use.
    desc.dwFlags = mode == k3D ? DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME
                               : DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    // The buffer holds the whole data chunk at once.
    desc.dwBufferBytes = dataSize_;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(wave_->GetFormat());
    if (mode == k3D)
        desc.guid3DAlgorithm = core.settings.Sound3DQuality == 16 ? DS3DALG_HRTF_FULL : DS3DALG_HRTF_LIGHT;
    else
        desc.guid3DAlgorithm = GUID_NULL;

    const HRESULT hr = device ? device->CreateSoundBuffer(&desc, &buffer_, nullptr) : E_POINTER;
    // A sound without a buffer is neither listed nor ready, and its play, stop and volume calls do
    // nothing.
    if (FAILED(hr)) {
        buffer_ = nullptr;
        ReportMediaDXError(media_, kSoundSource, kLineCreate, hr);
        RefuseUnplayableFormat(core.files, path, desc.lpwfxFormat, mode, hr);
        return;
    }

    FillBuffer(buffer_, false);
    buffer_->SetCurrentPosition(0);
    // The 3D interface is set to normal mode only for modes other than kPlain, and only when the
    // buffer provides it.
    buffer_->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3d_));
    if (mode != kPlain && buffer3d_) {
        params_.dwSize = kDs3dBufferSize;
        if (SUCCEEDED(buffer3d_->GetAllParameters(&params_))) {
            params_.dwMode = DS3DMODE_NORMAL;
            buffer3d_->SetAllParameters(&params_, DS3D_IMMEDIATE);
        }
    }

    media_.liveSounds.push_back(this);
    ready_ = true;
    UpdateVolume();
}

CNSound::~CNSound()
{
    if (buffer3d_)
        buffer3d_->Release();
    if (buffer_)
        buffer_->Release();
    if (wave_) {
        wave_->Close();
        delete wave_;
    }
    // Only a sound that reached the end of its constructor was listed, so only that sound is
    // removed.
    if (ready_)
        media_.liveSounds.remove(this);
}

int CNSound::RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored)
{
    if (restored)
        *restored = false;
    if (!buffer)
        return 0;
    DWORD status = 0;
    if (FAILED(buffer->GetStatus(&status)))
        return 0;
    // Returns 1 only when the buffer exists and is not lost; a lost buffer returns 0 even when
    // restored, and restored says whether it was.
    if (!(status & DSBSTATUS_BUFFERLOST))
        return 1;
    // A device that keeps the buffer lost gets a bounded number of tries,
    // without waiting between them (a car plays its sounds every frame), so
    // the frame goes on at once without the sound.
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kRestoreAttempts && FAILED(hr); ++attempt)
        hr = buffer->Restore();
    if (restored)
        *restored = SUCCEEDED(hr);
    return 0;
}

HRESULT CNSound::FillBuffer(IDirectSoundBuffer* buffer, bool repeat)
{
    if (!buffer)
        return E_POINTER;
    // A lost buffer cannot be locked, so it is restored first.
    RestoreBuffer(buffer, nullptr);
    void* area = nullptr;
    DWORD areaSize = 0;
    HRESULT hr = buffer->Lock(0, dataSize_, &area, &areaSize, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    auto* bytes = static_cast<BYTE*>(area);
    const uint8_t silence = Silence(wave_->GetFormat());
    DWORD read = 0;
    // Reading starts from the beginning of the data chunk every time.
    wave_->ResetFile();
    wave_->Read(bytes, areaSize, &read);
    if (read == 0) {
        std::memset(bytes, silence, areaSize);
    } else if (read < areaSize) {
        DWORD filled = read;
        // With repeat, a short file is read again from the start until the area is full: 300 bytes
        // into a 1000-byte area take three more reads, reaching 600, 900 and 1000. Without repeat,
        // the rest is filled with silence.
        while (repeat && filled < areaSize) {
            DWORD more = 0;
            wave_->ResetFile();
            wave_->Read(bytes + filled, areaSize - filled, &more);
            if (more == 0)
                break;
            filled += more;
        }
        std::memset(bytes + filled, silence, areaSize - filled);
    }
    buffer->Unlock(area, areaSize, nullptr, 0);
    // The frequency read after filling is the base that Play and SetFrequencyScale multiply.
    hr = buffer->GetFrequency(&frequency_);
    if (FAILED(hr))
        ReportMediaDXError(media_, kSoundSource, kLineGetFrequency, hr);
    return hr;
}

HRESULT CNSound::Play(DWORD priority, DWORD flags)
{
    if (!buffer_)
        return 0;
    bool restored = false;
    RestoreBuffer(buffer_, &restored);
    // A restored buffer has lost its contents, so it is refilled and rewound before playing.
    if (restored) {
        FillBuffer(buffer_, false);
        Reset();
    }
    const HRESULT hr =
        buffer_->SetFrequency(ToFrequency(static_cast<float>(frequency_) * media_.pitchFactor));
    if (FAILED(hr)) {
        ReportMediaDXError(media_, kSoundSource, kLinePlayFrequency, hr);
        return 0;
    }
    return buffer_->Play(0, priority, flags);
}

HRESULT CNSound::Stop()
{
    return buffer_ ? buffer_->Stop() : 0;
}

HRESULT CNSound::Reset()
{
    return buffer_ ? buffer_->SetCurrentPosition(0) : 0;
}

bool CNSound::IsPlaying()
{
    DWORD status = 0;
    return buffer_ && SUCCEEDED(buffer_->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

void CNSound::SetFrequencyScale(float factor)
{
    if (!buffer_)
        return;
    // The factor scales the base frequency alone, without the media's pitch factor: 22050 Hz times
    // 1.5 gives 33075.
    const HRESULT hr = buffer_->SetFrequency(ToFrequency(static_cast<float>(frequency_) * factor));
    if (FAILED(hr))
        ReportMediaDXError(media_, kSoundSource, kLineFrequencyScale, hr);
}

void CNSound::SetVolume(float v)
{
    if (!buffer_)
        return;
    const HRESULT hr = buffer_->SetVolume(VolumeToAttenuation(v));
    if (FAILED(hr))
        ReportMediaDXError(media_, kSoundSource, kLineVolume, hr);
}

void CNSound::UpdateVolume()
{
    SetVolume(media_.masterVolume);
}
