/*
 * Tests making textures and cube textures from image files in memory on a d3d_standin device with
 * a 2048 texture limit. Files come from stb_image_write (TGA, PNG, JPEG, BMP) or are built byte by
 * byte (DDS, 16-bit TGA, 32-bit BMP, JPEG with a changed size). Each test checks the image
 * information, the level-0 size, level count and format, and the texels kept in SourceImage. It
 * also checks that damaged or oversized files give D3DXERR_INVALIDDATA with nothing left live.
 * ImageTest's TearDown checks that the device recorded no error and that the live total is back to
 * its start.
 */
#include "d3dx9.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using d3d_standin::Kind;

namespace {

using Bytes = std::vector<uint8_t>;

// Writer callback for stb: appends each chunk to the Bytes vector passed as ctx.
void Append(void* ctx, void* data, int size)
{
    auto* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// An image file written by stb's writer: a w x h gradient of comp channels.
Bytes WriteImage(D3DXIMAGE_FILEFORMAT format, int w, int h, int comp = 3, bool rle = true)
{
    // Byte i is i*37 cut to 8 bits, so channel c of pixel p is (p*comp + c)*37 and tests can
    // predict every texel.
    Bytes pixels(static_cast<size_t>(w * h * comp));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37);
    Bytes out;
    switch (format) {
    case D3DXIFF_TGA:
        // stbi_write_tga_with_rle is a global of stb, set only for this write and then put back to
        // 1.
        stbi_write_tga_with_rle = rle ? 1 : 0;
        stbi_write_tga_to_func(Append, &out, w, h, comp, pixels.data());
        stbi_write_tga_with_rle = 1;
        break;
    case D3DXIFF_PNG:
        stbi_write_png_to_func(Append, &out, w, h, comp, pixels.data(), w * comp);
        break;
    case D3DXIFF_JPG:
        stbi_write_jpg_to_func(Append, &out, w, h, comp, pixels.data(), 90);
        break;
    case D3DXIFF_BMP:
        stbi_write_bmp_to_func(Append, &out, w, h, comp, pixels.data());
        break;
    // Other formats give an empty vector.
    default:
        break;
    }
    return out;
}

// Writes v little-endian at b[at..at+3]; b must already be long enough.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DDS file: A8R8G8B8 (or DXT1 with dxt) of w x h with the given levels,
// six faces when cube; the level data is zeros.
Bytes WriteDds(uint32_t w, uint32_t h, uint32_t mips, bool cube, bool dxt = false)
{
    // A 128-byte header of zeros whose fields are then written at fixed offsets.
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    Put32(b, 12, h);
    Put32(b, 16, w);
    Put32(b, 28, mips);
    Put32(b, 76, 32);
    if (dxt) {
        Put32(b, 80, 0x4);
        std::memcpy(b.data() + 84, "DXT1", 4);
    } else {
        Put32(b, 80, 0x41);
        Put32(b, 88, 32);
        Put32(b, 92, 0xFF0000);
        Put32(b, 96, 0xFF00);
        Put32(b, 100, 0xFF);
        Put32(b, 104, 0xFF000000);
    }
    Put32(b, 108, 0x1000 | (mips > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    Put32(b, 112, cube ? 0x200 | 0xFC00 : 0);
    // Sums the bytes of every level, halving each side down to 1. 8 x 4 with 4 levels is
    // (32+8+2+1)*4 = 172 bytes; 16 x 16 DXT1 with 5 levels is (16+4+1+1+1) blocks of 8 = 184.
    size_t data = 0;
    for (uint32_t l = 0; l < mips; ++l) {
        const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
        data += dxt ? ((lw + 3) / 4) * ((lh + 3) / 4) * 8 : lw * lh * 4;
    }
    // A cube holds six copies of the chain.
    b.resize(128 + data * (cube ? 6 : 1), 0);
    return b;
}

class ImageTest : public ::testing::Test {
  protected:
    // MaxTextureSize is set before CreateDevice so the limit applies; a 4096-wide PNG is then
    // refused.
    void SetUp() override
    {
        live_before_ = d3d_standin::LiveTotal();
        config_.MaxTextureSize = 2048;
        ASSERT_EQ(d3d_standin::CreateDevice(config_, &dev_), D3D_OK);
    }
    void TearDown() override
    {
        // Checked before the device goes, so any error a test left behind fails it.
        EXPECT_TRUE(dev_->Standin().Errors().empty());
        EXPECT_EQ(dev_->Release(), 0u);
        EXPECT_EQ(d3d_standin::LiveTotal(), live_before_);
    }
    // Loads with default width and height and D3DFMT_UNKNOWN, so size and format come from the
    // file; only the level count is chosen by the caller.
    HRESULT Load(const Bytes& file, UINT mips, IDirect3DTexture9** t, D3DXIMAGE_INFO* info)
    {
        return D3DXCreateTextureFromFileInMemoryEx(
            dev_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT, D3DX_DEFAULT, mips, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0, info,
            nullptr, t);
    }

    d3d_standin::DeviceConfig config_;
    IDirect3DDevice9* dev_ = nullptr;
    int live_before_ = 0;
};

// What one file should give: the header's size, then the default texture's level 0, level count
// and format.
struct FileCase {
    const char* name;
    Bytes file;
    D3DXIMAGE_FILEFORMAT format;
    UINT width, height;         // the file's own size
    UINT tex_width, tex_height; // level 0 with D3DX_DEFAULT
    UINT levels;                // with D3DX_DEFAULT mips
    D3DFORMAT tex_format;
};

// Default loading rounds each side up to a power of two: 3 x 5 becomes 4 x 8, which has 4 levels,
// and 320 x 240 becomes 512 x 256, which has 10. DDS files keep their size and their own level
// count.
std::vector<FileCase> Files()
{
    return {
        {"tga", WriteImage(D3DXIFF_TGA, 3, 5), D3DXIFF_TGA, 3, 5, 4, 8, 4, D3DFMT_X8R8G8B8},
        {"tga_uncompressed_rgba", WriteImage(D3DXIFF_TGA, 3, 5, 4, false), D3DXIFF_TGA, 3, 5, 4, 8, 4,
         D3DFMT_A8R8G8B8},
        {"png", WriteImage(D3DXIFF_PNG, 3, 5), D3DXIFF_PNG, 3, 5, 4, 8, 4, D3DFMT_X8R8G8B8},
        {"jpg", WriteImage(D3DXIFF_JPG, 3, 5), D3DXIFF_JPG, 3, 5, 4, 8, 4, D3DFMT_X8R8G8B8},
        {"bmp", WriteImage(D3DXIFF_BMP, 3, 5), D3DXIFF_BMP, 3, 5, 4, 8, 4, D3DFMT_X8R8G8B8},
        {"png_320x240", WriteImage(D3DXIFF_PNG, 320, 240, 4), D3DXIFF_PNG, 320, 240, 512, 256, 10,
         D3DFMT_A8R8G8B8},
        {"dds_mips", WriteDds(8, 4, 4, false), D3DXIFF_DDS, 8, 4, 8, 4, 4, D3DFMT_A8R8G8B8},
        {"dds_dxt1", WriteDds(16, 16, 5, false, true), D3DXIFF_DDS, 16, 16, 16, 16, 5, D3DFMT_DXT1},
    };
}

// For every file, the header read alone and the information from loading both give the file's
// size, while the texture gets the rounded size.
TEST_F(ImageTest, TexturesTakeLevelZeroSizeAndLevelsFromTheFile)
{
    for (const auto& c : Files()) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO header;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &header),
                  D3D_OK);
        EXPECT_EQ(header.Width, c.width);
        EXPECT_EQ(header.Height, c.height);
        EXPECT_EQ(header.ImageFileFormat, c.format);
        EXPECT_EQ(header.ResourceType, D3DRTYPE_TEXTURE);

        // One level when asked for 1, otherwise the count in the case.
        for (const UINT mips : {D3DX_DEFAULT, 1u}) {
            IDirect3DTexture9* t = nullptr;
            D3DXIMAGE_INFO info;
            ASSERT_EQ(Load(c.file, mips, &t, &info), D3D_OK);
            D3DSURFACE_DESC desc;
            ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, c.tex_width);
            EXPECT_EQ(desc.Height, c.tex_height);
            EXPECT_EQ(desc.Format, c.tex_format);
            // Level count with D3DX_DEFAULT follows the rounded size or, for DDS, the file.
            EXPECT_EQ(t->GetLevelCount(), mips == 1 ? 1u : c.levels);
            // The information keeps the file's own size.
            EXPECT_EQ(info.Width, c.width);
            EXPECT_EQ(info.Height, c.height);
            EXPECT_EQ(info.ImageFileFormat, c.format);
            t->Release();
        }
    }
}

