#pragma once
// The players' textures on the renderer's device: one level in the managed
// pool, in the format the screen depth asks for.
#include "PAVIPlayer.h"

class IDirect3DDevice9;
class IDirect3DTexture9;

class DeviceVideoTexture : public VideoTexture {
  public:
    // Takes over the caller's reference.
    DeviceVideoTexture(IDirect3DTexture9* texture, uint32_t width, uint32_t height, VideoFormat format);
    ~DeviceVideoTexture() override;
    HRESULT LockRect(VideoTarget* target) override;
    HRESULT UnlockRect() override;
    IDirect3DTexture9* Get() const { return texture_; }

  private:
    IDirect3DTexture9* texture_;
    uint32_t width_;
    uint32_t height_;
    VideoFormat format_;
};

struct RenderParts;

// Makes the players' textures on device.
VideoTextureMaker DeviceVideoTextureMaker(IDirect3DDevice9* device);

// Files the players' textures in the texture manager of the renderer's parts
// (none while they have none), which must outlive the filer: the entry
// (made when absent) takes the player's device texture and the name "VIDEO"
// ("VIDEO1" for the second player), which the texture object then shows.
// "VIDEO" is never released by the texture object; "VIDEO1" is, so the entry
// holds a reference of its own to it.
VideoTextureFiler TextureManagerFiler(const RenderParts& render);
