// Image files in memory: the header readers (ours for TGA, BMP and DDS, stb's
// for PNG and JPEG), the check of the whole image through stb_image, and the
// textures the utility library makes from them.
#include "d3dx9.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

namespace d3d_standin {

namespace {

// Sizes no image reader accepts, whatever the device: a header claiming more
// is damaged.
constexpr UINT kLargestImage = 16384;

// Reads a little-endian 16-bit value from two bytes the caller has already bounds-checked; bytes
// 0x34, 0x12 give 0x1234.
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p)
{
    // Little-endian 32-bit read; the top byte is widened to uint32_t before its 24-bit shift so a
    // byte of 0x80 or more is not shifted into the sign of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Counts mip levels from the larger side down to 1 by halving: 256 x 64 steps m through 256, 128,
// ..., 2, eight increments, so 9 levels.
UINT FullChain(UINT w, UINT h)
{
    UINT levels = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1)
        ++levels;
    return levels;
}

// Takes 64-bit sizes so callers can pass widened or clamped header values; a zero side is rejected
// as well as an oversized one.
bool Fits(uint64_t w, uint64_t h, UINT max_size)
{
    return w >= 1 && h >= 1 && w <= max_size && h <= max_size;
}

// --- TGA -------------------------------------------------------------------

// Hands each of `pixels` pixels of pixel_bytes from `pos` to take() in the
// file's order, uncompressed or in run-length packets; false when the data
// ends before the image does.
template <class Take>
bool WalkTgaPixels(const uint8_t* b, size_t size, uint64_t pos, uint64_t pixels, uint64_t pixel_bytes,
                   bool runs, Take take)
{
    if (!runs) {
        // Uncompressed data must hold every pixel in one contiguous block, checked before any
        // pixel is handed on.
        if (pos + pixels * pixel_bytes > size)
            return false;
        for (uint64_t i = 0; i < pixels; ++i)
            take(b + pos + i * pixel_bytes);
        return true;
    }
    // Each packet opens with a byte whose low seven bits give count minus one and whose high bit
    // marks a repeat: one pixel value used count times, else count literal pixels follow.
    while (pixels > 0) {
        if (pos >= size)
            return false;
        const uint8_t head = b[pos++];
        // n stops a packet that runs past the image from handing on extra pixels, while bytes
        // still spans the whole packet; head 0x83 is a repeat of 4 pixels reading one pixel's
        // bytes.
        const uint64_t count = (head & 0x7Fu) + 1u, n = std::min(count, pixels);
        const bool repeat = head & 0x80;
        const uint64_t bytes = (repeat ? 1 : count) * pixel_bytes;
        if (pos + bytes > size)
            return false;
        for (uint64_t i = 0; i < n; ++i)
            take(b + pos + (repeat ? 0 : i) * pixel_bytes);
        pos += bytes;
        pixels -= n;
    }
    return true;
}

bool ReadTga(const uint8_t* b, size_t size, UINT max_size, D3DXIMAGE_INFO* info)
{
    // The fixed TGA header is 18 bytes; every field read below lies inside it.
    if (size < 18)
        return false;
    const uint8_t id_length = b[0], map_type = b[1], type = b[2];
    const uint16_t map_length = U16(b + 5);
    const uint8_t map_bits = b[7];
    const uint16_t w = U16(b + 12), h = U16(b + 14);
    const uint8_t bits = b[16];
    // Types 1 and 9 count as colour-mapped and 3 and 11 as grey; types from 9 up are walked as
    // run-length packets further down.
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    if (map_type > 1 || !(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
        return false;
    // The colour-map flag must agree with the image type: a mapped type needs map_type 1, any
    // other type needs 0.
    if (mapped != (map_type == 1))
        return false;
    if (mapped && (bits != 8 || !(map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32)))
        return false;
    if (!mapped && !(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32))
        return false;
    if (grey && bits != 8)
        return false;
    if (!Fits(w, h, max_size))
        return false;
    // Pixels start after the header, the id field and the colour map, whose entries take map_bits
    // rounded up to whole bytes; 256 entries of 24 bits add 768 bytes.
    const uint64_t pos = 18u + id_length + (map_type ? uint64_t{map_length} * ((map_bits + 7u) / 8u) : 0u);
    // Walking with a do-nothing callback proves every pixel, plain or packed, lies inside the file
    // without decoding any; 15 bits round up to 2 bytes a pixel.
    if (!WalkTgaPixels(b, size, pos, uint64_t{w} * h, (bits + 7u) / 8u, type >= 9, [](const uint8_t*) {}))
        return false;
    info->Width = w;
    info->Height = h;
    info->ImageFileFormat = D3DXIFF_TGA;
    // Mapped images report the width of their palette entries; a 16-bit image with any of the low
    // four descriptor bits set counts as carrying one alpha bit.
    if (grey)
        info->Format = D3DFMT_L8;
    else if (mapped)
        info->Format = map_bits == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    else
        info->Format = bits == 32                       ? D3DFMT_A8R8G8B8
                       : bits == 24                     ? D3DFMT_R8G8B8
                       : (bits == 16 && (b[17] & 0x0F)) ? D3DFMT_A1R5G5B5
                                                        : D3DFMT_X1R5G5B5;
    return true;
}

// stb_image reads a 16-bit TGA as red, green and blue and drops its alpha
// bit: the bit is put back here into the decoded RGBA texels, whose rows run
// top first whichever way the file stores them.
void TgaAlphaBits(const uint8_t* b, size_t size, uint8_t* rgba)
{
    // Relies on ReadTga having accepted the header; pixels start right after the id field because
    // the A1R5G5B5 case only arises for unmapped files, whose map_type must be 0.
    const uint64_t w = U16(b + 12), h = U16(b + 14);
    // Descriptor bit 0x20 set means the first stored row is the top one.
    const bool top_first = b[17] & 0x20;
    uint64_t i = 0;
    WalkTgaPixels(b, size, 18u + b[0], w * h, 2, b[2] >= 9, [&](const uint8_t* pixel) {
        // Bottom-first files fill rows upward: with w 4 and h 3, pixel 5 lands in row 3 - 1 - 1 =
        // 1, column 1.
        const uint64_t row = top_first ? i / w : h - 1 - i / w;
        // The alpha bit is the top bit of the second byte of the little-endian 16-bit pixel.
        rgba[(row * w + i % w) * 4 + 3] = (pixel[1] & 0x80) ? 0xFF : 0x00;
        ++i;
    });
}

// --- BMP -------------------------------------------------------------------

bool ReadBmp(const uint8_t* b, size_t size, UINT max_size, D3DXIMAGE_INFO* info)
{
    // 26 bytes cover the 12-byte core header; the longer info header needs 54 and is checked in
    // its own branch.
    if (size < 26 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t offset = U32(b + 10);
    const uint32_t header = U32(b + 14);
    int64_t w = 0, h = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    // A 12-byte header holds unsigned 16-bit sizes; headers of 40 bytes or more hold signed 32-bit
    // ones, read here with their sign.
    if (header == 12) {
        w = U16(b + 18);
        h = U16(b + 20);
        bits = U16(b + 24);
    } else if (header >= 40 && size >= 54) {
        w = static_cast<int32_t>(U32(b + 18));
        h = static_cast<int32_t>(U32(b + 22));
        bits = U16(b + 28);
        compression = U32(b + 30);
    } else {
        return false;
    }
    if (h < 0)
        h = -h; // rows stored top down
    // A negative width is passed on as 0 so Fits rejects it.
    if (!Fits(static_cast<uint64_t>(w < 0 ? 0 : w), static_cast<uint64_t>(h), max_size))
        return false;
    if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return false;
    // Only uncompressed pixels (plain or with colour masks), all present.
    if (compression != 0 && compression != 3)
        return false;
    // Rows are padded to whole 4-byte words: 3 pixels of 24 bits take (72 + 31) / 32 * 4 = 12
    // bytes.
    const uint64_t row = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
    // The pixel data from its offset must span every row; computed in 64 bits so a large offset
    // cannot wrap.
    if (uint64_t{offset} + row * static_cast<uint64_t>(h) > size)
        return false;
    info->Width = static_cast<UINT>(w);
    info->Height = static_cast<UINT>(h);
    info->ImageFileFormat = D3DXIFF_BMP;
    // Anything neither 24 nor 16 bits, palette images included, is reported as X8R8G8B8.
    info->Format = bits == 24 ? D3DFMT_R8G8B8 : bits == 16 ? D3DFMT_X1R5G5B5 : D3DFMT_X8R8G8B8;
    return true;
}

// --- DDS -------------------------------------------------------------------

constexpr uint32_t kDdsMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40,
                   kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// Reads the 32-byte pixel-format block: flags at 4, FourCC at 8, bit count at 12, red mask at 16,
// alpha mask at 28; unit becomes bytes per 4 x 4 block for block formats, bytes per pixel
// otherwise.
D3DFORMAT DdsFormat(const uint8_t* pf, UINT* unit, bool* block)
{
    const uint32_t flags = U32(pf + 4), fourcc = U32(pf + 8), bits = U32(pf + 12);
    const uint32_t r = U32(pf + 16), a = U32(pf + 28);
    *block = false;
    if (flags & kPfFourCC) {
        *block = true;
        // The DXT cases compare the FourCC directly with the D3DFMT values, which in Direct3D 9
        // are themselves those FourCC codes.
        switch (fourcc) {
        case D3DFMT_DXT1:
            *unit = 8;
            return D3DFMT_DXT1;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            *unit = 16;
            return static_cast<D3DFORMAT>(fourcc);
        default:
            return D3DFMT_UNKNOWN;
        }
    }
    const bool alpha = (flags & kPfAlphaPixels) != 0;
    *unit = bits / 8;
    if (flags & kPfRgb) {
        // The red mask decides channel order: 0xFF0000 is ARGB order, 0xFF is ABGR order, any
        // other mask is unknown.
        if (bits == 32)
            return r == 0xFF0000 ? (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
                   : r == 0xFF   ? (alpha ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8)
                                 : D3DFMT_UNKNOWN;
        if (bits == 24)
            return r == 0xFF0000 ? D3DFMT_R8G8B8 : D3DFMT_UNKNOWN;
        if (bits == 16) {
            if (r == 0xF800)
                return D3DFMT_R5G6B5;
            if (r == 0x7C00)
                return alpha && a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
            if (r == 0x0F00 && alpha)
                return D3DFMT_A4R4G4B4;
        }
        return D3DFMT_UNKNOWN;
    }
    if ((flags & kPfLuminance) && bits == 8)
        return D3DFMT_L8;
    if ((flags & kPfLuminance) && alpha && bits == 16)
        return D3DFMT_A8L8;
    if ((flags & kPfAlpha) && bits == 8)
        return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

bool ReadDds(const uint8_t* b, size_t size, UINT max_size, D3DXIMAGE_INFO* info)
{
    // A DDS file holds a 4-byte magic and a 124-byte header, so 128 bytes at least, with the
    // header and pixel-format size fields fixed at 124 and 32.
    if (size < 128 || std::memcmp(b, "DDS ", 4) != 0 || U32(b + 4) != 124 || U32(b + 76) != 32)
        return false;
    // The header stores height before width.
    const uint32_t flags = U32(b + 8), h = U32(b + 12), w = U32(b + 16), caps2 = U32(b + 112);
    if (!Fits(w, h, max_size) || (caps2 & kCaps2Volume))
        return false;
    const bool cube = (caps2 & kCaps2Cube) != 0;
    // A cube map must be square and list all six faces.
    if (cube && ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || w != h))
        return false;
    UINT unit = 0;
    bool block = false;
    const D3DFORMAT format = DdsFormat(b + 76, &unit, &block);
    if (format == D3DFMT_UNKNOWN || unit == 0)
        return false;
    // The mip count field counts only when its flag is set; a stored 0 is taken as 1.
    UINT mips = (flags & kDdsMipCount) ? std::max<uint32_t>(1, U32(b + 28)) : 1;
    // No more levels than halving allows: 4 x 4 accepts at most 3.
    if (mips > FullChain(w, h))
        return false;
    // The levels (of every face) must all be there.
    uint64_t need = 0;
    for (UINT l = 0; l < mips; ++l) {
        const uint64_t lw = std::max<uint64_t>(1, w >> l), lh = std::max<uint64_t>(1, h >> l);
        // Block formats round each level up to whole blocks: 16 x 16 DXT1 with 3 levels needs
        // 4*4*8 + 2*2*8 + 1*1*8 = 168 bytes.
        need += block ? ((lw + 3) / 4) * ((lh + 3) / 4) * unit : lw * lh * unit;
    }
    // Cube files repeat the whole chain for each of six faces; size - 128 cannot wrap because size
    // was checked against 128 first.
    if (need * (cube ? 6 : 1) > size - 128)
        return false;
    info->Width = w;
    info->Height = h;
    info->MipLevels = mips;
    info->Format = format;
    info->ResourceType = cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = D3DXIFF_DDS;
    return true;
}

// --- PNG and JPEG ----------------------------------------------------------

uint32_t BigEndian32(const uint8_t* p)
{
    // Big-endian counterpart of U32, with the same widening of the top byte.
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Every chunk up to IEND must lie inside the file: the decoder sizes its
// buffers from the lengths the chunks claim.
bool PngChunksFit(const uint8_t* b, size_t size)
{
    // Chunks start after the 8-byte signature; each takes 12 bytes of length, type and CRC plus
    // its data.
    size_t pos = 8;
    while (pos + 12 <= size) {
        const uint32_t length = BigEndian32(b + pos);
        // Written as a subtraction so a huge claimed length cannot overflow; the loop condition
        // keeps size - pos - 12 from wrapping.
        if (length > size - pos - 12)
            return false;
        const bool end = std::memcmp(b + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t{length};
        if (end)
            return true;
    }
    // Running out of data before an IEND chunk counts as damage.
    return false;
}

bool JpegBytesCoverBlocks(uint64_t width, uint64_t height, size_t fileSize)
{
    // Every 8 x 8 block of the first component takes at least one bit in
    // the first scan (its DC code), so a file smaller than a bit a block
    // holds no picture that size: its header lies, and decoding it would
    // allocate for the size it claims.
    const uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    // A 16384 x 16384 picture has 2048 * 2048 blocks and so needs at least 524,288 bytes.
    return uint64_t{fileSize} * 8 >= blocks;
}

bool ReadStbHeader(const uint8_t* b, size_t size, UINT max_size, D3DXIMAGE_FILEFORMAT kind,
                   D3DXIMAGE_INFO* info)
{
    int w = 0, h = 0, comp = 0;
    // stb_image takes its length as an int, so larger buffers are rejected before the call.
    if (size > 0x7FFFFFFF || !stbi_info_from_memory(b, static_cast<int>(size), &w, &h, &comp))
        return false;
    if (!Fits(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_size))
        return false;
    if (kind == D3DXIFF_JPG &&
        !JpegBytesCoverBlocks(static_cast<uint64_t>(w), static_cast<uint64_t>(h), size))
        return false;
    info->Width = static_cast<UINT>(w);
    info->Height = static_cast<UINT>(h);
    info->ImageFileFormat = kind;
    // JPEG reports only grey or opaque colour; PNG maps 1 to 4 channels onto grey, grey with
    // alpha, colour and colour with alpha.
    if (kind == D3DXIFF_JPG)
        info->Format = comp == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    else
        info->Format = comp == 1   ? D3DFMT_L8
                       : comp == 2 ? D3DFMT_A8L8
                       : comp == 3 ? D3DFMT_R8G8B8
                                   : D3DFMT_A8R8G8B8;
    return true;
}

} // namespace

// Picks a reader from the leading magic bytes, falling back to TGA when none match; DDS is checked
// from headers only, every other format can also be decoded in full through stb_image.
HRESULT ReadImage(const void* data, size_t size, UINT max_size, bool decode, D3DXIMAGE_INFO* out,
                  IDirect3DBaseTexture9::Source* texels)
{
    if (!data || size == 0 || !out)
        return D3DERR_INVALIDCALL;
    const auto* b = static_cast<const uint8_t*>(data);
    // A device may lower the limit but never raise it past kLargestImage.
    max_size = std::min(max_size, kLargestImage);
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    D3DXIMAGE_INFO info;
    // Defaults only ReadDds overrides: one level, one plain texture.
    info.Depth = 1;
    info.MipLevels = 1;
    info.ResourceType = D3DRTYPE_TEXTURE;
    bool ok = false;
    // Cleared only for DDS, so BMP and TGA go through the full stb decode as well as PNG and JPEG.
    bool stb = true;
    if (size >= 4 && std::memcmp(b, "DDS ", 4) == 0) {
        ok = ReadDds(b, size, max_size, &info);
        stb = false;
    } else if (size >= 8 && std::memcmp(b, kPng, 8) == 0) {
        ok = PngChunksFit(b, size) && ReadStbHeader(b, size, max_size, D3DXIFF_PNG, &info);
    } else if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        ok = ReadStbHeader(b, size, max_size, D3DXIFF_JPG, &info);
    } else if (size >= 2 && b[0] == 'B' && b[1] == 'M') {
        ok = ReadBmp(b, size, max_size, &info);
    } else {
        ok = ReadTga(b, size, max_size, &info);
    }
    if (ok && stb && decode) {
        // Decode the whole image and drop the pixels: a file that stb_image
        // cannot read through is damaged.
        int w = 0, h = 0, comp = 0;
        // Four channels are asked for when texels are kept so every image comes out RGBA; a pure
        // check keeps the file's own channel count.
        stbi_uc* pixels = size <= 0x7FFFFFFF ? stbi_load_from_memory(b, static_cast<int>(size), &w, &h, &comp,
                                                                     texels ? 4 : 0)
                                             : nullptr;
        // The decoded size must match the header just read, or the header and the pixel data
        // disagree.
        ok = pixels && static_cast<UINT>(w) == info.Width && static_cast<UINT>(h) == info.Height;
        // Only a 16-bit TGA with an alpha bit needs its alpha restored, and only when texels are
        // kept.
        if (ok && texels && info.ImageFileFormat == D3DXIFF_TGA && info.Format == D3DFMT_A1R5G5B5)
            TgaAlphaBits(b, size, pixels);
        if (ok && texels) {
            // Kept as A8R8G8B8 lays them out: blue, green, red, alpha.
            const size_t n = size_t{info.Width} * info.Height;
            // n * 4 bytes because four channels were requested from the decoder.
            texels->bytes.assign(pixels, pixels + n * 4);
            // Red and blue change places, a texel at a time.
            uint8_t* texel = texels->bytes.data();
            // stb_image returns red, green, blue, alpha; swapping bytes 0 and 2 gives the
            // blue-first order.
            for (size_t i = 0; i < n; ++i, texel += 4)
                std::swap(texel[0], texel[2]);
            texels->format = D3DFMT_A8R8G8B8;
        }
        stbi_image_free(pixels);
    } else if (ok && texels) {
        // A DDS keeps its first level of its first face as the file lays it out.
        UINT unit = 0;
        bool block = false;
        // Called again only to recover unit and block; the format itself is already in info.
        DdsFormat(b + 76, &unit, &block);
        // Block formats count whole blocks: a 6-pixel width spans 2 blocks.
        const size_t across = block ? std::max(1u, (info.Width + 3) / 4) : info.Width;
        const size_t down = block ? std::max(1u, (info.Height + 3) / 4) : info.Height;
        // ReadDds already confirmed the whole chain lies in the file, so the first level is inside
        // it.
        texels->bytes.assign(b + 128, b + 128 + across * down * unit);
        texels->format = info.Format;
    }
    if (ok && texels) {
        texels->width = info.Width;
        texels->height = info.Height;
    }
    // out is written only on success, so a failed read leaves the caller's struct untouched.
    if (!ok)
        return D3DXERR_INVALIDDATA;
    *out = info;
    return D3D_OK;
}

} // namespace d3d_standin

using d3d_standin::Call;

namespace {

UINT NextPowerOfTwo(UINT v)
{
    UINT p = 1;
    // Stops at the top bit so p cannot overflow to 0; 300 gives 512, and 0 or 1 give 1.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// D3DX_DEFAULT and 0 round the file's size up to a power of two, NONPOW2 and FROM_FILE keep it as
// is, and any other value is used as asked.
UINT PickSize(UINT asked, UINT file)
{
    if (asked == D3DX_DEFAULT || asked == 0)
        return NextPowerOfTwo(file);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
        return file;
    return asked;
}

// Levels are capped by the chain of the chosen size, not the file's: a 9-level 256 x 256 file made
// 64 x 64 keeps at most 7.
UINT PickLevels(UINT asked, UINT file_levels, UINT w, UINT h)
{
    const UINT full = d3d_standin::FullChain(w, h);
    if (asked == D3DX_DEFAULT || asked == 0)
        return full;
    if (asked == D3DX_FROM_FILE)
        return std::min(file_levels, full);
    return std::min(asked, full);
}

bool HoldsNoAlpha(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_X8B8G8R8 || f == D3DFMT_R8G8B8 || f == D3DFMT_R5G6B5 ||
           f == D3DFMT_X1R5G5B5 || f == D3DFMT_L8;
}

// Texels decoded from a file take the alpha both the file's format and the
// texture's hold: none reads opaque (a BMP's fourth byte is padding), one
// bit reads 0 or 1.
void FitAlpha(D3DFORMAT file, D3DFORMAT texture, IDirect3DBaseTexture9::Source* texels)
{
    if (texels->format != D3DFMT_A8R8G8B8)
        return; // a DDS keeps its own layout
    // When either format lacks alpha every texel goes opaque; one alpha bit in the texture
    // thresholds instead.
    const bool none = HoldsNoAlpha(file) || HoldsNoAlpha(texture);
    if (!none && texture != D3DFMT_A1R5G5B5)
        return;
    for (size_t a = 3; a < texels->bytes.size(); a += 4)
        texels->bytes[a] = none || texels->bytes[a] >= 0x80 ? 0xFF : 0x00;
}

// An explicit format wins; UNKNOWN and FROM_FILE take the file's.
D3DFORMAT PickFormat(D3DFORMAT asked, D3DFORMAT file)
{
    if (asked != D3DFMT_UNKNOWN && asked != D3DFMT_FROM_FILE)
        return asked;
    // Textures have no 24-bit format: such images get a padding byte.
    return file == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : file;
}

// The checks and the image read shared by both texture makers.
HRESULT ReadForDevice(IDirect3DDevice9* device, LPCVOID data, UINT size, void* out, Call call,
                      D3DXIMAGE_INFO* info, IDirect3DBaseTexture9::Source* texels = nullptr)
{
    // out is checked here only for null; the makers fill it themselves.
    if (!device || !data || size == 0 || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    // When Inject reports true, its result is returned and the image is never read.
    if (device->Inject(call, &hr))
        return hr;
    // Always decodes in full and limits sizes to what the device's config allows.
    return d3d_standin::ReadImage(data, size, device->Config().MaxTextureSize, true, info, texels);
}

} // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo)
{
    // Headers only: no decode and no texels, limited only by the library-wide maximum.
    if (!pSrcData || SrcDataSize == 0 || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    return d3d_standin::ReadImage(pSrcData, SrcDataSize, d3d_standin::kLargestImage, false, pSrcInfo);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD, DWORD, D3DCOLOR,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** ppTexture)
{
    // Cleared first so every failure leaves the caller's pointer null.
    if (ppTexture)
        *ppTexture = nullptr;
    D3DXIMAGE_INFO info;
    auto texels = std::make_unique<IDirect3DBaseTexture9::Source>();
    HRESULT hr = ReadForDevice(pDevice, pSrcData, SrcDataSize, ppTexture, Call::CreateTextureFromFile, &info,
                               texels.get());
    IDirect3DTexture9* texture = nullptr;
    UINT w = 0, h = 0, levels = 0;
    if (SUCCEEDED(hr)) {
        // PickSize may round up past the file's size, so the device maximum is applied afterwards.
        w = std::min(PickSize(Width, info.Width), pDevice->Config().MaxTextureSize);
        h = std::min(PickSize(Height, info.Height), pDevice->Config().MaxTextureSize);
        // Levels follow the chosen size, so a clamped size also shortens the chain.
        levels = PickLevels(MipLevels, info.MipLevels, w, h);
        hr = pDevice->CreateTexture(w, h, levels, Usage, PickFormat(Format, info.Format), Pool, &texture,
                                    nullptr);
    }
    // Logged on failure too, with zero sizes when the read itself failed.
    if (pDevice) {
        auto& r = pDevice->Standin().Log(Call::CreateTextureFromFile, hr, texture);
        r.a = w;
        r.b = h;
        r.c = levels;
        r.d = SrcDataSize;
    }
    if (FAILED(hr))
        return hr;
    // Alpha is fitted against the format the device actually created, not the one asked for.
    FitAlpha(info.Format, texture->Format(), texels.get());
    // The texture takes ownership of the texels.
    texture->SetSourceImage(std::move(texels));
    if (pSrcInfo)
        *pSrcInfo = info;
    *ppTexture = texture;
    return hr;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture)
{
    // Defaults give a power-of-two size, a full mip chain, the file's format and the managed pool.
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                                D3DPOOL Pool, DWORD, DWORD, D3DCOLOR,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** ppCubeTexture)
{
    if (ppCubeTexture)
        *ppCubeTexture = nullptr;
    D3DXIMAGE_INFO info;
    // No texels are requested, so the cube gets no source image.
    HRESULT hr =
        ReadForDevice(pDevice, pSrcData, SrcDataSize, ppCubeTexture, Call::CreateCubeTextureFromFile, &info);
    IDirect3DCubeTexture9* cube = nullptr;
    UINT edge = 0, levels = 0;
    if (SUCCEEDED(hr)) {
        // The edge comes from the file's width alone; square cube files keep width and height
        // equal.
        edge = std::min(PickSize(Size, info.Width), pDevice->Config().MaxTextureSize);
        levels = PickLevels(MipLevels, info.MipLevels, edge, edge);
        hr = pDevice->CreateCubeTexture(edge, levels, Usage, PickFormat(Format, info.Format), Pool, &cube,
                                        nullptr);
    }
    if (pDevice) {
        // Unlike the 2D log, b records levels and c is left unset.
        auto& r = pDevice->Standin().Log(Call::CreateCubeTextureFromFile, hr, cube);
        r.a = edge;
        r.b = levels;
        r.d = SrcDataSize;
    }
    if (FAILED(hr))
        return hr;
    if (pSrcInfo)
        *pSrcInfo = info;
    *ppCubeTexture = cube;
    return hr;
}

// A zero NumBytes is not rejected; only a null out pointer is.
HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = new ID3DXBuffer(NumBytes);
    return D3D_OK;
}
