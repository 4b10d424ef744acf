// The painter opened from its module by a program that links none of
// OpenGL: the module is mapped only once a painter is asked for, and the
// painter it makes reads the program's device and textures, drawing on the
// program's own thread.
#include "raster_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kW = 32, kH = 24;

struct ScreenVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};

// The threads of this process, but for the writer of Mesa's shader cache
// on disk (named "disk$0" after the program), which is not drawing.
int Threads()
{
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.find("disk$") == std::string::npos;
    }
    return n;
}

TEST(PainterModule, LoadedAtTheFirstPainterAndDrawsTheProgramsDevice)
{
    // The painter's own choice, whatever the environment says.
    unsetenv("LP_NUM_THREADS");
    const int threads = Threads();
    EXPECT_FALSE(raster::PainterModuleLoaded());
    std::string error;
    // A size the painter refuses: the module's own answer comes back.
    EXPECT_EQ(raster::OpenPainter(0, kH, &error), nullptr);
    EXPECT_EQ(error, "back buffer size out of range");
    EXPECT_TRUE(raster::PainterModuleLoaded());
    const auto painter = raster::OpenPainter(kW, kH, &error);
    ASSERT_NE(painter, nullptr) << error;

    d3d_standin::DeviceConfig config;
    config.ScreenWidth = kW;
    config.ScreenHeight = kH;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice(config, &dev), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t green = 0xFF00FF00;
    std::memcpy(locked.pBits, &green, sizeof green);
    texture->UnlockRect(0);

    dev->SetPainter(painter.get());
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, texture);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    dev->BeginScene();
    // Pixels 8..15 x 4..11, the texture's green times white.
    const ScreenVertex v[4] = {{7.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {15.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                               {7.5f, 11.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                               {15.5f, 11.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    dev->SetPainter(nullptr);
    painter->Paint(false);

    const raster::Picture& p = painter->Presented();
    ASSERT_EQ(p.width, kW);
    EXPECT_EQ(p.At(8, 4), 0xFF00FF00u);
    EXPECT_EQ(p.At(15, 11), 0xFF00FF00u);
    EXPECT_EQ(p.At(7, 4), 0xFF0000FFu);
    EXPECT_EQ(p.At(16, 12), 0xFF0000FFu);
    const auto counts = painter->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2);
    EXPECT_EQ(counts[1], 8u * 8);
    EXPECT_EQ(Threads(), threads) << "Mesa's renderer started threads of its own";
    texture->Release();
    EXPECT_EQ(dev->Release(), 0u);
}

} // namespace
