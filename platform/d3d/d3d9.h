#pragma once
// The Direct3D 9 device as the engine calls it, run headless: the device keeps
// the state a caller could read back, keeps buffers and textures in memory,
// checks each call as a debug runtime would and records it. It draws nothing.
//
// The interfaces are plain classes with reference counts. An object whose
// count reaches zero frees its storage at once but stays known to its device
// as an empty shell (the latest kKeptShells of them, until the device goes),
// so that a later use of it is reported instead of touching freed memory:
// while the shell is kept its address cannot be handed to a new object. A
// shell is a few hundred bytes at most, so the device's bookkeeping stays
// bounded however many objects a long session releases. Every resource holds
// a reference to its device.
#include "d3d9_types.h"
#include "win_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using INT = int;
using HANDLE = void*;

constexpr HRESULT MakeD3DResult(uint32_t v)
{
    return static_cast<HRESULT>(v);
}
constexpr HRESULT D3D_OK = 0;
// The generic codes (S_OK, E_FAIL, ...) and SUCCEEDED/FAILED are COM's, in
// win_types.h.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3DResult(0x8876017Cu);
constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeD3DResult(0x8876021Cu);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = MakeD3DResult(0x88760827u);
constexpr HRESULT D3DERR_NOTFOUND = MakeD3DResult(0x88760866u);
constexpr HRESULT D3DERR_MOREDATA = MakeD3DResult(0x88760867u);
constexpr HRESULT D3DERR_DEVICELOST = MakeD3DResult(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = MakeD3DResult(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3DResult(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = MakeD3DResult(0x8876086Cu);

// ---------------------------------------------------------------------------
// Enumerations. Values a caller stores or compares are listed; the device
// takes any 32-bit value for a render, stage or sampler state below the
// table sizes and keeps it as it came.

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_D16 = 80,
    D3DFMT_D24S8 = 75,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_DXT1 = 0x31545844u, // "DXT1"
    D3DFMT_DXT2 = 0x32545844u,
    D3DFMT_DXT3 = 0x33545844u,
    D3DFMT_DXT4 = 0x34545844u,
    D3DFMT_DXT5 = 0x35545844u,
};

enum D3DPOOL : uint32_t {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DCUBEMAP_FACES : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
    D3DTS_WORLD1 = 257,
    D3DTS_WORLD2 = 258,
    D3DTS_WORLD3 = 259,
};

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_POINTSIZE = 154,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_CONSTANT = 32,
};

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
};

// Values of the states above.
constexpr DWORD D3DZB_FALSE = 0, D3DZB_TRUE = 1;
constexpr DWORD D3DFILL_SOLID = 3;
constexpr DWORD D3DSHADE_GOURAUD = 2;
constexpr DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
constexpr DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_GREATER = 5,
                D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
constexpr DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
constexpr DWORD D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                D3DTOP_MODULATE2X = 5, D3DTOP_ADD = 7;
constexpr DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
                D3DTA_SPECULAR = 4;
constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4;
constexpr DWORD D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3;
using D3DTEXTUREFILTERTYPE = DWORD;

enum D3DBACKBUFFER_TYPE : uint32_t {
    D3DBACKBUFFER_TYPE_MONO = 0,
};

// Usage, lock and clear flags.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x00000008;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x00000200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x00000400;

constexpr DWORD D3DLOCK_READONLY = 0x00000010;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x00000800;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x00001000;
constexpr DWORD D3DLOCK_DISCARD = 0x00002000;

constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

// Flexible vertex format bits.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_XYZB1 = 0x006;
constexpr DWORD D3DFVF_XYZB2 = 0x008;
constexpr DWORD D3DFVF_XYZB3 = 0x00A;
constexpr DWORD D3DFVF_XYZB4 = 0x00C;
constexpr DWORD D3DFVF_XYZB5 = 0x00E;
constexpr DWORD D3DFVF_XYZW = 0x4002;
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_PSIZE = 0x020;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX0 = 0x000;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
constexpr DWORD D3DFVF_TEX3 = 0x300;
constexpr DWORD D3DFVF_TEX4 = 0x400;

// Where each part of a vertex of a flexible vertex format lies, in bytes
// from the vertex's start (-1: absent); size 0 for a format the device does
// not take (no position, or more than 8 texture sets).
struct D3DFvfParts {
    UINT size = 0;
    UINT position = 0; // bytes of the position (with its blend weights)
    bool rhw = false;  // the position is on the screen, with 1/w
    int normal = -1, pointSize = -1, diffuse = -1, specular = -1;
    int texCount = 0;
    int tex[8] = {};
    int texFloats[8] = {}; // 1 to 4
};
D3DFvfParts D3DFvfLayout(DWORD fvf);
// Bytes of one vertex of a flexible vertex format; 0 for a format the device
// does not take (no position, or a reserved bit).
UINT D3DFvfVertexSize(DWORD fvf);
// Bytes of the position that starts a vertex of the format; 0 for none the
// device takes.
UINT D3DFvfPositionSize(DWORD fvf);

constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr DWORD D3DSHADER_VERSION_MAJOR(DWORD v)
{
    return (v >> 8) & 0xFF;
}

// ---------------------------------------------------------------------------
// Records

struct D3DVIEWPORT9 {
    DWORD X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
    friend bool operator==(const D3DVIEWPORT9&, const D3DVIEWPORT9&) = default;
};

struct D3DRECT {
    LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct D3DCAPS9 {
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxAnisotropy = 0;
    DWORD MaxActiveLights = 0;
    DWORD MaxStreams = 0;
    DWORD MaxSimultaneousTextures = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxVertexIndex = 0;
    DWORD VertexShaderVersion = 0;
    DWORD PixelShaderVersion = 0;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
    DWORD FVF = 0;
};

struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
};

