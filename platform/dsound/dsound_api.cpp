/*
 * Emulates DirectSound secondary and primary buffers, mmio file reading and named resources on top
 * of one shared machine state (MachineImpl) reached through Slot::Current. DirectSoundCreate hands
 * out a Device, whose CreateSoundBuffer validates the description and makes either a PrimaryBuffer
 * (the listener) or a SoundBuffer (a ring of wave bytes). Each SoundBuffer enters the machine's
 * buffer list on construction and leaves it on destruction, and it pushes its bytes and state to
 * an optional MixHook whenever they change. Calls check ShouldFail so failures can be injected,
 * and they record their results through Logged. The dsound_standin control functions move the
 * machine's clock, which advances every playing buffer, and they take snapshots, lose buffers and
 * reset the machine.
 */
#include "dsound_api.h"
#include "call_log.h"
#include "crt_read.h"
#include "dsound_standin.h"
#include "failure_plan.h"
#include "ref_counted.h"
#include "riff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const GUID GUID_NULL{};
const GUID DS3DALG_DEFAULT{};
// The algorithm and interface identifiers differ from one another in their group field and last
// byte, which is enough for the equality tests in QueryInterface to tell them apart.
const GUID DS3DALG_NO_VIRTUALIZATION{0x5d150001u, 0x0001, 0x4001, {0x9e, 0x01, 0, 0, 0, 0, 0, 1}};
const GUID DS3DALG_HRTF_FULL{0x5d150001u, 0x0001, 0x4001, {0x9e, 0x01, 0, 0, 0, 0, 0, 2}};
const GUID DS3DALG_HRTF_LIGHT{0x5d150001u, 0x0001, 0x4001, {0x9e, 0x01, 0, 0, 0, 0, 0, 3}};
const IID IID_IDirectSoundBuffer{0x5d150002u, 0x0002, 0x4002, {0x9e, 0x02, 0, 0, 0, 0, 0, 1}};
const IID IID_IDirectSound3DBuffer{0x5d150002u, 0x0002, 0x4002, {0x9e, 0x02, 0, 0, 0, 0, 0, 2}};
const IID IID_IDirectSound3DListener{0x5d150002u, 0x0002, 0x4002, {0x9e, 0x02, 0, 0, 0, 0, 0, 3}};

namespace {

// Declared ahead so that MachineImpl can hold SoundBuffer pointers before the class is defined.
class SoundBuffer;

// FindResourceA hands out this object's address as the HRSRC, and LockResource returns
// bytes.data(). A std::map node keeps its address across inserts, so a handle stays valid until
// Reset clears the map. Reassigning the bytes through AddResource invalidates any pointer that
// LockResource returned earlier.
struct Resource {
    std::vector<uint8_t> bytes;
};

using dsound_standin::Machine;
using Impl = Machine::Impl;
using Slot = MachineSlot<Impl>;
using InMachine = OnMachine<Impl>;

// Listener state used when a machine starts and again on Reset: it faces +z with +y up, and the
// distance, rolloff and doppler factors are all 1.
DS3DLISTENER DefaultListener()
{
    DS3DLISTENER l;
    l.dwSize = kDs3dListenerSize;
    l.vOrientFront = {0, 0, 1};
    l.vOrientTop = {0, 1, 0};
    l.flDistanceFactor = l.flRolloffFactor = l.flDopplerFactor = 1.0f;
    return l;
}

} // namespace

// Everything that a machine's devices, buffers and mmio handles share. It is reached through
// shared_from_this, so it must be owned by a shared_ptr, and each Device, buffer and HMMIO keeps
// it alive.
struct dsound_standin::MachineImpl : std::enable_shared_from_this<MachineImpl> {
    uint64_t now = 0;
    // Only SoundBuffers appear here, never PrimaryBuffers, so Advance, Buffers and Find all pass
    // over the primary.
    std::vector<SoundBuffer*> buffers; // live, in creation order
    CallLog log{dsound_standin::kLogLimit};
    FailurePlan failures;
    std::map<std::pair<std::string, std::string>, Resource> resources;
    // Copied into each new SoundBuffer's params_.dwMode at construction. Changing it later leaves
    // existing buffers alone.
    DWORD initial3DMode = DS3DMODE_NORMAL;
    DS3DLISTENER listener = DefaultListener();
    // Not owned. When it is null, no hook is told anything. SetMixHook sets it.
    dsound_standin::MixHook* mix = nullptr;

    // Hands hr back unchanged, so callers can log and return in one statement.
    HRESULT Logged(std::string call, HRESULT hr) { return LogResult(log, std::move(call), hr); }
    // Maps an interface pointer back to a live SoundBuffer. Returns null for anything else,
    // including a primary buffer.
    SoundBuffer* Find(const IDirectSoundBuffer* buffer) const;
};

// The handle's functions, where the machine is whole.
template class MachineHandle<dsound_standin::MachineImpl>;

