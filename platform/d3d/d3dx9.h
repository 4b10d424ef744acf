#pragma once
// The utility library beside the device: textures made from image files in
// memory, the image information of a file, and the effect compiler with its
// effects, pools and buffers. Images are checked and sized, never kept:
// texture levels hold no pixels until a caller locks them. Effects keep their
// parameters, techniques and passes; shader code and pass states are skipped
// text, never run.
#include "d3d9.h"
#include "d3dx_math.h"
#include "effect_shaders.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

using LPCVOID = const void*;
using LPCSTR = const char*;

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;

constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DResult(0x88760B59u);

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
    UINT MipLevels = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

struct PALETTEENTRY {
    BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// Reads the image's header: its own size, levels, format and kind.
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

// Width, Height: D3DX_DEFAULT (or 0) rounds the file's size up to a power of
// two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep it. MipLevels: D3DX_DEFAULT
// (or 0) gives the whole chain, D3DX_FROM_FILE the file's count. Format
// D3DFMT_UNKNOWN takes the file's. The whole image is checked; damaged or
// unknown bytes give D3DXERR_INVALIDDATA and no texture.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture);
// A cube map file gives its edge; any other image gives its width.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                                D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                PALETTEENTRY* pPalette,
                                                IDirect3DCubeTexture9** ppCubeTexture);

namespace d3d_standin {
// The header reader and checks behind the calls above. With decode set the
// whole image is decoded (and dropped) so that damaged data is refused.
// Images wider or higher than max_size are refused before any allocation.
// With texels, a decoded image's (or a DDS's) first level is kept there.
HRESULT ReadImage(const void* data, size_t size, UINT max_size, bool decode, D3DXIMAGE_INFO* info,
                  IDirect3DBaseTexture9::Source* texels = nullptr);
} // namespace d3d_standin

// ---------------------------------------------------------------------------
// Buffers

class ID3DXBuffer : public d3d_standin::Object {
  public:
    void* GetBufferPointer() { return bytes_.data(); }
    DWORD GetBufferSize() const { return static_cast<DWORD>(bytes_.size()); }

    explicit ID3DXBuffer(size_t size) : Object(d3d_standin::Kind::Buffer), bytes_(size) {}

  private:
    void Drop() override { bytes_ = {}; }
    std::vector<uint8_t> bytes_;
};

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer);

// ---------------------------------------------------------------------------
// Effects

// A parameter or technique handle, or the name of one.
using D3DXHANDLE = const char*;

enum D3DXPARAMETER_CLASS : uint32_t {
    D3DXPC_SCALAR,
    D3DXPC_VECTOR,
    D3DXPC_MATRIX_ROWS,
    D3DXPC_MATRIX_COLUMNS,
    D3DXPC_OBJECT,
    D3DXPC_STRUCT,
};

enum D3DXPARAMETER_TYPE : uint32_t {
    D3DXPT_VOID,
    D3DXPT_BOOL,
    D3DXPT_INT,
    D3DXPT_FLOAT,
    D3DXPT_STRING,
    D3DXPT_TEXTURE,
    D3DXPT_TEXTURE1D,
    D3DXPT_TEXTURE2D,
    D3DXPT_TEXTURE3D,
    D3DXPT_TEXTURECUBE,
    D3DXPT_SAMPLER,
    D3DXPT_SAMPLER1D,
    D3DXPT_SAMPLER2D,
    D3DXPT_SAMPLER3D,
    D3DXPT_SAMPLERCUBE,
    D3DXPT_PIXELSHADER,
    D3DXPT_VERTEXSHADER,
};

constexpr DWORD D3DX_PARAMETER_SHARED = 1;

struct D3DXPARAMETER_DESC {
    LPCSTR Name = nullptr;
    LPCSTR Semantic = nullptr;
    D3DXPARAMETER_CLASS Class = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE Type = D3DXPT_VOID;
    UINT Rows = 0;
    UINT Columns = 0;
    UINT Elements = 0;
    UINT Annotations = 0;
    UINT StructMembers = 0;
    DWORD Flags = 0;
    UINT Bytes = 0;
};

struct D3DXEFFECT_DESC {
    LPCSTR Creator = nullptr;
    UINT Parameters = 0;
    UINT Techniques = 0;
    UINT Functions = 0;
};

struct D3DXTECHNIQUE_DESC {
    LPCSTR Name = nullptr;
    UINT Passes = 0;
    UINT Annotations = 0;
};

struct D3DXPASS_DESC {
    LPCSTR Name = nullptr;
    UINT Annotations = 0;
};

struct D3DXMACRO {
    LPCSTR Name = nullptr;
    LPCSTR Definition = nullptr;
};

// Include handlers are not supported; the argument must be null.
class ID3DXInclude;

namespace d3d_standin {
struct EffectData;
struct PoolData;
// A state a pass sets, as its text writes it (`Name = value;`, or with an
// index, `Name[i] = value;`), name and value in lower case.
struct PassState {
    std::string name;
    uint32_t index = 0;
    std::string value;
    int line = 0; // of the effect's text
};
} // namespace d3d_standin

// Effects made with one pool share their parameters declared `shared`.
class ID3DXEffectPool : public d3d_standin::Object {
  public:
    ID3DXEffectPool();
    ~ID3DXEffectPool() override;
    d3d_standin::PoolData& Data() { return *data_; }