// A texture made from a file keeps the file's texels as A8R8G8B8 lays them
// out: blue, green, red, alpha; a file without alpha reads opaque.
TEST_F(ImageTest, TheFilesTexelsAreKeptBlueGreenRedAlpha)
{
    // Three channels without alpha, then four with, on a 3 x 2 image of six texels.
    for (const int comp : {3, 4}) {
        SCOPED_TRACE(comp);
        const Bytes png = WriteImage(D3DXIFF_PNG, 3, 2, comp);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(
            D3DXCreateTextureFromFileInMemory(dev_, png.data(), static_cast<UINT>(png.size()), &texture),
            D3D_OK);
        const auto* source = texture->SourceImage();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->width, 3u);
        EXPECT_EQ(source->height, 2u);
        EXPECT_EQ(source->format, D3DFMT_A8R8G8B8);
        ASSERT_EQ(source->bytes.size(), 3u * 2 * 4);
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The file's byte for channel c of texel i, as WriteImage computed it.
            const auto channel = [&](size_t c) { return static_cast<uint8_t>((i * comp + c) * 37); };
            EXPECT_EQ(source->bytes[i * 4 + 0], channel(2));
            EXPECT_EQ(source->bytes[i * 4 + 1], channel(1));
            EXPECT_EQ(source->bytes[i * 4 + 2], channel(0));
            EXPECT_EQ(source->bytes[i * 4 + 3], comp == 4 ? channel(3) : 0xFF);
        }
        texture->Release();
    }
}