namespace {

// Eight uppercase hex digits. For example, 0xE0 gives "000000E0", and CreateSoundBuffer keeps only
// the last two through substr(6).
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(hr));
    return text;
}

// A secondary buffer. Its bytes form a ring, and its play position moves only when
// Machine::Advance is called.
class SoundBuffer final : public IDirectSoundBuffer,
                          public IDirectSound3DBuffer,
                          public RefCounted<SoundBuffer>,
                          InMachine {
  public:
    // The caller must pass a non-null lpwfxFormat, which CreateSoundBuffer checks. cbSize is
    // zeroed because only the base WAVEFORMATEX is copied, not any extra bytes. The bytes start as
    // silence at zero, and the frequency starts at the format's rate.
    SoundBuffer(std::shared_ptr<Impl> machine, const DSBUFFERDESC& desc)
        : InMachine(std::move(machine)), flags_(desc.dwFlags), algorithm_(desc.guid3DAlgorithm)
    {
        format_ = *desc.lpwfxFormat;
        format_.cbSize = 0;
        bytes_.assign(desc.dwBufferBytes, 0);
        frequency_ = format_.nSamplesPerSec;
        params_.dwSize = kDs3dBufferSize;
        params_.dwInsideConeAngle = 360;
        params_.dwOutsideConeAngle = 360;
        params_.vConeOrientation = {0, 0, 1};
        params_.flMinDistance = 1.0f;
        params_.flMaxDistance = 1e9f;
        params_.dwMode = M().initial3DMode;
        M().buffers.push_back(this);
    }
    // The buffer is removed from the list before the hook hears Gone, so no later walk of buffers
    // reaches a destroyed object.
    ~SoundBuffer()
    {
        std::erase(M().buffers, this);
        if (M().mix)
            M().mix->Gone(this);
    }

    // The 3D interface is offered only when the buffer was made with DSBCAPS_CTRL3D. An injected
    // failure is checked after the lookup, so it looks exactly like a missing interface. Only
    // refusals are logged.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
            *object = static_cast<IDirectSoundBuffer*>(this);
        else if (riid == IID_IDirectSound3DBuffer && (flags_ & DSBCAPS_CTRL3D))
            *object = static_cast<IDirectSound3DBuffer*>(this);
        if (ShouldFail("QueryInterface"))
            *object = nullptr;
        if (!*object)
            return Logged("QueryInterface", E_NOINTERFACE);
        DoAddRef();
        return S_OK;
    }
    PD_REFCOUNTED

    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        if (ShouldFail("GetStatus"))
            return Logged("GetStatus", DSERR_GENERIC);
        *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (looping_ && playing_ ? DSBSTATUS_LOOPING : 0) |
                  (lost_ ? DSBSTATUS_BUFFERLOST : 0);
        return DS_OK;
    }
    // The checks run in this order: null outputs, the ENTIREBUFFER override, the injected failure,
    // lost, then range. For example, with 1000 bytes, offset 900 and length 300, the call gives
    // 100 bytes at 900, then 200 more from the start.
    HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                 DWORD flags) override
    {
        const std::string call = "Lock(" + std::to_string(offset) + "," + std::to_string(bytes) + ")";
        if (!ptr1 || !bytes1)
            return Logged(call, DSERR_INVALIDPARAM);
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = static_cast<DWORD>(bytes_.size());
        }
        if (ShouldFail("Lock"))
            return Logged(call, DSERR_GENERIC);
        if (lost_)
            return Logged(call, DSERR_BUFFERLOST);
        // bytes may equal the whole size, but offset must lie inside the buffer. A zero length is
        // refused.
        if (offset >= bytes_.size() || bytes == 0 || bytes > bytes_.size())
            return Logged(call, DSERR_INVALIDPARAM);
        // A region that runs past the end wraps to the start, as on a ring.
        const DWORD first = std::min<DWORD>(bytes, static_cast<DWORD>(bytes_.size()) - offset);
        *ptr1 = bytes_.data() + offset;
        *bytes1 = first;
        if (ptr2)
            *ptr2 = first < bytes ? bytes_.data() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return Logged(call, DS_OK);
    }
    // The arguments are ignored. The hook is always sent the whole buffer, whatever region was
    // written.
    HRESULT Unlock(void*, DWORD, void*, DWORD) override
    {
        TellFilled();
        return Logged("Unlock", DS_OK);
    }
    // restores_ counts every call, even refused ones. A buffer lost with keep set refuses Restore
    // until a later Lose clears keepLost_. A successful Restore does not bring back the earlier
    // bytes.
    HRESULT Restore() override
    {
        ++restores_;
        if (ShouldFail("Restore"))
            return Logged("Restore", DSERR_GENERIC);
        if (keepLost_)
            return Logged("Restore", DSERR_BUFFERLOST);
        lost_ = false;
        return Logged("Restore", DS_OK);
    }
    // The first argument is ignored, and Play never moves the position, so playing after Stop
    // resumes where the buffer stopped.
    HRESULT Play(DWORD, DWORD priority, DWORD flags) override
    {
        const std::string call = "Play(" + std::to_string(priority) + "," + std::to_string(flags) + ")";
        if (ShouldFail("Play"))
            return Logged(call, DSERR_GENERIC);
        if (lost_)
            return Logged(call, DSERR_BUFFERLOST);
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        priority_ = priority;
        ++plays_;
        TellChanged();
        return Logged(call, DS_OK);
    }
    // The position and looping flag are kept. Only playing_ changes.
    HRESULT Stop() override
    {
        if (ShouldFail("Stop"))
            return Logged("Stop", DSERR_GENERIC);
        playing_ = false;
        TellChanged();
        return Logged("Stop", DS_OK);
    }
    // Positions round down to a whole block. With nBlockAlign 4, position 1003 becomes 1000. The
    // max with 1 avoids a modulo by zero when nBlockAlign is 0. Clearing remainder_ drops any
    // partial frame of elapsed time, and seeks_ lets the hook notice the jump.
    HRESULT SetCurrentPosition(DWORD position) override
    {
        const std::string call = "SetCurrentPosition(" + std::to_string(position) + ")";
        if (ShouldFail("SetCurrentPosition"))
            return Logged(call, DSERR_GENERIC);
        if (position >= bytes_.size())
            return Logged(call, DSERR_INVALIDPARAM);
        position_ = position - position % std::max<WORD>(format_.nBlockAlign, 1);
        remainder_ = 0;
        ++seeks_;
        TellChanged();
        return Logged(call, DS_OK);
    }
    // The play and write cursors are both reported at position_. This call has no injected failure
    // and no log entry.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play)
            *play = position_;
        if (write)
            *write = position_;
        return DS_OK;
    }
    // The control check comes before the zero test, so a buffer without CTRLFREQUENCY refuses even
    // 0. A value of 0 is mapped to the format's rate before the range test.
    HRESULT SetFrequency(DWORD hz) override
    {
        const std::string call = "SetFrequency(" + std::to_string(hz) + ")";
        if (ShouldFail("SetFrequency"))
            return Logged(call, DSERR_GENERIC);
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
            return Logged(call, DSERR_CONTROLUNAVAIL);
        if (hz == 0)
            hz = format_.nSamplesPerSec; // back to the format's rate
        if (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)
            return Logged(call, DSERR_INVALIDPARAM);
        frequency_ = hz;
        TellChanged();
        return Logged(call, DS_OK);
    }
    // Getting the frequency needs the same control flag as setting it. Volume and pan getters
    // below ignore their flags.
    HRESULT GetFrequency(DWORD* hz) override
    {
        if (!hz)
            return DSERR_INVALIDPARAM;
        if (ShouldFail("GetFrequency"))
            return Logged("GetFrequency", DSERR_GENERIC);
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY))
            return Logged("GetFrequency", DSERR_CONTROLUNAVAIL);
        *hz = frequency_;
        return DS_OK;
    }
    // The range is checked only after the control flag, and a refused value leaves volume_
    // unchanged.
    HRESULT SetVolume(LONG volume) override
    {
        const std::string call = "SetVolume(" + std::to_string(volume) + ")";
        if (ShouldFail("SetVolume"))
            return Logged(call, DSERR_GENERIC);
        if (!(flags_ & DSBCAPS_CTRLVOLUME))
            return Logged(call, DSERR_CONTROLUNAVAIL);
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return Logged(call, DSERR_INVALIDPARAM);
        volume_ = volume;
        TellChanged();
        return Logged(call, DS_OK);
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        *volume = volume_;
        return DS_OK;
    }
    // The hook is told only after pan_ holds the new value.
    HRESULT SetPan(LONG pan) override
    {
        const std::string call = "SetPan(" + std::to_string(pan) + ")";
        if (ShouldFail("SetPan"))
            return Logged(call, DSERR_GENERIC);
        if (!(flags_ & DSBCAPS_CTRLPAN))
            return Logged(call, DSERR_CONTROLUNAVAIL);
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return Logged(call, DSERR_INVALIDPARAM);
        pan_ = pan;
        TellChanged();
        return Logged(call, DS_OK);
    }
    HRESULT GetPan(LONG* pan) override
    {
        if (!pan)
            return DSERR_INVALIDPARAM;
        *pan = pan_;
        return DS_OK;
    }

    // The size check runs before the injected failure, and success is logged too.
    HRESULT GetAllParameters(DS3DBUFFER* params) override
    {
        if (!params || params->dwSize != kDs3dBufferSize)
            return Logged("GetAllParameters", DSERR_INVALIDPARAM);
        if (ShouldFail("GetAllParameters"))
            return Logged("GetAllParameters", DSERR_GENERIC);
        *params = params_;
        return Logged("GetAllParameters", DS_OK);
    }
    // The apply argument appears only in the log text. The !(x > 0) form rejects NaN as well as
    // zero and negatives.
    HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) override
    {
        const std::string call = "SetAllParameters(" + std::to_string(apply) + ")";
        if (!params || params->dwSize != kDs3dBufferSize || params->dwMode > DS3DMODE_DISABLE ||
            !(params->flMinDistance > 0) || !(params->flMaxDistance > 0))
            return Logged(call, DSERR_INVALIDPARAM);
        if (ShouldFail("SetAllParameters"))
            return Logged(call, DSERR_GENERIC);
        params_ = *params;
        TellChanged();
        return Logged(call, DS_OK);
    }

    // Playing stops, the contents are overwritten with a fill byte, and the hook then hears of
    // both the new bytes and the new state. keep decides whether a later Restore can clear the
    // loss.
    void Lose(bool keep)
    {
        lost_ = true;
        keepLost_ = keep;
        playing_ = false;
        std::fill(bytes_.begin(), bytes_.end(), uint8_t{0x5A});
        TellFilled();
        TellChanged();
    }

    // Frames come from ms × frequency / 1000, and the leftover is carried in remainder_. At 22050
    // Hz, 10 ms gives a total of 220500, which is 220 frames with 500 kept; the next 10 ms gives
    // 221000, which is 221 frames with 0 kept. With nBlockAlign 2, 220 frames is 440 bytes.
    void Advance(uint32_t ms)
    {
        if (!playing_ || bytes_.empty())
            return;
        const uint64_t align = std::max<WORD>(format_.nBlockAlign, 1);
        const uint64_t total = remainder_ + static_cast<uint64_t>(ms) * frequency_;
        remainder_ = total % 1000;
        const uint64_t advanced = (total / 1000) * align;
        const uint64_t end = position_ + advanced;
        // Reaching exactly the end counts as running off it. A looping buffer wraps with a modulo,
        // which also covers skipping past the end several times. A one-shot buffer stops at
        // position 0 and tells the hook.
        if (end < bytes_.size()) {
            position_ = static_cast<DWORD>(end);
        } else if (looping_) {
            position_ = static_cast<DWORD>(end % bytes_.size());
        } else {
            position_ = 0;
            playing_ = false;
            remainder_ = 0;
            TellChanged();
        }
    }

    // format and params point into this buffer, so a view must not be kept after the buffer is
    // destroyed.
    dsound_standin::MixView View() const
    {
        dsound_standin::MixView v;
        v.buffer = this;
        v.format = &format_;
        v.frequency = frequency_;
        v.volume = volume_;
        v.pan = pan_;
        v.playing = playing_;
        v.looping = looping_;
        v.position = position_;
        v.seeks = seeks_;
        v.has3d = (flags_ & DSBCAPS_CTRL3D) != 0;
        v.params = &params_;
        return v;
    }
    // Every call sends the full byte vector, however little changed.
    void TellFilled() const
    {
        if (M().mix)
            M().mix->Filled(View(), bytes_);
    }
    void TellChanged() const
    {
        if (M().mix)
            M().mix->Changed(View());
    }

    // Copies the whole wave, so each snapshot costs as much as the buffer's size.
    dsound_standin::BufferState Snapshot() const
    {
        dsound_standin::BufferState s;
        s.buffer = this;
        s.flags = flags_;
        s.algorithm = algorithm_;
        s.format = format_;
        s.size = static_cast<DWORD>(bytes_.size());
        s.frequency = frequency_;
        s.volume = volume_;
        s.pan = pan_;
        s.playing = playing_;
        s.looping = looping_;
        s.lost = lost_;
        s.position = position_;
        s.priority = priority_;
        s.plays = plays_;
        s.restores = restores_;
        s.has3d = (flags_ & DSBCAPS_CTRL3D) != 0;
        s.params = params_;
        s.bytes = bytes_;
        return s;
    }

  private:
    // These are the DSBCAPS flags from creation. They decide which controls and interfaces the
    // buffer grants.
    DWORD flags_;
    GUID algorithm_;
    WAVEFORMATEX format_;
    std::vector<uint8_t> bytes_;
    DWORD frequency_ = 0;
    LONG volume_ = 0;
    LONG pan_ = 0;
    // Counts successful SetCurrentPosition calls. It is passed in each MixView.
    uint32_t seeks_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    // When true, Restore keeps failing with BUFFERLOST. Only Lose sets it.
    bool keepLost_ = false;
    DWORD position_ = 0;
    // Holds the part of ms × Hz below 1000 that did not yet make a whole frame.
    uint64_t remainder_ = 0;
    DWORD priority_ = 0;
    uint32_t plays_ = 0;
    uint32_t restores_ = 0;
    DS3DBUFFER params_;
};

