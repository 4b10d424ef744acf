// Textures: the device's texels handed to GL in the formats GL takes as
// they are, kept by the texture's serial until the texture goes, and the
// copies of the back buffer into render targets.
#include "raster_gl.h"

#include <algorithm>

namespace raster {
namespace {

// How GL takes texels of a format as the device lays them out: the layout
// of the bytes handed over, and whether the alpha (or padding) is not shown.
// GL converts them into 8-bit RGBA, which its renderer samples fastest.
struct Upload {
    GLenum format = 0, type = 0;
    bool opaque = false;
    GLenum compressed = 0;
};

Upload UploadOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    case D3DFMT_X8R8G8B8:
        return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
    case D3DFMT_A8B8G8R8:
        return {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV};
    case D3DFMT_X8B8G8R8:
        return {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
    case D3DFMT_R8G8B8:
        return {GL_BGR, GL_UNSIGNED_BYTE};
    case D3DFMT_R5G6B5:
        return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case D3DFMT_A1R5G5B5:
        return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case D3DFMT_X1R5G5B5:
        return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
    case D3DFMT_A4R4G4B4:
        return {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case D3DFMT_A8:
        return {GL_ALPHA, GL_UNSIGNED_BYTE};
    case D3DFMT_L8:
        return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case D3DFMT_A8L8:
        return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    case D3DFMT_DXT1:
        return {0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return {0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return {0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    default:
        return {};
    }
}

// Level 0 of w x h texels of the format; white for a format GL is not
// handed.
void UploadLevel(D3DFORMAT format, const uint8_t* bytes, UINT w, UINT h)
{
    const auto gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
    const Upload u = UploadOf(format);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, u.opaque ? GL_ONE : GL_ALPHA);
    if (u.compressed) {
        const UINT unit = format == D3DFMT_DXT1 ? 8 : 16;
        const size_t size = size_t{std::max(1u, (w + 3) / 4)} * std::max(1u, (h + 3) / 4) * unit;
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, u.compressed, gw, gh, 0, static_cast<GLsizei>(size), bytes);
    } else if (u.format) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gw, gh, 0, u.format, u.type, bytes);
    } else {
        const std::vector<uint8_t> white(size_t{w} * h * 4, 255);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    }
}

// Never written: a render target before its first copy, or a texture made
// blank. Black, as video memory left alone.
void UploadBlank(const IDirect3DBaseTexture9* texture, UINT* w, UINT* h)
{
    D3DSURFACE_DESC desc{};
    auto* plain = const_cast<IDirect3DTexture9*>(static_cast<const IDirect3DTexture9*>(texture));
    if (FAILED(plain->GetLevelDesc(0, &desc)))
        desc.Width = desc.Height = 1;
    *w = desc.Width, *h = desc.Height;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    std::vector<uint8_t> black(size_t{*w} * *h * 4, 0);
    for (size_t i = 3; i < black.size(); i += 4)
        black[i] = 255;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(*w), static_cast<GLsizei>(*h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, black.data());
}

// The levels below level 0 of the bound texture, as many as the device's
// texture has: a texture of one level has none to sample.
void GenerateLevels(const IDirect3DBaseTexture9& texture)
{
    const DWORD levels = std::max<DWORD>(1, texture.GetLevelCount());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    if (levels > 1)
        glGenerateMipmap(GL_TEXTURE_2D);
}

} // namespace

unsigned Painter::TextureOf(const IDirect3DBaseTexture9* texture)
{
    if (!texture || texture->Released() || texture->GetType() != D3DRTYPE_TEXTURE)
        return 0;
    Gl::Texture& t = gl_->textures[texture->Serial()];
    const IDirect3DBaseTexture9::Source* source = texture->SourceImage();
    // A render target holds what was copied into it here.
    if (t.id != 0 && ((texture->GetUsage() & D3DUSAGE_RENDERTARGET) ||
                      (t.changes == texture->Changes() && t.source == source)))
        return t.id;
    if (t.id == 0)
        glGenTextures(1, &t.id);
    t.changes = texture->Changes();
    t.source = source;
    glBindTexture(GL_TEXTURE_2D, t.id);
    UINT w = 0, h = 0;
    const uint8_t* bytes = texture->LevelBytes(0, 0, &w, &h);
    D3DFORMAT format = texture->Format();
    if (!bytes && source && !source->bytes.empty()) {
        bytes = source->bytes.data();
        w = source->width;
        h = source->height;
        format = source->format;
    }
    if (bytes)
        UploadLevel(format, bytes, w, h);
    else
        UploadBlank(texture, &w, &h);
    t.width = static_cast<int>(w);
    t.height = static_cast<int>(h);
    GenerateLevels(*texture);
    return t.id;
}

size_t Painter::Textures() const
{
    return gl_->textures.size();
}

void Painter::ForgetDropped(const IDirect3DDevice9& device)
{
    for (auto t = gl_->textures.begin(); t != gl_->textures.end();) {
        if (device.TextureLive(t->first)) {
            ++t;
            continue;
        }
        glDeleteTextures(1, &t->second.id);
        t = gl_->textures.erase(t);
    }
}

void Painter::DoCopy(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                     const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    // The back buffer into a render target's level 0 (the copies the game
    // makes); other copies keep their destination as it was.
    if (source->Texture() || !dest->Texture() || dest->Level() != 0)
        return;
    const unsigned id = TextureOf(dest->Texture());
    if (id == 0)
        return;
    const Gl::Texture& t = gl_->textures[dest->Texture()->Serial()];
    const RECT whole{0, 0, width_, height_};
    const RECT wholeDest{0, 0, t.width, t.height};
    const RECT s = sourceRect ? *sourceRect : whole;
    const RECT d = destRect ? *destRect : wholeDest;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->copyFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    glBindTexture(GL_TEXTURE_2D, id);
    GenerateLevels(*dest->Texture());
}

} // namespace raster