  private:
    void Drop() override;
    std::unique_ptr<d3d_standin::PoolData> data_;
};

HRESULT D3DXCreateEffectPool(ID3DXEffectPool** ppPool);

// Begin's flag: the device states the passes set are left as they set them
// (without it, End puts back what they were before).
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1;

class ID3DXEffect : public d3d_standin::Object {
  public:
    HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    HRESULT GetPool(ID3DXEffectPool** ppPool);
    HRESULT GetDesc(D3DXEFFECT_DESC* pDesc);
    HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc);
    HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc);

    // Top-level parameters only (hParent must be null); null when absent.
    D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, LPCSTR pName);
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, LPCSTR pSemantic);
    D3DXHANDLE GetParameter(D3DXHANDLE hParent, UINT Index);
    D3DXHANDLE GetTechnique(UINT Index);
    D3DXHANDLE GetTechniqueByName(LPCSTR pName);
    // Annotations of a parameter or technique.
    D3DXHANDLE GetAnnotation(D3DXHANDLE hObject, UINT Index);
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName);

    // The first technique after hTechnique (null: from the start) whose
    // passes fit the device's shader model; *pTechnique is null when none.
    HRESULT FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique);
    // Whether the technique's passes or any function of the effect mention
    // the parameter by name (a function the technique never calls counts),
    // or, for a texture, a sampler so used names it.
    BOOL IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique);
    HRESULT ValidateTechnique(D3DXHANDLE hTechnique);
    HRESULT SetTechnique(D3DXHANDLE hTechnique);
    D3DXHANDLE GetCurrentTechnique();

    HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture);
    HRESULT GetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9** ppTexture);
    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix);
    HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix);
    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector);
    HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector);
    HRESULT SetFloat(D3DXHANDLE hParameter, float f);
    HRESULT GetFloat(D3DXHANDLE hParameter, float* pf);
    HRESULT SetInt(D3DXHANDLE hParameter, INT n);
    HRESULT GetInt(D3DXHANDLE hParameter, INT* pn);
    HRESULT SetBool(D3DXHANDLE hParameter, BOOL b);
    HRESULT GetBool(D3DXHANDLE hParameter, BOOL* pb);
    HRESULT GetString(D3DXHANDLE hParameter, LPCSTR* ppString);

    HRESULT Begin(UINT* pPasses, DWORD Flags);
    HRESULT BeginPass(UINT Pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    // The stand-in's view.
    int LostDeviceCalls() const { return lost_calls_; }
    int ResetDeviceCalls() const { return reset_calls_; }
    d3d_standin::EffectData& Data() { return *data_; }
    // The shader part of the text the effect was created from, as its
    // compile read it; empty once released.
    const d3d_standin::ShaderSource& Shaders() const;
    // The file the effect was read from, as its maker names it (empty when
    // not named): what its shaders' failures are named by.
    const std::string& SourceName() const;
    void SetSourceName(std::string name);
    // The shaders of pass `pass` of the current technique, no function for
    // a fixed-function stage; false when there is no such pass.
    bool PassShaders(UINT pass, d3d_standin::ShaderEntry* vertexEntry,
                     d3d_standin::ShaderEntry* pixelEntry) const;
    // The line pass `pass` of the current technique starts on; 0 when none.
    int PassLine(UINT pass) const;
    // The textures of its first texture parameters, in the order declared,
    // one per place of `textures` (null when unset or absent): what a pass
    // without shaders of its own binds in stage n.
    void PassTextures(std::span<const IDirect3DBaseTexture9*> textures) const;
    // The pass under way: its technique and pass numbers; false outside a pass.
    bool CurrentPass(UINT* technique, UINT* pass) const;
    // A top-level parameter by name: its index, -1 when there is none.
    int ParameterIndex(std::string_view name) const;
    // The values of parameter `index` (numeric ones, row after row; null for
    // others) and its texture (null when unset or not a texture).
    const std::vector<float>* ParameterValues(int index) const;
    IDirect3DBaseTexture9* ParameterTexture(int index) const;
    // Names this effect for the run: an effect made later at the same
    // address has another.
    uint64_t Serial() const { return serial_; }

    ID3DXEffect(IDirect3DDevice9* device, ID3DXEffectPool* pool,
                std::unique_ptr<d3d_standin::EffectData> data);
    ~ID3DXEffect() override;

  private:
    void Drop() override;
    IDirect3DDevice9* Keeper() override { return device_; }
    bool Usable(d3d_standin::Call call);
    void SetPassStates();
    HRESULT Bracket(d3d_standin::Call call, bool ok, const char* error, uint32_t arg);

    IDirect3DDevice9* device_;
    ID3DXEffectPool* pool_;
    std::unique_ptr<d3d_standin::EffectData> data_;
    int lost_calls_ = 0;
    int reset_calls_ = 0;
    bool lost_ = false;
    bool begun_ = false;
    bool in_pass_ = false;
    UINT passes_ = 0;
    UINT pass_ = 0;
    uint64_t serial_ = 0;
};

// Compiles the effect's text. Errors come back as text, one line each,
// "effect(<line>): error: <what>", in *ppCompilationErrors, with E_FAIL.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                         const D3DXMACRO* pDefines, ID3DXInclude* pInclude, DWORD Flags,
                         ID3DXEffectPool* pPool, ID3DXEffect** ppEffect, ID3DXBuffer** ppCompilationErrors);