// The primary buffer: it holds no wave of its own (the mix is the device's)
// and answers for the listener when made with 3D control.
class PrimaryBuffer final : public IDirectSoundBuffer,
                            public IDirectSound3DListener,
                            public RefCounted<PrimaryBuffer>,
                            InMachine {
  public:
    // flags are kept only for the 3D listener check in QueryInterface. The primary is never added
    // to the machine's buffer list.
    PrimaryBuffer(std::shared_ptr<Impl> machine, DWORD flags) : InMachine(std::move(machine)), flags_(flags)
    {
    }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
            *object = static_cast<IDirectSoundBuffer*>(this);
        else if (riid == IID_IDirectSound3DListener && (flags_ & DSBCAPS_CTRL3D))
            *object = static_cast<IDirectSound3DListener*>(this);
        if (ShouldFail("QueryInterface"))
            *object = nullptr;
        if (!*object)
            return Logged("QueryInterface", E_NOINTERFACE);
        DoAddRef();
        return S_OK;
    }

    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = 0;
        return DS_OK;
    }
    // Wave calls are refused outright, and the volume and pan calls report the control as missing,
    // whatever flags were given.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }

    // The listener is shared machine-wide, so every primary buffer reads and writes the same one.
    // Success goes unlogged, and no failure is injected here.
    HRESULT GetAllParameters(DS3DLISTENER* params) override
    {
        if (!params || params->dwSize != kDs3dListenerSize)
            return Logged("Listener.GetAllParameters", DSERR_INVALIDPARAM);
        *params = M().listener;
        return DS_OK;
    }
    HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) override
    {
        // Logged only when refused: the runner sets the listener every frame.
        const std::string call = "Listener.SetAllParameters(" + std::to_string(apply) + ")";
        // The distance factor must be above zero, while rolloff and doppler may be zero. NaN fails
        // every test.
        if (!params || params->dwSize != kDs3dListenerSize || !(params->flDistanceFactor > 0) ||
            !(params->flRolloffFactor >= 0) || !(params->flDopplerFactor >= 0))
            return Logged(call, DSERR_INVALIDPARAM);
        if (ShouldFail("Listener.SetAllParameters"))
            return Logged(call, DSERR_GENERIC);
        // The new listener is stored before the hook hears of it, so the hook and a later
        // Listener() call agree.
        M().listener = *params;
        if (M().mix)
            M().mix->ListenerChanged(M().listener);
        return DS_OK;
    }

  private:
    DWORD flags_;
};

