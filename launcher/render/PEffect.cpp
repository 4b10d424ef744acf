/*
 * Compiles effect files for CPEffect and holds the material that pairs an effect with a texture
 * block. Load parses the description and compiles the named file, with the shared pool when asked.
 * If the file cannot be read, it falls back to simple.fx. It then caches the handles the frame
 * pass sets: the eight view, light and transform parameters, "time", and the tex0 onward textures.
 * The first shared effect loaded also fills the manager's pool handles. Each effect passes device
 * loss and reset on to its D3DX effect.
 */
#include "PEffect.h"

#include "PFileRefusals.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PTextFile.h"
#include "dxerr9.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kEffectSource = "Render\\PEffect";
constexpr int kNamedFileLine = 69;
constexpr int kSimpleFileLine = 89;

// Entry i of this table and of kPoolSemantics name the same parameter. ownHandles and the
// manager's poolHandles use the same order.
constexpr const char* kPoolParameters[CPEffectManager::kPoolHandles] = {
    "g_mViewInv",        "g_vLight",     "g_vLightColor", "g_mWorldViewProjection",
    "g_mViewProjection", "g_mWorldView", "g_vAmbient",    "g_vCameraPos"};
// The same parameters by semantic, where one is standard.
constexpr const char* kPoolSemantics[CPEffectManager::kPoolHandles] = {
    "VIEWINVERSE", nullptr, nullptr, "WORLDVIEWPROJECTION", "VIEWPROJECTION", "WORLDVIEW", nullptr, nullptr};

// Compiles the effect and picks its first technique the device can run; a
// file the compiler refuses is named with the first line of the compiler's
// messages, one without such a technique (which would draw nothing) is named
// too and released.
HRESULT Compile(IDirect3DDevice9* device, const CPResourceFile& file, const std::string& path,
                ID3DXEffectPool* pool, ID3DXEffect** effect)
{
    ID3DXBuffer* errors = nullptr;
    // Compiled with no macros, no include handler and no flags. A non-null pool shares parameters
    // with the other effects compiled into it.
    const HRESULT hr = D3DXCreateEffect(device, file.GetData(), static_cast<UINT>(file.GetSize()), nullptr,
                                        nullptr, 0, pool, effect, &errors);
    if (FAILED(hr)) {
        std::string message;
        if (errors && errors->GetBufferPointer())
            message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        // Keeps only the first line of the compiler's output and cuts it at any NUL inside, so
        // just the text reaches RefuseFile.
        message = message.substr(0, message.find_first_of("\r\n"));
        message.erase(std::find(message.begin(), message.end(), '\0'), message.end());
        RefuseFile(file.Files(), path, message.empty() ? "an effect the compiler refuses" : message);
    }
    // The error buffer is released on both the failing and the succeeding path.
    if (errors)
        errors->Release();
    if (FAILED(hr))
        return hr;
    // Its shaders' failures are named by its file.
    (*effect)->SetSourceName(path);
    D3DXHANDLE technique = nullptr;
    // FindNextValidTechnique from null gives the first technique the device can run. If there is
    // none, the effect is released and the call fails like a refused compile.
    if (FAILED((*effect)->FindNextValidTechnique(nullptr, &technique)) || !technique ||
        FAILED((*effect)->SetTechnique(technique))) {
        RefuseFile(file.Files(), path, "no technique the device can run");
        (*effect)->Release();
        *effect = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    return hr;
}

} // namespace

CPEffect::CPEffect(CPEffectManager& manager)
    : CPObject(manager.Core().objects), DeviceListener(manager.Parts()), manager_(manager)
{
}

// Removes itself from the manager before releasing the compiled effect.
CPEffect::~CPEffect()
{
    manager_.RemoveEffect(this);
    if (effect)
        effect->Release();
}

