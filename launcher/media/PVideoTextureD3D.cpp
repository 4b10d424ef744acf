/*
 * Backs the film players' textures with Direct3D 9 textures. The maker creates a texture for each
 * request, and the wrapper locks the texture's single level for CopyVideoFrame. The filer hangs
 * the texture in the texture manager under an entry name so the renderer shows it.
 */
#include "PVideoTextureD3D.h"

#include "PCoreParts.h"
#include "PRenderParts.h"
#include "PResourceManagers.h"
#include "PTexture.h"
#include "d3d9.h"

DeviceVideoTexture::DeviceVideoTexture(IDirect3DTexture9* texture, uint32_t width, uint32_t height,
                                       VideoFormat format)
    : texture_(texture), width_(width), height_(height), format_(format)
{
}

DeviceVideoTexture::~DeviceVideoTexture()
{
    if (texture_)
        texture_->Release();
}

HRESULT DeviceVideoTexture::LockRect(VideoTarget* target)
{
    D3DLOCKED_RECT locked;
    const HRESULT hr = texture_->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    *target = {static_cast<uint8_t*>(locked.pBits), static_cast<size_t>(locked.Pitch), format_, width_,
               height_};
    return D3D_OK;
}

HRESULT DeviceVideoTexture::UnlockRect()
{
    return texture_->UnlockRect(0);
}

VideoTextureMaker DeviceVideoTextureMaker(IDirect3DDevice9* device)
{
    return [device](uint32_t width, uint32_t height, VideoFormat format, std::unique_ptr<VideoTexture>* out) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = device->CreateTexture(width, height, 1, 0, static_cast<D3DFORMAT>(format),
                                                 D3DPOOL_MANAGED, &texture, nullptr);
        // On failure *out is left as it was and the device's result is returned.
        if (FAILED(hr))
            return hr;
        *out = std::make_unique<DeviceVideoTexture>(texture, width, height, format);
        return D3D_OK;
    };
}

VideoTextureFiler TextureManagerFiler(const RenderParts& render)
{
    return [&render](const std::string& entry, VideoTexture* video) {
        CPTextureManager* manager = render.textures;
        if (!manager)
            return;
        // Indexing with a new entry name creates an empty slot, which the check below fills.
        CPTexture*& texture = manager->Textures()[entry];
        if (!texture)
            texture = new CPTexture(*manager);
        // Any entry name other than "video" is treated as the second player's.
        const bool first = entry == "video";
        // What the entry showed so far goes: a loaded texture, or the
        // reference it kept to an earlier frame texture.
        if (texture->texture && texture->name != "VIDEO")
            texture->texture->Release();
        texture->texture = nullptr;
        texture->name = first ? "VIDEO" : "VIDEO1";
        if (!video)
            return;
        // The cast depends on every filed texture coming from the maker above.
        IDirect3DTexture9* frames = static_cast<DeviceVideoTexture*>(video)->Get();
        if (!first && frames)
            frames->AddRef();
        texture->texture = frames;
    };
}