// The device's only interface is IDirectSound. QueryInterface accepts IUnknown alone.
class Device final : public IDirectSound, public RefCounted<Device>, InMachine {
  public:
    using InMachine::InMachine;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *object = static_cast<IDirectSound*>(this);
        DoAddRef();
        return S_OK;
    }
    PD_REFCOUNTED

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        std::string call = "CreateSoundBuffer(";
        if (desc)
            call += std::to_string(desc->dwBufferBytes) + "," +
                    Hex(static_cast<HRESULT>(desc->dwFlags)).substr(6);
        call += ")";
        if (!out || outer || !desc || desc->dwSize != kDsBufferDescSize)
            return Logged(call, DSERR_INVALIDPARAM);
        *out = nullptr;
        // A primary buffer must ask for zero bytes and give no format, and it needs no size or
        // format checks.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return Logged(call, DSERR_INVALIDPARAM);
            if (ShouldFail("CreateSoundBuffer"))
                return Logged(call, DSERR_GENERIC);
            *out = new PrimaryBuffer(Held(), desc->dwFlags);
            return Logged(call, DS_OK);
        }
        if (!desc->lpwfxFormat)
            return Logged(call, DSERR_INVALIDPARAM);
        // On this path the injected failure comes before the size and format checks, so a forced
        // failure masks invalid input.
        if (ShouldFail("CreateSoundBuffer"))
            return Logged(call, DSERR_GENERIC);
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return Logged(call, DSERR_INVALIDPARAM);
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        // Only 8- or 16-bit PCM in one or two channels is accepted, and nBlockAlign must match
        // exactly. For 2 channels at 16 bits, that is 4.
        const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM &&
                         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nChannels >= 1 &&
                         f.nChannels <= 2 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
                         f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
        if (!pcm)
            return Logged(call, DSERR_BADFORMAT);
        // A 3D buffer must be mono. Stereo with CTRL3D is refused as invalid, not as a bad format.
        if ((desc->dwFlags & DSBCAPS_CTRL3D) && f.nChannels != 1)
            return Logged(call, DSERR_INVALIDPARAM);
        // The vector of dwBufferBytes zeros is what can fail to allocate. That failure is reported
        // as out of memory, with *out still null.
        try {
            *out = new SoundBuffer(Held(), *desc);
        } catch (const std::bad_alloc&) {
            return Logged(call, DSERR_OUTOFMEMORY);
        }
        return Logged(call, DS_OK);
    }

  private:
};

} // namespace