struct D3DLOCKED_RECT {
    INT_PTR Pitch = 0;
    void* pBits = nullptr;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_X8R8G8B8;
    UINT BackBufferCount = 1;
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = TRUE;
    BOOL EnableAutoDepthStencil = TRUE;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_D24S8;
};

// ---------------------------------------------------------------------------
// The stand-in's own view of the device: configuration, call log, checks.

class IDirect3DDevice9;
class IDirect3DResource9;
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DCubeTexture9;
class IDirect3DSurface9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class ID3DXEffect;
class D3DBufferStore;

namespace d3d_standin {

// The kinds of object with a live count.
enum class Kind : uint8_t {
    Device,
    VertexBuffer,
    IndexBuffer,
    Texture,
    CubeTexture,
    Effect,
    EffectPool,
    Buffer,
    Count
};

// Objects of the kind alive in the process now.
int LiveCount(Kind kind);
// All kinds together.
int LiveTotal();

// Every call the log records and failure injection can target.
enum class Call : uint8_t {
    TestCooperativeLevel,
    Reset,
    Present,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    SetViewport,
    SetMaterial,
    SetLight,
    LightEnable,
    SetRenderState,
    SetTextureStageState,
    SetSamplerState,
    SetTexture,
    SetFVF,
    SetStreamSource,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateTexture,
    CreateCubeTexture,
    LockVertexBuffer,
    UnlockVertexBuffer,
    LockIndexBuffer,
    UnlockIndexBuffer,
    LockRect,
    UnlockRect,
    SetLOD,
    Release,
    CreateTextureFromFile,
    CreateCubeTextureFromFile,
    CreateEffect,
    EffectSetTechnique,
    EffectSetValue,
    EffectSetTexture,
    EffectBegin,
    EffectBeginPass,
    EffectEndPass,
    EffectEnd,
    EffectCommitChanges,
    EffectOnLostDevice,
    EffectOnResetDevice,
    GetBackBuffer,
    GetSurfaceLevel,
    StretchRect,
    Count
};

static_assert(static_cast<unsigned>(Call::Count) <= 64, "a set of calls fits in 64 bits");

const char* CallName(Call call);

// One logged call. The meaning of a to f follows the call's arguments in
// order (state and value, offset and size, primitive type and counts, ...;
// the records read most often have named readings below);
// `object` is the buffer, texture or effect the call is on or binds.
// A draw keeps the bytes it read: with capture on (and always for the
// vertices handed to DrawPrimitiveUP) a copy in the log's data, otherwise
// their digest. Matrices, lights, materials and viewports are copied too,
// and with capture on the floats an effect's numeric parameter was set to
// (`a` is the parameter's index in that effect).
// A record fills one cache line of its own.
struct alignas(64) CallRecord {
    Call call = Call::Count;
    HRESULT result = D3D_OK;
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    const void* object = nullptr;
    const void* arg = nullptr; // a second object: the texture an effect's SetTexture binds
    uint32_t data_offset = 0;  // into the log's data
    uint32_t data_size = 0;    // bytes copied, 0 when none
    // A draw's digest. An indexed draw with capture on keeps in its place
    // where it copied the indices it read (IndexCopy); it has no digest.
    uint64_t digest = 0;
};
static_assert(sizeof(CallRecord) == 64, "a record is one cache line");

// The arguments of the records that draw, and of those that set what a draw
// uses, by name. Of reads a record of its own call (a record of another call
// reads as all zeros); Into writes them where the device logs them.
struct DrawIndexedPrimitiveArgs {
    uint32_t type = 0;
    int32_t baseVertex = 0;
    uint32_t minIndex = 0;
    uint32_t vertexCount = 0; // vertices from minIndex on that the indices reach
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;

    static DrawIndexedPrimitiveArgs Of(const CallRecord& r)
    {
        if (r.call != Call::DrawIndexedPrimitive)
            return {};
        return {r.a, static_cast<int32_t>(r.b), r.c, r.d, r.e, r.f};
    }
    void Into(CallRecord& r) const
    {
        r.a = type, r.b = static_cast<uint32_t>(baseVertex), r.c = minIndex, r.d = vertexCount,
        r.e = startIndex;
        r.f = primitiveCount;
    }
};

// Where an indexed draw with capture on copied the indices it read: the
// offset to read them at (Recorder::Data) and their size in bytes. Zeros
// for a record of another call, and for one made with capture off.
struct IndexCopy {
    uint32_t offset = 0, size = 0;
    static IndexCopy Of(const CallRecord& r)
    {
        if (r.call != Call::DrawIndexedPrimitive || r.data_size == 0)
            return {};
        return {static_cast<uint32_t>(r.digest), static_cast<uint32_t>(r.digest >> 32)};
    }
    void Into(CallRecord& r) const { r.digest = uint64_t{size} << 32 | offset; }
};

struct DrawPrimitiveArgs {
    uint32_t type = 0;
    uint32_t startVertex = 0;
    uint32_t primitiveCount = 0;

    static DrawPrimitiveArgs Of(const CallRecord& r)
    {
        return r.call == Call::DrawPrimitive ? DrawPrimitiveArgs{r.a, r.b, r.c} : DrawPrimitiveArgs{};
    }
    void Into(CallRecord& r) const { r.a = type, r.b = startVertex, r.c = primitiveCount; }
};

// The vertices themselves are the record's data.
struct DrawPrimitiveUPArgs {
    uint32_t type = 0;
    uint32_t primitiveCount = 0;
    uint32_t stride = 0;