bool CPEffect::Load(const std::string& description)
{
    // Set first, so the name stays the requested description even when loading fails.
    name = description;
    std::string file;
    bool shared = false;
    {
        // The first comma-separated token is the file; any later token equal to "shared" turns the
        // pool on. For example, "water.fx,shared" compiles water.fx with the pool.
        CPTokenizer tokens(description, ",", true);
        std::string token;
        if (tokens.NextToken(token))
            file = token;
        while (tokens.NextToken(token))
            shared = shared || token == "shared";
    }
    CPEffectManager* manager = &manager_;
    IDirect3DDevice9* device = manager_.Device();
    ID3DXEffectPool* pool = shared ? manager->pool : nullptr;

    GameFiles& files = manager_.Core().files;
    ID3DXEffect* created = nullptr;
    CPResourceFile named(files, "Data\\Effects\\" + file, false);
    if (named.Load() == PD_S_OK) {
        const HRESULT hr = Compile(device, named, "Data\\Effects\\" + file, pool, &created);
        // A failed compile is reported and falls back to nothing. Only a file that cannot be read
        // falls back to simple.fx.
        if (FAILED(hr)) {
            DXErrorReport(kEffectSource, kNamedFileLine, hr);
            created = nullptr;
        }
    } else {
        NoteMissingFile(files, "Data\\Effects\\" + file);
        // The fallback never uses the pool. Clearing shared also keeps this effect from claiming
        // the manager's pool handles or being marked pooled.
        shared = false;
        CPResourceFile simple(files, "Data\\Effects\\simple.fx", false);
        if (simple.Load() != PD_S_OK)
            NoteMissingFile(files, "Data\\Effects\\simple.fx");
        else {
            const HRESULT hr = Compile(device, simple, "Data\\Effects\\simple.fx", nullptr, &created);
            if (FAILED(hr)) {
                DXErrorReport(kEffectSource, kSimpleFileLine, hr);
                created = nullptr;
            }
        }
    }
    // On failure any effect from an earlier Load is kept as it was.
    if (!created)
        return false;
    if (effect)
        effect->Release();
    effect = created;

    // Only the first shared effect fills the pool handles; later shared effects leave them alone.
    if (shared && manager && !manager->firstShared) {
        manager->firstShared = effect;
        for (int i = 0; i < CPEffectManager::kPoolHandles; ++i)
            manager->poolHandles[i] = effect->GetParameterByName(nullptr, kPoolParameters[i]);
    }

    // Only what the effect's technique reads is set on it.
    pooled = shared;
    const D3DXHANDLE technique = effect->GetCurrentTechnique();
    // Looks up by name first, then by the standard semantic where kPoolSemantics has one. A
    // parameter the current technique does not read ends up null, so the frame pass skips it.
    for (int i = 0; i < CPEffectManager::kPoolHandles; ++i) {
        ownHandles[i] = effect->GetParameterByName(nullptr, kPoolParameters[i]);
        if (!ownHandles[i] && kPoolSemantics[i])
            ownHandles[i] = effect->GetParameterBySemantic(nullptr, kPoolSemantics[i]);
        if (ownHandles[i] && !effect->IsParameterUsed(ownHandles[i], technique))
            ownHandles[i] = nullptr;
    }
    textureHandles.clear();
    timeHandle = effect->GetParameterByName(nullptr, "time");
    // Collects tex0, tex1 and so on, stopping at the first missing number. An effect with tex0,
    // tex1 and tex3 gets two handles.
    for (int n = 0;; ++n) {
        char parameter[16];
        std::snprintf(parameter, sizeof parameter, "tex%d", n);
        D3DXHANDLE handle = effect->GetParameterByName(nullptr, parameter);
        if (!handle)
            break;
        textureHandles.push_back(handle);
    }
    return true;
}

void CPEffect::OnLostDevice()
{
    if (effect)
        effect->OnLostDevice();
}

void CPEffect::OnResetDevice()
{
    if (effect)
        effect->OnResetDevice();
}

CPMaterial::CPMaterial(ObjectRecords& records, PRender* materialRenderer, int32_t materialType,
                       const CPObjectRef& effectRef, const CPObjectRef& block)
    : CPObject(records), renderer(materialRenderer), effect(effectRef), textureBlock(block),
      type(materialType)
{
}

// The references are dropped in this order: the texture block, then the effect.
CPMaterial::~CPMaterial()
{
    textureBlock.Reset();
    effect.Reset();
}

// Without an effect behind the reference, the name after the dash is empty.
std::string CPMaterial::GetTypeName() const
{
    const CPEffect* e = GetEffect();
    return "CPMaterial - " + (e ? e->name : std::string());
}
