// Image files from arbitrary bytes: each call either refuses them with no
// texture left behind or makes a texture whose size agrees with the header.
// The device takes textures up to 1024 x 1024, which caps what a decode may
// allocate.
#include "d3dx9.h"

#include <cstdlib>

namespace {

// The device is shared across inputs and takes textures up to 1024 on a side.
IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = [] {
        d3d_standin::DeviceConfig config;
        config.MaxTextureSize = 1024;
        IDirect3DDevice9* d = nullptr;
        if (FAILED(d3d_standin::CreateDevice(config, &d)))
            std::abort();
        return d;
    }();
    return device;
}

// The size must be a power of two between file and 2 * file: for a 100-pixel image, 128 passes,
// but 256 fails because it is not below 201.
bool PowerOfTwoAbove(UINT size, UINT file)
{
    return size >= file && (size & (size - 1)) == 0 && size < 2 * file + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDirect3DDevice9* dev = Device();
    const int live = d3d_standin::LiveTotal();
    const UINT n = static_cast<UINT>(size);

    D3DXIMAGE_INFO header;
    // The header is read on its own so that a texture that loads can be checked against it.
    const HRESULT header_hr = D3DXGetImageInfoFromFileInMemory(data, n, &header);

    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info;
    // The D3DX_DEFAULT sizes take the size from the file, so the level-0 size is then checked as a
    // power of two covering the image.
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(dev, data, n, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                     D3DX_DEFAULT, 0, &info, nullptr, &t);
    if (SUCCEEDED(hr)) {
        D3DSURFACE_DESC desc;
        if (!t || FAILED(header_hr) || header.Width != info.Width || header.Height != info.Height ||
            FAILED(t->GetLevelDesc(0, &desc)) || !PowerOfTwoAbove(desc.Width, info.Width) ||
            !PowerOfTwoAbove(desc.Height, info.Height))
            std::abort();
        t->Release();
    } else if (t || (size > 0 && hr != D3DXERR_INVALIDDATA)) {
        std::abort();
    }

    IDirect3DCubeTexture9* cube = nullptr;
    // The cube texture is asked for with one mip level, which the success path checks.
    hr = D3DXCreateCubeTextureFromFileInMemoryEx(dev, data, n, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                                 nullptr, &cube);
    if (SUCCEEDED(hr)) {
        if (!cube || cube->GetLevelCount() != 1)
            std::abort();
        cube->Release();
    } else if (cube) {
        std::abort();
    }

    // Any object still alive or any error the device recorded, from either load, aborts.
    if (d3d_standin::LiveTotal() != live || !dev->Standin().Errors().empty())
        std::abort();
    dev->Standin().ClearLog();
    return 0;
}