// A 16-bit TGA of 3 x 2 texels whose alpha bit is set on texels 0 and 4 (in
// file order): uncompressed, or in run-length packets (a run of two, then
// four raw texels); rows stored bottom first unless top_first.
Bytes Tga16(bool runs, bool top_first)
{
    // An 18-byte header with width 3, height 2 and 16 bits per texel in bytes 12, 14 and 16.
    Bytes b(18, 0);
    b[2] = runs ? 10 : 2;
    b[12] = 3, b[14] = 2, b[16] = 16;
    // Bit 0x20 of the descriptor byte marks the rows as stored top first.
    b[17] = static_cast<uint8_t>(0x01 | (top_first ? 0x20 : 0));
    const uint16_t texels[6] = {0xFC00, 0x7C00, 0x03E0, 0x001F, 0x801F, 0x7FFF};
    auto put = [&](uint16_t t) {
        b.push_back(static_cast<uint8_t>(t)), b.push_back(static_cast<uint8_t>(t >> 8));
    };
    // Uncompressed: the six texels follow the header, low byte first.
    if (!runs) {
        for (const uint16_t t : texels)
            put(t);
        return b;
    }
    // Texels 0 and 1 as one run of 0xFC00 would lose texel 1: a run of one,
    // then five raw.
    b.push_back(0x80);
    // The packet byte 0x80 before this texel makes a run of one. The next byte, 0x04, opens the
    // raw packet of texels 1 to 5.
    put(texels[0]);
    b.push_back(0x04);
    for (int i = 1; i < 6; ++i)
        put(texels[i]);
    return b;
}

// A PNG of one row of grey texels with the given alphas.
Bytes PngOfAlphas(const std::vector<uint8_t>& alphas)
{
    // Each texel is grey 0x80 in all three colour channels, with the given alpha.
    Bytes pixels;
    for (const uint8_t a : alphas)
        pixels.insert(pixels.end(), {0x80, 0x80, 0x80, a});
    Bytes out;
    const int w = static_cast<int>(alphas.size());
    stbi_write_png_to_func(Append, &out, w, 1, 4, pixels.data(), w * 4);
    return out;
}

// A 32-bit BMP of 2 x 1 texels whose fourth bytes (padding) are 0x00 and 0x40.
Bytes Bmp32Padded()
{
    // A 2 x 1, 32-bit BMP whose header fields are written at fixed offsets; the pixel bytes follow
    // at offset 54.
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, 62);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 2);
    Put32(b, 22, 1);
    b[26] = 1, b[28] = 32;
    for (const uint8_t t : {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x40})
        b.push_back(t);
    return b;
}