// A linear search in creation order. Each SoundBuffer is converted to its IDirectSoundBuffer base
// first, because with several bases the derived pointer and the interface pointer can differ.
SoundBuffer* dsound_standin::MachineImpl::Find(const IDirectSoundBuffer* buffer) const
{
    for (SoundBuffer* b : buffers)
        if (static_cast<const IDirectSoundBuffer*>(b) == buffer)
            return b;
    return nullptr;
}

// The device GUID is ignored, and each call makes a new Device that holds the current machine.
HRESULT DirectSoundCreate(const GUID*, IDirectSound** out, IUnknown* outer)
{
    Impl& machine = Slot::Current();
    if (!out || outer)
        return machine.Logged("DirectSoundCreate", DSERR_INVALIDPARAM);
    *out = nullptr;
    if (machine.failures.ShouldFail("DirectSoundCreate"))
        return machine.Logged("DirectSoundCreate", DSERR_GENERIC);
    *out = new Device(machine.shared_from_this());
    return machine.Logged("DirectSoundCreate", DS_OK);
}

// ---- Multimedia file input ---------------------------------------------------

struct HMMIO__ {
    // Reads smaller than this size go through buffer. Larger ones read straight into the caller's
    // memory.
    static constexpr size_t kBuffer = 8192;
    // The handle reads from a file only when memory is null.
    int fd = -1;                     // a host file, or
    const uint8_t* memory = nullptr; // a block held by the caller
    // The byte count of the file or block, fixed at open. mmioSeek and mmioRead never go past it.
    uint64_t size = 0;
    uint64_t pos = 0;
    // The host file's read buffer: bytes from bufferAt on.
    std::vector<uint8_t> buffer;
    // The file offset of buffer[0]. It is meaningful only while buffer is non-empty.
    uint64_t bufferAt = 0;
    // The machine it was opened on: its failures.
    std::shared_ptr<Impl> machine;
};

