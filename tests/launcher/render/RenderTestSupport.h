#pragma once
// A scratch data folder with a headless device, the renderer on it and the
// resource managers, handed to the test's process state: everything made is
// gone again after the test, in the process state's order.
#include "PEngineSettings.h"
#include "PParticleRegistry.h"
#include "PRender.h"
#include "PResourceManagers.h"
#include "PResourceTestUtil.h"
#include "d3d9.h"
#include "dxerr9.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// An image file of w x h written by stb's writer ("tga", "jpg" or "png").
std::vector<uint8_t> MakeImage(const std::string& format, int w, int h);

class RenderTest : public DataFolderTest {
  protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        live_before_ = d3d_standin::LiveTotal();
        ASSERT_EQ(d3d_standin::CreateDevice(config_, &device_), D3D_OK);
        // The last reference: whatever the renderer made on it is gone by then.
        state_->AtEnd(StatePart::kDevice, [device = device_] { EXPECT_EQ(device->Release(), 0u); });
        render_ = state_->Provide(StatePart::kRenderer,
                                  std::make_unique<PRender>(Context(), Context(), device_), FileRender);
        ProvideResourceManagers(*state_, state_->Context(), state_->Context());
    }

    void TearDown() override
    {
        DataFolderTest::TearDown();
        EXPECT_EQ(d3d_standin::LiveTotal(), live_before_);
    }

    LauncherContext& Context() { return state_->Context(); }

    // The particle registry, made and filed as the program makes it.
    PParticleRegistry* ProvideParticles()
    {
        return state_->Provide(StatePart::kParticles,
                               std::make_unique<PParticleRegistry>(Context(), Context()),
                               FileParticleRegistry);
    }

    d3d_standin::Recorder& Log() { return device_->Standin(); }

    // The calls logged so far, in order, of the given kinds.
    std::vector<d3d_standin::CallRecord> CallsOf(std::initializer_list<d3d_standin::Call> kinds)
    {
        std::vector<d3d_standin::CallRecord> out;
        for (const auto& r : Log().Calls())
            for (auto k : kinds)
                if (r.call == k)
                    out.push_back(r);
        return out;
    }

    d3d_standin::DeviceConfig config_;
    IDirect3DDevice9* device_ = nullptr;
    PRender* render_ = nullptr;
    int live_before_ = 0;
};
