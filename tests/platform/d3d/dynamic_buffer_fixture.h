#pragma once
// A device with draw capture on, inside a scene, drawing from one dynamic
// vertex buffer of kVertices positions (bound as stream 0).
#include "d3d9.h"

#include <gtest/gtest.h>

class DynamicBufferTest : public ::testing::Test {
  protected:
    static constexpr UINT kStride = 12; // D3DFVF_XYZ
    static constexpr UINT kVertices = 64;
    static constexpr UINT kLength = kVertices * kStride;

    void SetUp() override
    {
        d3d_standin::DeviceConfig config;
        config.CaptureDraws = true;
        ASSERT_EQ(d3d_standin::CreateDevice(config, &dev_), D3D_OK);
        ASSERT_EQ(dev_->CreateVertexBuffer(kLength, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ,
                                           D3DPOOL_DEFAULT, &vb_, nullptr),
                  D3D_OK);
        dev_->SetFVF(D3DFVF_XYZ);
        dev_->SetStreamSource(0, vb_, 0, kStride);
        dev_->BeginScene();
    }
    void TearDown() override
    {
        dev_->EndScene();
        if (vb_)
            vb_->Release();
        EXPECT_EQ(dev_->Release(), 0u);
    }
    d3d_standin::Recorder& Rec() { return dev_->Standin(); }
    // Closes the frame and opens the next: a D3DLOCK_NOOVERWRITE lock may
    // cover again what the draws of the frame before read.
    void NextFrame()
    {
        dev_->EndScene();
        ASSERT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        dev_->BeginScene();
    }

    IDirect3DDevice9* dev_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
};