// Only an injected failure is logged. The flags are ignored. For FOURCC_MEM only the pointer is
// kept, so the caller's block must outlive the handle. The unique_ptr frees the handle on every
// early return, and release() hands ownership to the caller until mmioClose.
HMMIO mmioOpen(const char* path, MMIOINFO* info, DWORD)
{
    Impl& machine = Slot::Current();
    if (machine.failures.ShouldFail("mmioOpen")) {
        machine.log.Add("mmioOpen=fail");
        return nullptr;
    }
    auto handle = std::make_unique<HMMIO__>();
    handle->machine = machine.shared_from_this();
    if (info && info->fccIOProc == FOURCC_MEM) {
        if (!info->pchBuffer || info->cchBuffer < 0)
            return nullptr;
        handle->memory = reinterpret_cast<const uint8_t*>(info->pchBuffer);
        handle->size = static_cast<uint64_t>(info->cchBuffer);
        return handle.release();
    }
    if (!path)
        return nullptr;
    // Only a readable regular file opens, and the open never waits on a pipe
    // or a device.
    int fd = -1;
    std::string why;
    if (OpenFileForReading(path, fd, why) != FileOpen::kOpened)
        return nullptr;
    // The size is taken once here, so later growth of the file is not seen.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    handle->fd = fd;
    handle->size = static_cast<uint64_t>(st.st_size);
    return handle.release();
}

// A null handle is accepted. Memory blocks belong to the caller and are not freed.
MMRESULT mmioClose(HMMIO file, UINT)
{
    if (!file)
        return MMSYSERR_NOERROR;
    if (file->fd >= 0)
        ::close(file->fd);
    delete file;
    return MMSYSERR_NOERROR;
}