    static DrawPrimitiveUPArgs Of(const CallRecord& r)
    {
        return r.call == Call::DrawPrimitiveUP ? DrawPrimitiveUPArgs{r.a, r.b, r.c} : DrawPrimitiveUPArgs{};
    }
    void Into(CallRecord& r) const { r.a = type, r.b = primitiveCount, r.c = stride; }
};

// The buffer is the record's object.
struct SetStreamSourceArgs {
    uint32_t stream = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;

    static SetStreamSourceArgs Of(const CallRecord& r)
    {
        return r.call == Call::SetStreamSource ? SetStreamSourceArgs{r.a, r.b, r.c} : SetStreamSourceArgs{};
    }
    void Into(CallRecord& r) const { r.a = stream, r.b = offset, r.c = stride; }
};

// The matrix is the record's data.
struct SetTransformArgs {
    uint32_t state = 0; // a D3DTRANSFORMSTATETYPE

    static SetTransformArgs Of(const CallRecord& r)
    {
        return r.call == Call::SetTransform ? SetTransformArgs{r.a} : SetTransformArgs{};
    }
    void Into(CallRecord& r) const { r.a = state; }
};

struct SetFVFArgs {
    uint32_t fvf = 0;

    static SetFVFArgs Of(const CallRecord& r)
    {
        return r.call == Call::SetFVF ? SetFVFArgs{r.a} : SetFVFArgs{};
    }
    void Into(CallRecord& r) const { r.a = fvf; }
};

struct SetRenderStateArgs {
    uint32_t state = 0;
    uint32_t value = 0;

    static SetRenderStateArgs Of(const CallRecord& r)
    {
        return r.call == Call::SetRenderState ? SetRenderStateArgs{r.a, r.b} : SetRenderStateArgs{};
    }
    void Into(CallRecord& r) const { r.a = state, r.b = value; }
};

struct ClearArgs {
    uint32_t rectCount = 0;
    uint32_t flags = 0;
    uint32_t colour = 0;
    float z = 0;
    uint32_t stencil = 0;

    static ClearArgs Of(const CallRecord& r)
    {
        if (r.call != Call::Clear)
            return {};
        float depth = 0;
        std::memcpy(&depth, &r.d, sizeof depth);
        return {r.a, r.b, r.c, depth, r.e};
    }
    void Into(CallRecord& r) const
    {
        r.a = rectCount, r.b = flags, r.c = colour, r.e = stencil;
        std::memcpy(&r.d, &z, sizeof z);
    }
};

// The digest of drawn bytes (64-bit; not cryptographic, only a cheap way to
// tell drawn bytes apart). An indexed draw records DrawDigest of the vertex
// and index bytes it read, a plain draw the Digest of its vertices; the same
// functions over a capture's copy give what an uncaptured draw records.
uint64_t Digest(const void* data, size_t size);
uint64_t DrawDigest(uint64_t vertex_digest, uint64_t index_digest);

struct ValidationError {
    Call call;
    std::string text;
};

struct DeviceConfig {
    UINT ScreenWidth = 640;
    UINT ScreenHeight = 480;
    DWORD MaxAnisotropy = 16;
    UINT MaxTextureSize = 4096;
    // Shader model (major version) of both shader units.
    DWORD ShaderModel = 2;
    // Indexed draws keep a copy of what they read, not only its digest.
    bool CaptureDraws = false;
    // Textures made from files keep the file's image for a painter
    // (SourceImage); a device no painter will draw for keeps none.
    bool KeepSourceImages = true;
};

// A draw as a painter receives it: the vertices it reads (vertex 0 is the
// first of `vertices`, which is vertex `firstVertex` of `buffer`, null for
// vertices handed from memory), and its primitives, through `indices` (16-
// or 32-bit, each naming vertex index - indexBase) or in order.
struct PaintDraw {
    D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(0);
    UINT primitives = 0;
    const uint8_t* vertices = nullptr;
    UINT vertexCount = 0;
    UINT stride = 0;
    DWORD fvf = 0;
    const uint8_t* indices = nullptr;
    UINT indexWidth = 0;
    int64_t indexBase = 0;
    const void* buffer = nullptr;
    uint32_t firstVertex = 0;
};

// What carries the device's calls out on pixels. The device calls it beside
// recording, only while one is attached (SetPainter), after a call succeeded;
// it reads the device's state (the State* accessors) as the call found it.
// An effect pass whose shaders a painter could not run; it draws the pass
// without them.
struct ShaderFailure {
    std::string effect; // the effect's file as its maker named it, else "#<its number in the run>"
    std::string reason; // the stage and its function (or the pass) and why
    int line = 0;       // of the effect's text; 0 when not known
    std::string text;   // "effect 'NAME' line N: REASON", as said on standard error
};

class Painter {
  public:
    virtual ~Painter() = default;
    // Every pass whose shaders could not be run so far, each named once.
    virtual const std::vector<ShaderFailure>& ShaderFailures() const
    {
        static const std::vector<ShaderFailure> kNone;
        return kNone;
    }
    virtual void Clear(const IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags,
                       D3DCOLOR colour, float z) = 0;
    virtual void Draw(const IDirect3DDevice9& device, const PaintDraw& draw) = 0;
    // A copy between render targets (StretchRect).
    virtual void Copy(const IDirect3DDevice9& device, IDirect3DSurface9* source, const RECT* sourceRect,
                      IDirect3DSurface9* dest, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    virtual void Present(const IDirect3DDevice9& device) = 0;
    // An effect's pass begins (effect set) or ends (null): its textures are
    // bound in the stages while it lasts.
    virtual void Pass(const ID3DXEffect* effect) = 0;
};

// Vertices read by count primitives of the type; 0 for an unknown type.
inline UINT PrimitiveVertices(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        return 0;
    }
}
// Index i of index bytes of the width: 16-bit for 2, else 32-bit.
inline uint32_t IndexAt(const uint8_t* bytes, UINT width, UINT i)
{
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, bytes + size_t{i} * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, bytes + size_t{i} * 4, 4);
    return v;
}

