/*
 * Loads a texture from a description. The first comma-separated token names a file under
 * Data\Textures, and later tokens are flags. It builds a plain or cube Direct3D texture in the
 * managed pool from the file's bytes and records the top level's size. On destruction a texture
 * releases its Direct3D objects and unregisters from its manager, except one named VIDEO. A
 * texture block holds a reference on each of its textures for its lifetime and unregisters from
 * the manager when it is destroyed.
 */
#include "PTexture.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PHostPath.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PTextFile.h"
#include "dxerr9.h"

#include <cstdio>

namespace {

constexpr const char* kTextureSource = "Render\\PTexture";
// Passed with the source name to the DirectX error report.
constexpr int kCreateLine = 138;

bool LooseFileExists(GameFiles& files, const std::string& enginePath)
{
    FILE* f = OpenHostFile(files, enginePath, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

CPTexture::CPTexture(CPTextureManager& manager) : CPObject(manager.Core().objects), manager_(&manager) {}

CPTexture::~CPTexture()
{
    // A texture named VIDEO releases nothing and stays registered with the manager.
    if (name == "VIDEO")
        return;
    if (texture)
        texture->Release();
    if (cubeTexture)
        cubeTexture->Release();
    if (manager_)
        manager_->RemoveTexture(this);
}

bool CPTexture::Load(const std::string& description)
{
    std::string file;
    bool noMip = false;
    bool cube = false;
    {
        CPTokenizer tokens(description, ",", true);
        std::string token;
        if (tokens.NextToken(token))
            file = token;
        while (tokens.NextToken(token)) {
            // Flags are matched case-sensitively, and unknown tokens are ignored.
            noMip = noMip || token == "nomip";
            cube = cube || token == "cube";
        }
    }
    GameFiles& files = manager_->Core().files;
    // The last three characters are replaced, so "rock.tga" gives "rock.jpg". Names shorter than
    // three characters simply get "jpg" appended.
    const std::string alternative = (file.size() >= 3 ? file.substr(0, file.size() - 3) : file) + "jpg";
    std::string path = "Data\\Textures\\" + file;
    // The jpg variant is tried only when no loose file exists under the name as given.
    if (!LooseFileExists(files, path))
        path = "Data\\Textures\\" + alternative;
    // The whole description, flags included, becomes the name.
    name = description;
    const UINT mipLevels = noMip ? 1 : D3DX_DEFAULT;

    CPResourceFile data(files, path, false);
    if (data.Load() != PD_S_OK) {
        // The missing-file note uses the requested name, not the jpg variant.
        if (!LooseFileExists(files, path))
            NoteMissingFile(files, "Data\\Textures\\" + file);
        return false;
    }
    IDirect3DDevice9* device = manager_->Device();
    const DWORD mipFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    HRESULT hr;
    D3DSURFACE_DESC desc;
    if (cube) {
        isCube = true;
        hr = D3DXCreateCubeTextureFromFileInMemoryEx(
            device, data.GetData(), static_cast<UINT>(data.GetSize()), D3DX_DEFAULT, mipLevels, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, mipFilter, 0, nullptr, nullptr, &cubeTexture);
        if (SUCCEEDED(hr))
            cubeTexture->GetLevelDesc(0, &desc);
    } else {
        hr = D3DXCreateTextureFromFileInMemoryEx(
            device, data.GetData(), static_cast<UINT>(data.GetSize()), D3DX_DEFAULT, D3DX_DEFAULT, mipLevels,
            0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, mipFilter, 0, nullptr, nullptr, &texture);
        if (SUCCEEDED(hr))
            texture->GetLevelDesc(0, &desc);
    }
    if (FAILED(hr)) {
        DXErrorReport(kTextureSource, kCreateLine, hr);
        RefuseFile(files, path, cube ? "not a cube image the device takes" : "not an image the device takes");
        // Both pointers are cleared so that the destructor releases nothing that was never
        // created.
        texture = nullptr;
        cubeTexture = nullptr;
        return false;
    }
    width = static_cast<int32_t>(desc.Width);
    height = static_cast<int32_t>(desc.Height);
    const int32_t lod = manager_->Core().settings.TextureLod;
    // The LOD setting applies only to plain mipmapped textures, and -1 leaves the device default.
    if (!cube && !noMip && lod != -1)
        texture->SetLOD(static_cast<DWORD>(lod));
    return true;
}

CPTextureBlock::CPTextureBlock(CPTextureManager& manager, const std::vector<CPTexture*>& textures)
    : CPObject(manager.Core().objects), manager_(&manager), textures_(textures)
{
    // Each texture gains a reference, which the destructor gives back.
    for (CPTexture* t : textures_)
        t->AddRef();
}

CPTextureBlock::~CPTextureBlock()
{
    for (CPTexture* t : textures_)
        t->Release();
    textures_.clear();
    if (manager_)
        manager_->RemoveBlock(this);
}
