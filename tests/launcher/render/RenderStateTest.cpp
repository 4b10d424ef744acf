// The renderer's process state: an owner's end leaves the texture filter, the
// description loader, the quadtree limit, the sky, the main view's camera and
// the device's error reports as a fresh process has them.
#include "PCamera.h"
#include "PProcessState.h"
#include "PQuadTree.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PResourceManagers.h"
#include "PSkyscape.h"
#include "dxerr9.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderState, TheEndOfAnOwnerLeavesTheRenderSettingsFresh)
{
    CPPerspectiveCamera camera{ProcessContext()};
    // What the end left in the context, read at its last part.
    const PRdfLoader* modelsLeft = nullptr;
    {
        ProcessState state;
        LauncherContext& context = state.Context();
        ProvideResourceManagers(state, state.Context(), state.Context());
        state.AtEnd(StatePart::kAppClosing, [&] { modelsLeft = context.models; });
        ProcessContext().textureFilterFactor = 0.5f;
        PRdfLoader& loader = *context.models;
        modelsLeft = &loader;
        loader.vertexColour = 0xFF102030;
        loader.SetShadowTexturesOn(true);
        loader.shadowTextureFolder = "shadows";
        loader.currentMeshName = "car";
        ProcessContext().animationFile = "car.anm";
        ProcessContext().quadTreeDepthLimit = 3;
        ProcessContext().skyAnimated = 0;
        ProcessContext().skySunPosition = D3DXVECTOR3(1, 2, 3);
        ProcessContext().viewCamera = &camera;
        DXErrorReport("Render\\PRender", 1, E_FAIL);
    }
    EXPECT_EQ(ProcessContext().textureFilterFactor, 0.0f);
    // The loader went with its owner.
    EXPECT_EQ(modelsLeft, nullptr);
    EXPECT_EQ(ProcessContext().animationFile, "");
    EXPECT_EQ(ProcessContext().quadTreeDepthLimit, 0);
    EXPECT_EQ(ProcessContext().skyAnimated, 1);
    EXPECT_EQ(ProcessContext().skySunPosition, D3DXVECTOR3());
    EXPECT_EQ(ProcessContext().viewCamera, nullptr);
    // The device's reports are the machine's record, which the game runner's
    // state clears as it ends; a test clears its own.
    EXPECT_FALSE(d3d_standin::ReportLog().empty());
    d3d_standin::ClearReportLog();

    // The next owner's loader starts as a fresh one.
    ProcessState next;
    ProvideResourceManagers(next, next.Context(), next.Context());
    const PRdfLoader fresh(next.Context(), next.Context());
    const PRdfLoader& loader = *next.Context().models;
    EXPECT_EQ(loader.vertexColour, fresh.vertexColour);
    EXPECT_EQ(loader.shadowTexturesOn, fresh.shadowTexturesOn);
    EXPECT_EQ(loader.shadowTextureFolder, fresh.shadowTextureFolder);
    EXPECT_EQ(loader.currentMeshName, fresh.currentMeshName);
}

// A fresh owner takes out the managers and the description loader filed by
// hand before it (stand-in addresses, never used).
TEST(RenderState, AFreshOwnerTakesOutTheManagersFiledByHand)
{
    ProcessState earlier;
    LauncherContext* context = &earlier.Context();
    alignas(16) static char places[5][16];
    context->effects = reinterpret_cast<CPEffectManager*>(places[0]);
    context->textures = reinterpret_cast<CPTextureManager*>(places[1]);
    context->materials = reinterpret_cast<PMaterialManager*>(places[2]);
    context->animations = reinterpret_cast<CPAnimationManager*>(places[3]);
    context->models = reinterpret_cast<PRdfLoader*>(places[4]);
    ProcessState state;
    context = &state.Context();
    EXPECT_EQ(context->effects, nullptr);
    EXPECT_EQ(context->textures, nullptr);
    EXPECT_EQ(context->materials, nullptr);
    EXPECT_EQ(context->animations, nullptr);
    EXPECT_EQ(context->models, nullptr);
}

} // namespace