// The device's record keeper, reached through IDirect3DDevice9::Standin().
class Recorder {
  public:
    // Frames are closed by Present; the frame being built is the last.
    size_t FrameCount() const { return frame_starts_.size(); }
    // Calls of frame n (0-based; n == FrameCount() is the open frame).
    const CallRecord* FrameBegin(size_t n) const;
    const CallRecord* FrameEnd(size_t n) const;
    const std::vector<CallRecord>& Calls() const { return calls_; }
    // Bytes a record copied (data_offset, data_size), or its captured indices.
    const uint8_t* Data(uint32_t offset) const
    {
        if (!(offset & kHeldBit))
            return data_.data() + offset;
        const Held& h = held_[offset & ~kHeldBit];
        return h.copy != kNotCopied ? data_.data() + h.copy : h.bytes;
    }
    template <class T> T DataAs(const CallRecord& r) const;
    // Drops the log (not the state).
    void ClearLog();
    // The places in the log of the calls of the kinds asked for (bit n for
    // the Call of value n), for a reader that follows only those: always
    // every such call of the log, in order.
    void ListCalls(uint64_t kinds);
    uint64_t ListedKinds() const { return listed_kinds_; }
    const std::vector<uint32_t>& Listed() const { return listed_; }
    // Reserves room for n records and bytes of copies.
    void Reserve(size_t records, size_t bytes);

    const std::vector<ValidationError>& Errors() const { return errors_; }
    void ClearErrors() { errors_.clear(); }

    // The nth call (1 = the next one) of the kind from now fails with hr and
    // changes nothing. One pending failure per kind.
    void FailCall(Call call, unsigned nth, HRESULT hr);
    void ClearFailures();

    void SetCapture(bool on) { capture_ = on; }
    bool Capture() const { return capture_; }

    // Device loss: the next TestCooperativeLevel reports the device lost,
    // the ones after it report that it can be reset.
    void LoseDevice();

    // Internal to the stand-in.
    bool ShouldFail(Call call, HRESULT* hr)
    {
        auto& f = failures_[static_cast<size_t>(call)];
        if (f.countdown == 0 || --f.countdown != 0)
            return false;
        *hr = f.hr;
        return true;
    }
    [[gnu::always_inline]] CallRecord& Log(Call call, HRESULT hr, const void* object = nullptr)
    {
        if (listed_kinds_ >> static_cast<unsigned>(call) & 1)
            listed_.push_back(static_cast<uint32_t>(calls_.size()));
        CallRecord& r = calls_.emplace_back();
        r.call = call;
        r.result = hr;
        r.object = object;
        return r;
    }
    uint32_t Append(const void* bytes, size_t size)
    {
        const auto offset = static_cast<uint32_t>(data_.size());
        uint8_t* at = data_.Extend(size);
        if (size != 0)
            std::memcpy(at, bytes, size);
        return offset;
    }
    // A draw's capture of bytes [from, to) of a buffer: held where they lie
    // until the buffer is about to change (CopyHeld) or the log is dropped,
    // so that a draw costs no copy of what nobody changes before the log is
    // read. Gives the offset to read it at, as Append does.
    uint32_t Hold(D3DBufferStore& store, const uint8_t* bytes, size_t from, size_t to);
    // Copies the held captures of the store that overlap [from, to): their
    // bytes are about to change.
    void CopyHeld(const D3DBufferStore& store, size_t from, size_t to);
    // The log the captures held now belong to; a store held in an earlier
    // one holds nothing.
    uint64_t LogNumber() const { return log_number_; }
    // Where a capture's bytes lie while they are held: the store, its write
    // generation when the draw read them, and the byte range. Two captures
    // with equal identities hold equal bytes. A capture copied into the log
    // (its buffer changed since) or made as a copy has none: held is false.
    struct CaptureIdentity {
        const D3DBufferStore* store = nullptr;
        uint64_t generation = 0;
        size_t from = 0, to = 0;
        bool held = false;
        bool operator==(const CaptureIdentity&) const = default;
    };
    CaptureIdentity IdentityOf(uint32_t offset) const
    {
        if (!(offset & kHeldBit))
            return {};
        const Held& h = held_[offset & ~kHeldBit];
        if (h.copy != kNotCopied)
            return {};
        return {h.store, h.generation, h.from, h.to, true};
    }
    void Error(Call call, std::string text);
    void EndFrame()
    {
        frame_starts_.push_back(calls_.size());
        ++presents_;
    }
    // Presents so far: the frame a draw belongs to.
    uint64_t PresentCount() const { return presents_; }

  private:
    friend class ::IDirect3DDevice9;
    struct Failure {
        unsigned countdown = 0;
        HRESULT hr = D3D_OK;
    };
    std::vector<CallRecord> calls_;
    uint64_t listed_kinds_ = 0;
    std::vector<uint32_t> listed_;
    // The log's copied bytes: grown without zeroing what is about to be
    // written over.
    class Bytes {
      public:
        const uint8_t* data() const { return bytes_.get(); }
        size_t size() const { return size_; }
        void clear() { size_ = 0; }
        void reserve(size_t n)
        {
            if (n > capacity_)
                Grow(n);
        }
        // n more bytes at the end, to be written by the caller.
        uint8_t* Extend(size_t n)
        {
            if (capacity_ - size_ < n)
                Grow(size_ + n);
            uint8_t* at = bytes_.get() + size_;
            size_ += n;
            return at;
        }