namespace {

// Reads exactly n bytes at offset unless the file ends first; -1 on error.
int64_t ReadAt(int fd, uint8_t* out, size_t n, uint64_t offset)
{
    size_t done = 0;
    // Short reads loop until n bytes arrive, and EINTR retries. End of file returns the shorter
    // count, which can be 0.
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

} // namespace

// The count is clamped to what is left. With size 100, pos 90 and count 50, at most 10 bytes are
// read. An injected failure returns -1 before anything moves.
LONG mmioRead(HMMIO file, char* out, LONG count)
{
    if (!file || count < 0 || (!out && count > 0))
        return -1;
    if (file->machine->failures.ShouldFail("mmioRead"))
        return -1;
    const uint64_t n =
        std::min<uint64_t>(static_cast<uint64_t>(count), file->size - std::min(file->pos, file->size));
    if (n == 0)
        return 0;
    auto* dst = reinterpret_cast<uint8_t*>(out);
    if (file->memory) {
        std::memcpy(dst, file->memory + file->pos, n);
        file->pos += n;
        return static_cast<LONG>(n);
    }
    // Large reads go straight to the caller; small ones through the buffer.
    if (n >= HMMIO__::kBuffer) {
        const int64_t got = ReadAt(file->fd, dst, n, file->pos);
        if (got < 0)
            return -1;
        file->pos += static_cast<uint64_t>(got);
        return static_cast<LONG>(got);
    }
    // The buffer is refilled from pos whenever the request is not wholly inside it. For example,
    // with 8192 bytes buffered from 0, pos 8000 and n 500, the refill starts at 8000.
    const bool inside = file->pos >= file->bufferAt && file->pos + n <= file->bufferAt + file->buffer.size();
    if (!inside) {
        file->buffer.resize(HMMIO__::kBuffer);
        const int64_t got = ReadAt(file->fd, file->buffer.data(), HMMIO__::kBuffer, file->pos);
        if (got < 0) {
            file->buffer.clear();
            return -1;
        }
        file->buffer.resize(static_cast<size_t>(got));
        file->bufferAt = file->pos;
    }
    // This can be less than n when the file had fewer bytes on disk than its recorded size.
    const uint64_t have = std::min<uint64_t>(n, file->bufferAt + file->buffer.size() - file->pos);
    std::memcpy(dst, file->buffer.data() + (file->pos - file->bufferAt), have);
    file->pos += have;
    return static_cast<LONG>(have);
}

// Returns the new position. A target past the end or beyond INT32_MAX is refused, because the
// result has to fit in a LONG.
LONG mmioSeek(HMMIO file, LONG offset, int origin)
{
    if (!file)
        return -1;
    int64_t base = 0;
    if (origin == SEEK_CUR_MMIO)
        base = static_cast<int64_t>(file->pos);
    else if (origin == SEEK_END_MMIO)
        base = static_cast<int64_t>(file->size);
    else if (origin != SEEK_SET_MMIO)
        return -1;
    const int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > file->size || target > INT32_MAX)
        return -1;
    file->pos = static_cast<uint64_t>(target);
    return static_cast<LONG>(target);
}

namespace {

// Reads the chunk header at the file's position into ck.
bool ReadHeader(HMMIO file, MMCKINFO& ck)
{
    // dwDataOffset is the position just after the 8-byte header. For RIFF and LIST chunks, the
    // 4-byte type is also read, so the file is left 4 bytes into the data.
    uint8_t bytes[riff::kHeaderSize];
    if (mmioRead(file, reinterpret_cast<char*>(bytes), sizeof bytes) != sizeof bytes)
        return false;
    const riff::Header head = riff::ReadHeader(bytes);
    ck.ckid = head.id;
    ck.cksize = head.size;
    ck.dwDataOffset = static_cast<DWORD>(file->pos);
    ck.fccType = 0;
    if (ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) {
        uint8_t type[4];
        if (mmioRead(file, reinterpret_cast<char*>(type), 4) != 4)
            return false;
        ck.fccType = riff::Le32(type);
    }
    return true;
}

} // namespace

// The search runs from the current position to the end of the parent's data, or to the end of the
// file. With no find flag, the next chunk matches. On a match the position stays just after the
// header (and its type). On a miss the position is left wherever the walk stopped.
MMRESULT mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, UINT flags)
{
    if (!file || !ck)
        return MMIOERR_CHUNKNOTFOUND;
    const uint64_t end =
        parent ? std::min<uint64_t>(file->size, uint64_t{parent->dwDataOffset} + parent->cksize) : file->size;
    const UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    MMCKINFO seen;
    for (;;) {
        const uint64_t start = file->pos;
        // There must be room for a whole header before the limit. Once the walk passes INT32_MAX,
        // it stops.
        if (start + 8 > end || start > INT32_MAX)
            return MMIOERR_CHUNKNOTFOUND;
        if (!ReadHeader(file, seen))
            return MMIOERR_CHUNKNOTFOUND;
        bool match = find == 0;
        if (find == MMIO_FINDCHUNK)
            match = seen.ckid == ck->ckid;
        else if (find == MMIO_FINDRIFF)
            match = seen.ckid == FOURCC_RIFF && seen.fccType == ck->fccType;
        else if (find == MMIO_FINDLIST)
            match = seen.ckid == FOURCC_LIST && seen.fccType == ck->fccType;
        if (match) {
            *ck = seen;
            return MMSYSERR_NOERROR;
        }
        // Skip the chunk and its pad byte.
        const uint64_t next = uint64_t{seen.dwDataOffset} + riff::Header{seen.ckid, seen.cksize}.Padded();
        // If a chunk claims to run past the limit, the search ends there and does not step over
        // it.
        if (next > end)
            return MMIOERR_CHUNKNOTFOUND;
        file->pos = next;
    }
}

// ---- Resources ---------------------------------------------------------------

HRSRC FindResourceA(HINSTANCE, const char* name, const char* type)
{
    // Integer resource IDs are not supported. Names and types must match the stored strings
    // exactly, case included.
    if (!name || !type || IS_INTRESOURCE(name) || IS_INTRESOURCE(type))
        return nullptr;
    auto& resources = Slot::Current().resources;
    auto it = resources.find({name, type});
    if (it == resources.end())
        return nullptr;
    return reinterpret_cast<HRSRC>(&it->second);
}

