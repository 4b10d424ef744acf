#pragma once
// A device of W x H with the painter attached, unlit and culling nothing; a
// frame is cleared, drawn, presented and painted; textures are made from
// A8R8G8B8 texels and released with the fixture.
#include "raster_painter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

template <int W, int H> class PainterFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        d3d_standin::DeviceConfig config;
        config.ScreenWidth = W;
        config.ScreenHeight = H;
        ASSERT_EQ(d3d_standin::CreateDevice(config, &dev_), D3D_OK);
        std::string error;
        painter_ = raster::Painter::Make(W, H, &error);
        ASSERT_TRUE(painter_) << error;
        dev_->SetPainter(painter_.get());
        dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override
    {
        for (auto* t : textures_)
            t->Release();
        dev_->SetPainter(nullptr);
        EXPECT_EQ(dev_->Release(), 0u);
    }
    // World, view and projection the identity: world vertices lie in clip space.
    void IdentityTransforms()
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (auto s : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            dev_->SetTransform(s, &identity);
    }
    // Cleared to `clear` (colour and depth 1), `draw`n, presented and painted.
    template <class Draw> void PaintFrame(Draw draw, D3DCOLOR clear)
    {
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        dev_->BeginScene();
        draw();
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);
        painter_->Paint();
        const auto& errors = dev_->Standin().Errors();
        EXPECT_TRUE(errors.empty()) << errors[0].text;
    }
    // An effect made from its text on the device, its first technique set;
    // null (the test failed) when it does not compile.
    ID3DXEffect* MakeEffect(const std::string& text)
    {
        ID3DXEffect* fx = nullptr;
        EXPECT_EQ(D3DXCreateEffect(dev_, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                   nullptr, &fx, nullptr),
                  D3D_OK);
        if (fx)
            fx->SetTechnique(fx->GetTechnique(0));
        return fx;
    }
    // `draw` inside the first pass of the effect's technique.
    template <class Draw> static void InFirstPass(ID3DXEffect* fx, Draw draw)
    {
        UINT passes = 0;
        fx->Begin(&passes, 0);
        fx->BeginPass(0);
        draw();
        fx->EndPass();
        fx->End();
    }
    // A texture of w x h A8R8G8B8 texels, rows from the top.
    IDirect3DTexture9* Texture(UINT w, UINT h, const std::vector<uint32_t>& texels)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev_->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        Write(t, texels);
        textures_.push_back(t);
        return t;
    }
    // A texture of one texel of the format, from its bytes as they lie in
    // memory.
    IDirect3DTexture9* OneTexel(D3DFORMAT format, const std::vector<uint8_t>& bytes)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev_->CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t)
            return nullptr;
        textures_.push_back(t);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, bytes.data(), bytes.size());
        t->UnlockRect(0);
        return t;
    }
    // Level 0 of the texture rewritten whole.
    static void Write(IDirect3DTexture9* t, const std::vector<uint32_t>& texels)
    {
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * desc.Width],
                        desc.Width * 4);
        t->UnlockRect(0);
    }

    IDirect3DDevice9* dev_ = nullptr;
    std::unique_ptr<raster::Painter> painter_;
    std::vector<IDirect3DTexture9*> textures_;
};