      private:
        void Grow(size_t need);
        std::unique_ptr<uint8_t[]> bytes_;
        size_t size_ = 0, capacity_ = 0;
    };
    Bytes data_;
    static constexpr uint32_t kHeldBit = 0x80000000u;
    static constexpr uint32_t kNotCopied = ~0u;
    struct Held {
        const D3DBufferStore* store;
        const uint8_t* bytes;
        size_t from, to;
        uint32_t copy;       // into data_ once copied
        uint32_t next;       // the store's next hold in held_, kNoHold for none
        uint64_t generation; // the store's when held (a draw never reads a locked buffer)
    };
    static constexpr uint32_t kNoHold = ~0u;
    std::vector<Held> held_;
    uint64_t log_number_ = 1;
    std::vector<size_t> frame_starts_; // index of the first call after each Present
    uint64_t presents_ = 0;
    std::vector<ValidationError> errors_;
    std::array<Failure, static_cast<size_t>(Call::Count)> failures_{};
    bool capture_ = false;
    int lost_state_ = 0; // 0 operational, 1 lost, 2 can be reset
};

template <class T> T Recorder::DataAs(const CallRecord& r) const
{
    T value{};
    if (r.data_size >= sizeof(T))
        std::memcpy(&value, Data(r.data_offset), sizeof(T));
    return value;
}

// Creates a device with a back buffer of the configured size.
HRESULT CreateDevice(const DeviceConfig& config, IDirect3DDevice9** device);

// Base of every counted object: its count, its kind's live count, and the
// released mark that lets the device report a use after the last Release.
class Object {
  public:
    explicit Object(Kind kind);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ULONG AddRef();
    ULONG Release();
    ULONG RefCount() const { return refs_; }
    bool Released() const { return refs_ == 0; }
    Kind ObjectKind() const { return kind_; }

  protected:
    // Frees what the object holds; it stays as a released shell.
    virtual void Drop() {}
    // The device that keeps released shells, or null when the object is
    // deleted at its last Release.
    virtual IDirect3DDevice9* Keeper() { return nullptr; }

  private:
    ULONG refs_ = 1;
    Kind kind_;
};

} // namespace d3d_standin

// ---------------------------------------------------------------------------
// Resources

class IDirect3DResource9 : public d3d_standin::Object {
  public:
    HRESULT GetDevice(IDirect3DDevice9** device);
    D3DPOOL GetPool() const { return pool_; }
    DWORD GetUsage() const { return usage_; }

  protected:
    IDirect3DResource9(d3d_standin::Kind kind, IDirect3DDevice9* device, DWORD usage, D3DPOOL pool);
    ~IDirect3DResource9() override;
    IDirect3DDevice9* Keeper() override { return device_; }
    void Drop() override;
    // True (and an error recorded) when the object was released.
    bool UsedAfterRelease(d3d_standin::Call call);

    IDirect3DDevice9* device_;
    DWORD usage_;
    D3DPOOL pool_;
};

// Digests of byte ranges of one buffer's present contents (for an index
// range also its smallest and largest index), so that geometry drawn again
// unchanged is not read again. Emptied whenever the contents may change.
class D3DRangeMemo {
  public:
    struct Entry {
        uint64_t key = 0;
        uint64_t digest = 0;
        uint32_t low = 0, high = 0;
        uint32_t generation = 0; // the entry is empty unless this is the memo's
    };
    // The entry for the key; *fresh is set when it was not there (fill it).
    Entry* Find(uint64_t key, bool* fresh)
    {
        if (used_ * 2 >= table_.size())
            Grow();
        const size_t mask = table_.size() - 1;
        for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> 40;; ++i) {
            Entry& e = table_[i & mask];
            if (e.generation != generation_) {
                e.key = key;
                e.generation = generation_;
                ++used_;
                *fresh = true;
                return &e;
            }
            if (e.key == key) {
                *fresh = false;
                return &e;
            }
        }
    }
    void Clear();

  private:
    void Grow();

    std::vector<Entry> table_;
    size_t used_ = 0;
    uint32_t generation_ = 1;
};

// Storage whose fresh memory comes zeroed from the allocator: a new
// element is left as that memory holds it, not written again. A vector of it
// reads zero only when it grows into storage it has just allocated, as a
// buffer's bytes do once, at creation; a large buffer then costs no page
// until it is used.
template <class T> struct D3DZeroedAllocator {
    using value_type = T;
    D3DZeroedAllocator() = default;
    template <class U> D3DZeroedAllocator(const D3DZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const D3DZeroedAllocator<U>&) const noexcept { return true; }
};
using D3DBufferBytes = std::vector<uint8_t, D3DZeroedAllocator<uint8_t>>;

// A vertex or index buffer's storage and lock state.
class D3DBufferStore {
  public:
    HRESULT Lock(IDirect3DDevice9* device, d3d_standin::Call call, UINT offset, UINT size, void** data,
                 DWORD flags, DWORD usage, const void* self);
    HRESULT Unlock(IDirect3DDevice9* device, d3d_standin::Call call, const void* self);
    // The bytes [from, to) as a reader sees them: those a discard left
    // undefined hold the poison.
    const uint8_t* Read(size_t from, size_t to)
    {
        Settle(from, to);
        return bytes.data() + from;
    }
    const D3DBufferBytes& ReadAll()
    {
        Settle(0, bytes.size());
        return bytes;
    }
    // Bytes [from, to) are about to change: the draws of the log that hold
    // them keep a copy.
    void Changing(d3d_standin::Recorder& rec, size_t from, size_t to)
    {
        if (held_in_log_ == rec.LogNumber())
            rec.CopyHeld(*this, from, to);
    }

