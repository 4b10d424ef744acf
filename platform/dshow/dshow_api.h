#pragma once
// DirectShow filter graphs, the multimedia stream and the DirectDraw surfaces
// the game engine's music and film players call, declared for this stand-in.
// Graphs render the sound files libsndfile reads (WAV in any sample format,
// FLAC, Ogg Vorbis, MP3); the multimedia stream opens uncompressed
// RIFF AVI films only. Playback moves on a virtual clock
// (dshow_standin.h). Paths are host paths.
#include "dsound_api.h"
#include "ole_api.h"

#include <cstdint>

using LONG_PTR = intptr_t;
using REFGUID = const GUID&;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHResult(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHResult(0x80040218u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHResult(0x80040265u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHResult(0x80040227u);
constexpr HRESULT MS_E_NOSTREAM = MakeHResult(0x80040402u);
constexpr HRESULT MS_E_NOTINIT = MakeHResult(0x8004040Au);
constexpr HRESULT MS_S_ENDOFSTREAM = MakeHResult(0x00040403u);
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_SURFACEBUSY = MakeHResult(0x887601CCu);

constexpr LONG EC_COMPLETE = 0x01;

// Multimedia stream constants.
constexpr DWORD STREAMTYPE_READ = 0;
constexpr DWORD STREAMSTATE_STOP = 0;
constexpr DWORD STREAMSTATE_RUN = 1;
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x1;

// DirectDraw constants.
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr DWORD DDLOCK_WAIT = 0x1;
// What callers write into dwSize: the record as the 32-bit platform lays it out.
constexpr DWORD kDdSurfaceDescSize = 108;

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaPosition;
extern const IID IID_IBasicAudio;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IDirectDrawStreamSample;
extern const IID IID_IDirectDraw;
extern const IID IID_IDirectDrawSurface;
extern const GUID MSPID_PrimaryVideo;
extern const GUID MSPID_PrimaryAudio;

struct DDPIXELFORMAT {
    DWORD dwSize = 32;
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0;
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};

struct DDSURFACEDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    void* lpSurface = nullptr;
    DDPIXELFORMAT ddpfPixelFormat;
    DWORD dwCaps = 0;
};

class IMediaControl : public IUnknown {
  public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;

  protected:
    ~IMediaControl() = default;
};

class IMediaEvent : public IUnknown {
  public:
    // The next event, or E_ABORT when none came within timeout ms.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

  protected:
    ~IMediaEvent() = default;
};

class IMediaPosition : public IUnknown {
  public:
    virtual HRESULT get_Duration(double* seconds) = 0;
    virtual HRESULT put_CurrentPosition(double seconds) = 0;
    virtual HRESULT get_CurrentPosition(double* seconds) = 0;

  protected:
    ~IMediaPosition() = default;
};

class IBasicAudio : public IUnknown {
  public:
    virtual HRESULT put_Volume(LONG hundredthsOfDb) = 0;
    virtual HRESULT get_Volume(LONG* hundredthsOfDb) = 0;

  protected:
    ~IBasicAudio() = default;
};

class IGraphBuilder : public IUnknown {
  public:
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT Abort() = 0;

  protected:
    ~IGraphBuilder() = default;
};

class IDirectDrawSurface : public IUnknown {
  public:
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) = 0;
    virtual HRESULT Unlock(void* bits) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;

  protected:
    ~IDirectDrawSurface() = default;
};

class IDirectDraw : public IUnknown {
  public:
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;

  protected:
    ~IDirectDraw() = default;
};

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, IUnknown* outer);

class IMediaStream : public IUnknown {
  protected:
    ~IMediaStream() = default;
};

class IDirectDrawStreamSample : public IUnknown {
  public:
    // Brings the frame of the stream's time into the sample's surface;
    // MS_S_ENDOFSTREAM once the film has ended.
    virtual HRESULT Update(DWORD flags, void* event, void* apc, uintptr_t context) = 0;

  protected:
    ~IDirectDrawStreamSample() = default;
};

class IDirectDrawMediaStream : public IMediaStream {
  public:
    virtual HRESULT GetFormat(DDSURFACEDESC* current, void** palette, DDSURFACEDESC* desired,
                              DWORD* flags) = 0;
    virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                                 IDirectDrawStreamSample** sample) = 0;

  protected:
    ~IDirectDrawMediaStream() = default;
};

class IAMMultiMediaStream : public IUnknown {
  public:
    virtual HRESULT Initialize(DWORD streamType, DWORD flags, IGraphBuilder* graph) = 0;
    virtual HRESULT AddMediaStream(IUnknown* streamObject, const GUID* purpose, DWORD flags,
                                   IMediaStream** stream) = 0;
    virtual HRESULT OpenFile(LPCWSTR file, DWORD flags) = 0;
    virtual HRESULT GetMediaStream(REFGUID purpose, IMediaStream** stream) = 0;
    virtual HRESULT GetFilterGraph(IGraphBuilder** graph) = 0;
    virtual HRESULT SetState(DWORD state) = 0;

  protected:
    ~IAMMultiMediaStream() = default;
};

// Creates the filter graph or the multimedia stream; other classes are not
// registered.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