// The HRSRC already is the data handle, so loading changes nothing.
HGLOBAL LoadResource(HINSTANCE, HRSRC resource)
{
    return resource;
}

// A null handle gives 0. Any other handle must come from FindResourceA.
DWORD SizeofResource(HINSTANCE, HRSRC resource)
{
    return resource ? static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->bytes.size()) : 0;
}

void* LockResource(HGLOBAL data)
{
    return data ? reinterpret_cast<Resource*>(data)->bytes.data() : nullptr;
}

// ---- Stand-in controls -------------------------------------------------------

namespace dsound_standin {

// Wraps whatever machine Slot currently holds, so every free function below acts on that machine.
Machine Machine::Current()
{
    return Machine(Slot::Held());
}

// The clock moves first, and then each buffer advances in creation order. A buffer that finishes
// tells the hook during this walk.
void Machine::Advance(uint32_t ms)
{
    impl_->now += ms;
    for (SoundBuffer* b : impl_->buffers)
        b->Advance(ms);
}

uint64_t Machine::Now() const
{
    return impl_->now;
}

// Each snapshot copies that buffer's bytes.
std::vector<BufferState> Machine::Buffers() const
{
    std::vector<BufferState> out;
    for (const SoundBuffer* b : impl_->buffers)
        out.push_back(b->Snapshot());
    return out;
}

std::optional<BufferState> Machine::Buffer(const IDirectSoundBuffer* buffer) const
{
    if (SoundBuffer* b = impl_->Find(buffer))
        return b->Snapshot();
    return std::nullopt;
}

// A pointer that is not a live SoundBuffer is ignored.
void Machine::LoseBuffer(IDirectSoundBuffer* buffer, bool keepLost)
{
    if (SoundBuffer* b = impl_->Find(buffer))
        b->Lose(keepLost);
}

// A repeated name and type replace the bytes of the existing entry.
void Machine::AddResource(std::string name, std::string type, std::span<const uint8_t> bytes)
{
    impl_->resources[{std::move(name), std::move(type)}].bytes.assign(bytes.begin(), bytes.end());
}

// Live buffers, the mix hook and the buffer list are left untouched. Only the clock, log, planned
// failures, resources, initial 3D mode and listener go back to their start values.
void Machine::Reset()
{
    impl_->now = 0;
    impl_->log.Clear();
    impl_->failures.Clear();
    impl_->resources.clear();
    impl_->initial3DMode = DS3DMODE_NORMAL;
    impl_->listener = DefaultListener();
}

void Machine::SetInitial3DMode(DWORD mode)
{
    impl_->initial3DMode = mode;
}

DS3DLISTENER Machine::Listener() const
{
    return impl_->listener;
}

// A new hook is brought up to date at once: each buffer's bytes and state, then the listener.
// Passing null simply detaches the old hook.
void Machine::SetMixHook(MixHook* hook)
{
    impl_->mix = hook;
    if (!hook)
        return;
    for (const SoundBuffer* b : impl_->buffers) {
        b->TellFilled();
        b->TellChanged();
    }
    hook->ListenerChanged(impl_->listener);
}

// Each function from here on forwards to Machine::Current, so it acts on the machine that Slot
// holds at the time of the call.
void Advance(uint32_t ms)
{
    Machine::Current().Advance(ms);
}

uint64_t Now()
{
    return Machine::Current().Now();
}

std::vector<BufferState> Buffers()
{
    return Machine::Current().Buffers();
}

std::optional<BufferState> Buffer(const IDirectSoundBuffer* buffer)
{
    return Machine::Current().Buffer(buffer);
}

void LoseBuffer(IDirectSoundBuffer* buffer, bool keepLost)
{
    Machine::Current().LoseBuffer(buffer, keepLost);
}

std::vector<std::string> Log()
{
    return Machine::Current().Log();
}

void ClearLog()
{
    Machine::Current().ClearLog();
}

size_t CountLog(std::string_view prefix)
{
    return Machine::Current().CountLog(prefix);
}

void FailNext(std::string_view function, int times)
{
    Machine::Current().FailNext(function, times);
}

void AddResource(std::string name, std::string type, std::span<const uint8_t> bytes)
{
    Machine::Current().AddResource(std::move(name), std::move(type), bytes);
}

void Reset()
{
    Machine::Current().Reset();
}

void SetInitial3DMode(DWORD mode)
{
    Machine::Current().SetInitial3DMode(mode);
}

DS3DLISTENER Listener()
{
    return Machine::Current().Listener();
}

void SetMixHook(MixHook* hook)
{
    Machine::Current().SetMixHook(hook);
}

} // namespace dsound_standin