    // Bytes [from, to) were read by a draw of frame `frame` (the device's
    // present count): until the next frame or a discard, a lock with
    // D3DLOCK_NOOVERWRITE may not cover them.
    void Drawn(uint64_t frame, size_t from, size_t to)
    {
        // Most draws read again bytes the first range read holds.
        if (frame == drawn_frame_ && !drawn_.empty() && drawn_[0].first <= from && to <= drawn_[0].second)
            return;
        AddDrawn(frame, from, to);
    }

    // Bumped whenever the bytes may change (a lock that may write, a
    // discard's poison, a release). Generations are unique across every
    // store of the process, so that a store made where another was never
    // repeats one of the old store's.
    uint64_t Generation() const { return generation_; }

    // Sized once, at creation, from empty: it starts zeroed.
    D3DBufferBytes bytes;
    bool locked = false;
    uint32_t lock_count = 0; // successful locks so far
    D3DRangeMemo memo;

  private:
    // A discard makes every byte undefined, but only the bytes somebody
    // locks or reads get the poison, when they do: a large buffer discarded
    // every frame costs what the frame uses of it.
    void Settle(size_t from, size_t to);
    // Draws of the device's present log hold captures of these bytes.
    friend class d3d_standin::Recorder;
    static uint64_t NextGeneration();
    uint64_t held_in_log_ = 0;
    // Its first and last hold in held_ of that log, chained in order.
    uint32_t first_held_ = 0, last_held_ = 0;
    uint64_t generation_ = NextGeneration();
    bool discarded_ = false;
    // The ranges [first, second) poisoned since the discard, in order,
    // neither overlapping nor touching.
    std::vector<std::pair<size_t, size_t>> settled_;
    // The ranges draws of frame drawn_frame_ read since the last discard,
    // overlapping or touching ranges merged as they come.
    uint64_t drawn_frame_ = 0;
    std::vector<std::pair<size_t, size_t>> drawn_;
    void AddDrawn(uint64_t frame, size_t from, size_t to);
    // The first range read this frame that [from, to) overlaps, or null.
    const std::pair<size_t, size_t>* DrawnOver(uint64_t frame, size_t from, size_t to) const;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
  public:
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

    // The stand-in's view.
    const D3DBufferBytes& Bytes() const { return store_.ReadAll(); }
    const uint8_t* Read(size_t from, size_t to) const { return store_.Read(from, to); }
    // Where the storage starts, to tell the offset of what Read gave.
    const uint8_t* Origin() const { return store_.bytes.data(); }
    bool Locked() const { return store_.locked; }
    UINT Length() const { return length_; }
    D3DRangeMemo& Memo() { return store_.memo; }

  private:
    friend class IDirect3DDevice9;
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    void Drop() override;
    UINT length_;
    DWORD fvf_;
    // Reading settles the poison a discard left pending.
    mutable D3DBufferStore store_;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
  public:
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

    const D3DBufferBytes& Bytes() const { return store_.ReadAll(); }
    const uint8_t* Read(size_t from, size_t to) const { return store_.Read(from, to); }
    const uint8_t* Origin() const { return store_.bytes.data(); }
    bool Locked() const { return store_.locked; }
    UINT Length() const { return length_; }
    D3DFORMAT Format() const { return format_; }
    D3DRangeMemo& Memo() { return store_.memo; }

  private:
    friend class IDirect3DDevice9;
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    void Drop() override;
    UINT length_;
    D3DFORMAT format_;
    // Reading settles the poison a discard left pending.
    mutable D3DBufferStore store_;
};

// Texture levels (for a cube: six faces of them). Storage of a level is made
// at its first lock; textures never locked keep no pixels.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
  public:
    DWORD GetLevelCount() const { return levels_; }
    // Managed textures only; returns the previous level of detail.
    DWORD SetLOD(DWORD LODNew);
    DWORD GetLOD() const { return lod_; }
    D3DRESOURCETYPE GetType() const { return type_; }
    D3DFORMAT Format() const { return format_; }

    // For a painter. The bytes of a level of a face as the texture's format
    // lays them out (rows of blocks for a compressed one), with its size;
    // null for a level never locked.
    const uint8_t* LevelBytes(UINT face, UINT level, UINT* width, UINT* height) const;
    // The image a texture was made from (a file's first level, in `format`:
    // decoded files in A8R8G8B8), or null for a texture made blank.
    struct Source {
        UINT width = 0, height = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        std::vector<uint8_t> bytes;
    };
    const Source* SourceImage() const { return source_.get(); }
    void SetSourceImage(std::unique_ptr<const Source> source) { source_ = std::move(source); }
    // Counts the unlocks of its levels (and copies into them): what it holds
    // changed when the count moved.
    uint64_t Changes() const { return changes_; }
    void Changed() { ++changes_; }
    // Names this texture for the run: a texture made later at the same
    // address has another.
    uint64_t Serial() const { return serial_; }

  protected:
    IDirect3DBaseTexture9(d3d_standin::Kind kind, D3DRESOURCETYPE type, IDirect3DDevice9* device, UINT width,
                          UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT faces);
    void Drop() override;
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT LockLevel(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(UINT face, UINT level);

    struct LevelStore {
        UINT width = 0, height = 0;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };
    D3DRESOURCETYPE type_;
    UINT width_, height_, levels_;
    D3DFORMAT format_;
    DWORD lod_ = 0;
    std::vector<LevelStore> level_; // face-major
    std::unique_ptr<const Source> source_;
    uint64_t changes_ = 0;
    uint64_t serial_ = 0;
};