// The decoded texels' alpha is what the texture's format holds: a 16-bit
// TGA's alpha bit is kept, and a format without alpha reads opaque.
TEST_F(ImageTest, TexelAlphaIsWhatTheTexturesFormatHolds)
{
    // Each file is loaded at its own size with one level and the format asked for; D3DFMT_UNKNOWN
    // lets the file choose.
    const struct {
        const char* name;
        Bytes file;
        D3DFORMAT asked;
        D3DFORMAT format;
        std::vector<uint8_t> alpha; // of the texels, top row first
    } cases[] = {
        {"tga16 bottom first",
         Tga16(false, false),
         D3DFMT_UNKNOWN,
         D3DFMT_A1R5G5B5,
         {0, 0xFF, 0, 0xFF, 0, 0}},
        {"tga16 top first", Tga16(false, true), D3DFMT_UNKNOWN, D3DFMT_A1R5G5B5, {0xFF, 0, 0, 0, 0xFF, 0}},
        {"tga16 runs", Tga16(true, true), D3DFMT_UNKNOWN, D3DFMT_A1R5G5B5, {0xFF, 0, 0, 0, 0xFF, 0}},
        {"tga16 as X8R8G8B8",
         Tga16(false, true),
         D3DFMT_X8R8G8B8,
         D3DFMT_X8R8G8B8,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"bmp32 padding", Bmp32Padded(), D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8, {0xFF, 0xFF}},
        {"bmp32 as A8R8G8B8", Bmp32Padded(), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, {0xFF, 0xFF}},
        {"png alpha as A1R5G5B5",
         PngOfAlphas({0, 127, 128, 255}),
         D3DFMT_A1R5G5B5,
         D3DFMT_A1R5G5B5,
         {0, 0, 0xFF, 0xFF}},
        {"png alpha as R5G6B5",
         WriteImage(D3DXIFF_PNG, 3, 1, 4),
         D3DFMT_R5G6B5,
         D3DFMT_R5G6B5,
         {0xFF, 0xFF, 0xFF}},
        {"png alpha kept",
         PngOfAlphas({0, 127, 128, 255}),
         D3DFMT_UNKNOWN,
         D3DFMT_A8R8G8B8,
         {0, 127, 128, 255}},
    };
    // With D3DFMT_UNKNOWN the format comes from the file. Bottom first, file texels 3..5 become
    // the top row, so alphas 0,FF,0 then FF,0,0. PNG alphas 0, 127, 128 and 255 become 0, 0, FF,
    // FF in one alpha bit, so 128 is the first value that counts as set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, c.file.data(), static_cast<UINT>(c.file.size()),
                                                      D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                      c.asked, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &t),
                  D3D_OK);
        EXPECT_EQ(t->Format(), c.format);
        const auto* source = t->SourceImage();
        ASSERT_NE(source, nullptr);
        // The source image holds four bytes per texel, alpha in the fourth.
        ASSERT_EQ(source->bytes.size(), c.alpha.size() * 4);
        for (size_t i = 0; i < c.alpha.size(); ++i)
            EXPECT_EQ(source->bytes[i * 4 + 3], c.alpha[i]) << "texel " << i;
        t->Release();
    }
}

