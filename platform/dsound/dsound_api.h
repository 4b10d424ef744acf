#pragma once
// DirectSound, the multimedia file input and the resource lookup the game
// engine's sound code calls, declared for this stand-in. Buffers are real
// memory; playing them moves a virtual clock (dsound_standin.h), nothing is
// heard. Paths given to the file input are host paths: the engine maps its
// own paths before it opens anything.
#include "d3d9_types.h"
#include "ole_api.h"

#include <cstdint>

// ---- Wave formats ------------------------------------------------------------

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0; // bytes of format-specific data that follow
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// ---- DirectSound -------------------------------------------------------------

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = MakeHResult(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT DSERR_GENERIC = MakeHResult(0x80004005u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeHResult(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = MakeHResult(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = MakeHResult(0x88780064u);
constexpr HRESULT DSERR_BUFFERLOST = MakeHResult(0x88780096u);

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;

constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;

constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;

// The sizes callers write into dwSize: the records as the 32-bit platform
// lays them out.
constexpr DWORD kDsBufferDescSize = 36;
constexpr DWORD kDs3dBufferSize = 64;
constexpr DWORD kDs3dListenerSize = 64;

// Identifiers of this stand-in: distinct values.
extern const GUID GUID_NULL;
extern const GUID DS3DALG_DEFAULT; // equals GUID_NULL
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSound3DBuffer;
extern const IID IID_IDirectSound3DListener;

struct DSBUFFERDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    WAVEFORMATEX* lpwfxFormat = nullptr;
    GUID guid3DAlgorithm{};
};

struct DS3DBUFFER {
    DWORD dwSize = 0;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle = 0;
    DWORD dwOutsideConeAngle = 0;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume = 0;
    float flMinDistance = 0;
    float flMaxDistance = 0;
    DWORD dwMode = 0;
};
static_assert(sizeof(DS3DBUFFER) == kDs3dBufferSize);

// The listener: where the sounds are heard from, in the same axes as the 3D
// buffers' positions (left-handed: the right hand is top x front).
struct DS3DLISTENER {
    DWORD dwSize = 0;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    float flDistanceFactor = 0;
    float flRolloffFactor = 0;
    float flDopplerFactor = 0;
};
static_assert(sizeof(DS3DLISTENER) == kDs3dListenerSize);

class IDirectSoundBuffer : public IUnknown {
  public:
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT SetFrequency(DWORD hz) = 0;
    virtual HRESULT GetFrequency(DWORD* hz) = 0;
    virtual HRESULT SetVolume(LONG hundredthsOfDb) = 0;
    virtual HRESULT GetVolume(LONG* hundredthsOfDb) = 0;
    // -10000 (right side silent) .. 10000 (left side silent), hundredths of a
    // decibel off the quieter side.
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;

  protected:
    ~IDirectSoundBuffer() = default;
};

class IDirectSound3DBuffer : public IUnknown {
  public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;

  protected:
    ~IDirectSound3DBuffer() = default;
};

// Queried from the primary buffer (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D).
class IDirectSound3DListener : public IUnknown {
  public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;

  protected:
    ~IDirectSound3DListener() = default;
};

class IDirectSound : public IUnknown {
  public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;

  protected:
    ~IDirectSound() = default;
};

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer);

// ---- Multimedia file input ---------------------------------------------------

using FOURCC = DWORD;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
constexpr MMRESULT MMIOERR_CANNOTREAD = 259;

constexpr DWORD MMIO_READ = 0x0;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
constexpr UINT MMIO_FINDCHUNK = 0x10;
constexpr UINT MMIO_FINDRIFF = 0x20;
constexpr UINT MMIO_FINDLIST = 0x40;

constexpr int SEEK_SET_MMIO = 0;
constexpr int SEEK_CUR_MMIO = 1;
constexpr int SEEK_END_MMIO = 2;

struct HMMIO__;
using HMMIO = HMMIO__*;

// What mmioOpen reads of it: the I/O procedure ("MEM " for a file held in
// memory) with the memory block and its size.
struct MMIOINFO {
    DWORD dwFlags = 0;
    FOURCC fccIOProc = 0;
    char* pchBuffer = nullptr;
    LONG cchBuffer = 0;
    UINT wErrorRet = 0;
};

struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;
    DWORD dwDataOffset = 0;
    DWORD dwFlags = 0;
};

// Opens a host file, or with info->fccIOProc "MEM " the info's memory block
// (the caller keeps it alive until mmioClose). Null on failure; a host file
// opens only when it is a readable regular file, and never waits to open.
HMMIO mmioOpen(const char* path, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO file, UINT flags);
// Bytes read (fewer at the end of the file), -1 on failure.
LONG mmioRead(HMMIO file, char* out, LONG count);
// The new position, -1 when it would fall outside 0..size.
LONG mmioSeek(HMMIO file, LONG offset, int origin);
// Reads the chunk header at the current position, or with a FIND flag
// searches forward (within parent when given) for the chunk named in ck.
// Leaves the file at the chunk's data (after the form type for RIFF and
// LIST chunks).
MMRESULT mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);

// ---- Resources ---------------------------------------------------------------

// Linux programs carry no resources: these find nothing unless a test has
// filed a blob (dsound_standin::AddResource).
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
HRSRC FindResourceA(HINSTANCE module, const char* name, const char* type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
void* LockResource(HGLOBAL data);