// A surface: one level of a texture, or the device's back buffer. It has no
// count of its own: AddRef and Release count on its container (the texture,
// or the device for the back buffer), as the real interfaces do, so a held
// surface keeps its texture alive. The stand-in keeps no pixels in it.
class IDirect3DSurface9 {
  public:
    ULONG AddRef();
    ULONG Release();
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc);

    // The stand-in's view.
    IDirect3DTexture9* Texture() const { return texture_; } // null for the back buffer
    UINT Level() const { return level_; }
    ULONG Held() const { return held_; } // references the callers hold
    bool Released() const;               // its texture was released
    bool IsRenderTarget() const;

    IDirect3DSurface9(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level)
        : device_(device), texture_(texture), level_(level)
    {
    }
    IDirect3DSurface9(const IDirect3DSurface9&) = delete;
    IDirect3DSurface9& operator=(const IDirect3DSurface9&) = delete;

  private:
    IDirect3DDevice9* device_;
    IDirect3DTexture9* texture_;
    UINT level_;
    ULONG held_ = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
  public:
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) { return LevelDesc(Level, pDesc); }
    // The level as a surface (a render target's level is what StretchRect
    // copies into); the reference counts on the texture.
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel);
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
    {
        return LockLevel(0, Level, pLockedRect, pRect, Flags);
    }
    HRESULT UnlockRect(UINT Level) { return UnlockLevel(0, Level); }

  private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                      D3DFORMAT format, D3DPOOL pool);
    std::vector<std::unique_ptr<IDirect3DSurface9>> surfaces_; // made at first use, kept with the shell
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
  public:
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) { return LevelDesc(Level, pDesc); }
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level);

  private:
    friend class IDirect3DDevice9;
    IDirect3DCubeTexture9(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool);
};

// ---------------------------------------------------------------------------
// The device

class IDirect3DDevice9 : public d3d_standin::Object {
  public:
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters);
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion);
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps);
    // The one back buffer (swap chain 0, buffer 0), counted on the device.
    // Reset fails while a caller holds it.
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer);
    // Copies between render targets of the default pool (the back buffer and
    // levels of render-target textures): distinct surfaces, rectangles inside
    // them (null: the whole surface), filter none, point or linear. The copy
    // is recorded (object: the destination, arg: the source, a: the filter);
    // no pixel moves.
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil);

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix);
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport);
    HRESULT GetViewport(D3DVIEWPORT9* pViewport);
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial);
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial);
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight);
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight);
    HRESULT LightEnable(DWORD Index, BOOL Enable);
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable);
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue);
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value);
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue);
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value);
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue);
    // Binds weakly: the device holds no reference to the texture.
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture);
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture);
    HRESULT SetFVF(DWORD FVF);
    HRESULT GetFVF(DWORD* pFVF);
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride);
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData);
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData);

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride);

    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle);
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle);
    // Levels 0 means the whole chain down to 1 x 1.
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle);
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle);

    // The stand-in's view: the log, the checks, failure injection.
    d3d_standin::Recorder& Standin() { return rec_; }
    // Pixels: the painter the calls are carried out on besides (null: none,
    // the default). The device does not own it.
    void SetPainter(d3d_standin::Painter* painter) { painter_ = painter; }
    d3d_standin::Painter* GetPainter() const { return painter_; }
    // The state a painter reads (no call is recorded).
    DWORD StateRender(D3DRENDERSTATETYPE s) const { return s < kRenderStates ? render_[s] : 0; }
    DWORD StateStage(DWORD stage, D3DTEXTURESTAGESTATETYPE t) const
    {
        return stage < kStages && t < kStageStates ? stage_[stage][t] : 0;
    }
    DWORD StateSampler(DWORD sampler, D3DSAMPLERSTATETYPE t) const
    {
        return sampler < kSamplers && t < kSamplerStates ? sampler_[sampler][t] : 0;
    }
    // The tables of render, stage and sampler states whole.
    const auto& StateRenders() const { return render_; }
    const auto& StateStages() const { return stage_; }
    const auto& StateSamplers() const { return sampler_; }
    // World 0, view or projection (others: identity of the table's zeros).
    const D3DMATRIX& StateTransform(D3DTRANSFORMSTATETYPE s) const;
    const D3DVIEWPORT9& StateViewport() const { return viewport_; }
    const D3DMATERIAL9& StateMaterial() const { return material_; }
    // The light of an index when it is set and enabled, else null.
    const D3DLIGHT9* StateLight(size_t index) const
    {
        return index < lights_.size() && lights_[index].set && lights_[index].enabled ? &lights_[index].light
                                                                                      : nullptr;
    }
    size_t StateLightSlots() const { return lights_.size(); }
    IDirect3DBaseTexture9* StateTexture(DWORD stage) const
    {
        return stage < kSamplers ? textures_[stage] : nullptr;
    }
    IDirect3DSurface9* BackBufferSurface() const { return back_buffer_.get(); }
    const d3d_standin::DeviceConfig& Config() const { return config_; }
    bool InScene() const { return in_scene_; }
    // Live default-pool resources (and effects not told the device is lost).
    int DefaultPoolResources() const { return default_pool_live_; }

    // Released objects whose shells the device keeps (the latest
    // kKeptShells; older ones are freed and no longer told apart).
    static constexpr size_t kKeptShells = 4096;
    size_t KeptShells() const { return shells_.size(); }
    // Whether the texture of this serial was made on the device and not yet
    // released for the last time.
    bool TextureLive(uint64_t serial) const { return live_textures_.contains(serial); }

    // Internal to the stand-in.
    void Keep(std::unique_ptr<d3d_standin::Object> shell);
    void DefaultPoolChange(int delta) { default_pool_live_ += delta; }
    // A resource's last Release: bindings to it are now uses of a released object.
    void Dropped(const d3d_standin::Object* resource);
    void TextureMade(uint64_t serial) { live_textures_.insert(serial); }
    // Failure injection and logging for the utility library's calls.
    bool Inject(d3d_standin::Call call, HRESULT* hr) { return rec_.ShouldFail(call, hr); }

    explicit IDirect3DDevice9(const d3d_standin::DeviceConfig& config);
    ~IDirect3DDevice9() override;

  private:
    void Drop() override;
    IDirect3DDevice9* Keeper() override { return this; }
    void DefaultStates();
    void Invalid(d3d_standin::Call call, const char* what, DWORD value);
    bool DrawChecks(d3d_standin::Call call, D3DPRIMITIVETYPE type, UINT count, UINT* vertices);
    bool StreamReady(d3d_standin::Call call, UINT first_vertex, UINT vertex_count, const uint8_t** bytes);
    bool IndicesReady(UINT startIndex, UINT count, UINT MinVertexIndex, UINT NumVertices,
                      const uint8_t** index_bytes, uint64_t* index_digest);

    static constexpr size_t kRenderStates = 256;
    static constexpr size_t kStages = 8;
    static constexpr size_t kStageStates = 33;
    static constexpr size_t kSamplers = 16;
    static constexpr size_t kSamplerStates = 14;
    static constexpr size_t kTransforms = 4 + 8 + 2; // world 0-3, texture 0-7, view, projection
    static constexpr size_t kMaxLights = 4096;

    d3d_standin::DeviceConfig config_;
    d3d_standin::Recorder rec_;
    std::deque<std::unique_ptr<d3d_standin::Object>> shells_; // released objects, newest last
    std::unique_ptr<IDirect3DSurface9> back_buffer_;
    int default_pool_live_ = 0;
    bool in_scene_ = false;

    std::array<DWORD, kRenderStates> render_{};
    std::array<std::array<DWORD, kStageStates>, kStages> stage_{};
    std::array<std::array<DWORD, kSamplerStates>, kSamplers> sampler_{};
    std::array<D3DMATRIX, kTransforms> transform_{};
    struct LightSlot {
        D3DLIGHT9 light;
        bool set = false;
        bool enabled = false;
    };
    std::vector<LightSlot> lights_;
    D3DMATERIAL9 material_;
    D3DVIEWPORT9 viewport_;
    DWORD fvf_ = 0;
    UINT fvf_size_ = 0;
    IDirect3DVertexBuffer9* stream_ = nullptr;
    UINT stream_offset_ = 0;
    UINT stream_stride_ = 0;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    std::array<IDirect3DBaseTexture9*, kSamplers> textures_{};
    uint32_t released_textures_ = 0; // stages whose bound texture was released
    d3d_standin::Painter* painter_ = nullptr;
    std::unordered_set<uint64_t> live_textures_;
};