// A DDS cube is told apart from a 2D texture by its header, and a flat TGA can still be loaded as
// a cube.
TEST_F(ImageTest, CubeTextures)
{
    // 8 x 8 with 4 levels on six faces.
    const Bytes cube = WriteDds(8, 8, 4, true);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(cube.data(), static_cast<UINT>(cube.size()), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.MipLevels, 4u);

    // Edge of each face at level 0: 8 from the DDS, 4 from the 3 x 5 TGA.
    struct Case {
        const char* name;
        Bytes file;
        UINT edge;
    } cases[] = {{"dds_cube", cube, 8}, {"tga_as_cube", WriteImage(D3DXIFF_TGA, 3, 5), 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DCubeTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(
                      dev_, c.file.data(), static_cast<UINT>(c.file.size()), D3DX_DEFAULT, D3DX_DEFAULT, 0,
                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3D_OK);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.edge);
        EXPECT_EQ(desc.Height, c.edge);
        t->Release();
    }
    // A cube file loads as a 2D texture of its first face's size too.
    IDirect3DTexture9* t = nullptr;
    // Loading the cube as a 2D texture keeps its four levels.
    ASSERT_EQ(Load(cube, D3DX_DEFAULT, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    t->Release();
}

// Every bad file must fail both as a 2D texture and as a cube with D3DXERR_INVALIDDATA, null both
// outputs, leave info unwritten and leave nothing live.
TEST_F(ImageTest, DamagedFilesGiveInvalidDataAndNothingLive)
{
    const int live = d3d_standin::LiveTotal();
    std::vector<std::pair<std::string, Bytes>> bad;
    for (auto& c : Files()) {
        Bytes cut = c.file;
        // Keeps the first two thirds of each good file.
        cut.resize(cut.size() * 2 / 3);
        bad.emplace_back(std::string(c.name) + " truncated", cut);
    }
    Bytes garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    bad.emplace_back("garbage", garbage);
    Bytes png = WriteImage(D3DXIFF_PNG, 16, 16);
    // Flips bytes from offset 40 up to the last 12, so the file's start and end are left as
    // written.
    for (size_t i = 40; i < png.size() - 12; ++i)
        png[i] ^= 0x5A;
    bad.emplace_back("png with damaged data", png);
    // Headers claiming more than the device's largest texture, or more
    // pixels than the file holds, are refused before decoding.
    Bytes huge_tga = WriteImage(D3DXIFF_TGA, 3, 5, 3, false);
    // Bytes 12 to 15 hold width and height, so both become 65535.
    huge_tga[12] = huge_tga[13] = huge_tga[14] = huge_tga[15] = 0xFF;
    bad.emplace_back("tga header 65535x65535", huge_tga);
    bad.emplace_back("png wider than the device takes", WriteImage(D3DXIFF_PNG, 4096, 1, 1));
    Bytes dds = WriteDds(8, 8, 4, true);
    // An 8 x 8 chain has 4 levels, 8 to 1, so 9 cannot be met.
    Put32(dds, 28, 9); // more levels than an 8 x 8 chain has
    bad.emplace_back("dds with too many levels", dds);
    Bytes dds_cube = WriteDds(8, 8, 1, true);
    Put32(dds_cube, 112, 0x200 | 0x400); // one face only
    bad.emplace_back("dds cube missing faces", dds_cube);

    // Each case starts its outputs as non-null sentinels so the checks prove they are written
    // null.
    for (const auto& [name, file] : bad) {
        SCOPED_TRACE(name);
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        IDirect3DCubeTexture9* cube = reinterpret_cast<IDirect3DCubeTexture9*>(1);
        D3DXIMAGE_INFO info;
        // 77 is a marker: if it is still there afterwards, a failed load did not fill info.
        info.Width = 77;
        EXPECT_EQ(Load(file, D3DX_DEFAULT, &t, &info), D3DXERR_INVALIDDATA);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(info.Width, 77u);
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(
                      dev_, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(cube, nullptr);
        EXPECT_EQ(d3d_standin::LiveTotal(), live);
    }
}

// An 8 x 8 grey JPEG whose frame header claims w x h, padded after its end
// to size bytes.
Bytes JpegClaiming(uint16_t w, uint16_t h, size_t size)
{
    // A real 8 x 8 one-channel JPEG; only its frame header's size is changed.
    Bytes jpg = WriteImage(D3DXIFF_JPG, 8, 8, 1);
    // At the first 0xFF 0xC0 pair, bytes 5-6 after it take the height and 7-8 the width, high byte
    // first.
    for (size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = static_cast<uint8_t>(h >> 8), jpg[i + 6] = static_cast<uint8_t>(h);
            jpg[i + 7] = static_cast<uint8_t>(w >> 8), jpg[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    // The file must already fit in size, since padding only grows it.
    EXPECT_LE(jpg.size(), size);
    jpg.resize(size, 0);
    return jpg;
}

// One bit per 8 x 8 block means 16384 bits, 2048 bytes. One byte short is refused whatever the
// decoder would do, and 2048 bytes loads.
TEST_F(ImageTest, AJpegSmallerThanABitABlockIsRefusedBeforeDecoding)
{
    // 1024 x 1024 is 16384 blocks of 8 x 8: at least 2048 bytes; 1020 x 1020
    // rounds up to the same blocks.
    const struct {
        uint16_t w, h;
        size_t size;
        HRESULT result;
    } cases[] = {{1024, 1024, 2047, D3DXERR_INVALIDDATA},
                 {1020, 1020, 2047, D3DXERR_INVALIDDATA},
                 {1024, 1024, 2048, D3D_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.size));
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info;
        // One level only, so no mip chain is made for the large claimed size.
        EXPECT_EQ(Load(JpegClaiming(c.w, c.h, c.size), 1, &t, &info), c.result);
        if (t)
            t->Release();
    }
}

// One injected failure of texture creation from a file makes no texture, and the next load works
// again.
TEST_F(ImageTest, InjectedFailureMakesNoTexture)
{
    const Bytes file = WriteImage(D3DXIFF_TGA, 3, 5);
    const int textures = d3d_standin::LiveCount(Kind::Texture);
    // Only the next CreateTextureFromFile fails; the second Load below shows the failure is used
    // up by one call.
    dev_->Standin().FailCall(d3d_standin::Call::CreateTextureFromFile, 1, E_OUTOFMEMORY);
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(Load(file, D3DX_DEFAULT, &t, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), textures);
    // The same file loads normally once the injected failure has been used.
    ASSERT_EQ(Load(file, D3DX_DEFAULT, &t, nullptr), D3D_OK);
    t->Release();
}

} // namespace