// The calls a frame makes most often are inline.

namespace d3d_standin {
// Slot of a transform in the device's table: world 0-3, texture 0-7, view,
// projection; -1 for others.
constexpr int TransformSlot(D3DTRANSFORMSTATETYPE s)
{
    if (s == D3DTS_VIEW)
        return 12;
    if (s == D3DTS_PROJECTION)
        return 13;
    if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        return 4 + static_cast<int>(s - D3DTS_TEXTURE0);
    if (s >= D3DTS_WORLD && s <= D3DTS_WORLD3)
        return static_cast<int>(s - D3DTS_WORLD);
    return -1;
}
} // namespace d3d_standin

inline const D3DMATRIX& IDirect3DDevice9::StateTransform(D3DTRANSFORMSTATETYPE s) const
{
    const int slot = d3d_standin::TransformSlot(s);
    return transform_[static_cast<size_t>(slot < 0 ? 0 : slot)];
}

inline HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(d3d_standin::Call::SetRenderState, &hr) && State >= kRenderStates) {
        Invalid(d3d_standin::Call::SetRenderState, "render state", State);
        hr = D3DERR_INVALIDCALL;
    }
    d3d_standin::SetRenderStateArgs{static_cast<uint32_t>(State), Value}.Into(
        rec_.Log(d3d_standin::Call::SetRenderState, hr));
    if (SUCCEEDED(hr))
        render_[State] = Value;
    return hr;
}

inline HRESULT IDirect3DDevice9::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    HRESULT hr = D3D_OK;
    if (!rec_.ShouldFail(d3d_standin::Call::SetTexture, &hr)) {
        if (Stage >= kSamplers) {
            Invalid(d3d_standin::Call::SetTexture, "texture stage", Stage);
            hr = D3DERR_INVALIDCALL;
        } else if (pTexture && pTexture->Released()) {
            rec_.Error(d3d_standin::Call::SetTexture, "a released object was used");
            hr = D3DERR_INVALIDCALL;
        }
    }
    rec_.Log(d3d_standin::Call::SetTexture, hr, pTexture).a = Stage;
    if (SUCCEEDED(hr)) {
        textures_[Stage] = pTexture;
        released_textures_ &= ~(1u << Stage);
    }
    return hr;
}

inline HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    HRESULT hr = D3D_OK;
    const int slot = d3d_standin::TransformSlot(State);
    if (!rec_.ShouldFail(d3d_standin::Call::SetTransform, &hr) && (slot < 0 || !pMatrix)) {
        Invalid(d3d_standin::Call::SetTransform, "transform", State);
        hr = D3DERR_INVALIDCALL;
    }
    const uint32_t offset = SUCCEEDED(hr) ? rec_.Append(pMatrix, sizeof(D3DMATRIX)) : 0;
    auto& r = rec_.Log(d3d_standin::Call::SetTransform, hr);
    d3d_standin::SetTransformArgs{static_cast<uint32_t>(State)}.Into(r);
    if (FAILED(hr))
        return hr;
    r.data_offset = offset;
    r.data_size = sizeof(D3DMATRIX);
    transform_[static_cast<size_t>(slot)] = *pMatrix;
    return hr;
}
