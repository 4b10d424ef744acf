/*
 * Tests the renderer through the device's own getters and its recorded call log. Each RenderTest
 * gives a fresh device, a renderer filed in the test's process state, and resource managers, so
 * one test leaves nothing behind for the next. Most tests first write a value that differs from
 * the expected one, clear the log, run the one renderer method under test, and then read back
 * device state or filter the log with CallsOf. Because the log only grows until it is cleared,
 * counts taken later in a test also include the earlier calls of that test.
 */
#include "PAccessors.h"
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PProcessState.h"
#include "RenderTestSupport.h"

#include <stb_image_write.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

using d3d_standin::Call;
using d3d_standin::CallRecord;
using d3d_standin::Kind;

// Fills w*h RGB bytes with i*29 truncated to a byte (i = 9 gives 261, stored as 5), so the image
// has no flat areas. The pixels are encoded in memory by stb, and any format other than "jpg" or
// "png" is written as tga.
std::vector<uint8_t> MakeImage(const std::string& format, int w, int h)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 29);
    std::vector<uint8_t> out;
    // stb may call this several times with pieces of the file; ctx is `out`, so each piece is
    // appended in order.
    auto append = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (format == "jpg")
        stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 90);
    else if (format == "png")
        stbi_write_png_to_func(append, &out, w, h, 3, pixels.data(), w * 3);
    else
        stbi_write_tga_to_func(append, &out, w, h, 3, pixels.data());
    return out;
}

namespace {

// These three readers start v at 0, so a getter that leaves v untouched reads as 0 rather than as
// garbage.
DWORD RenderState(IDirect3DDevice9* d, D3DRENDERSTATETYPE s)
{
    DWORD v = 0;
    d->GetRenderState(s, &v);
    return v;
}
DWORD StageState(IDirect3DDevice9* d, DWORD stage, D3DTEXTURESTAGESTATETYPE s)
{
    DWORD v = 0;
    d->GetTextureStageState(stage, s, &v);
    return v;
}
DWORD SamplerState(IDirect3DDevice9* d, DWORD sampler, D3DSAMPLERSTATETYPE s)
{
    DWORD v = 0;
    d->GetSamplerState(sampler, s, &v);
    return v;
}

using RendererTest = RenderTest;

// The default states, as the device holds them afterwards, whatever it held
// before: each is first set to another value.
TEST_F(RendererTest, DefaultStatesMatchTheDeviceMirror)
{
    // SetDefaultStates reads these two fields, so the expected D3DRS_AMBIENT and D3DRS_FOGCOLOR
    // below are exactly these colours.
    render_->ambientColour = 0xFF102030u;
    render_->fogColour = 0xFF405060u;
    // Each row pairs the value SetDefaultStates must leave with a different value written first,
    // so a match can only come from the call under test.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value, before;
    } renderStates[] = {
        {D3DRS_SPECULARENABLE, FALSE, TRUE},
        {D3DRS_LIGHTING, TRUE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
        {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
        {D3DRS_ZWRITEENABLE, TRUE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, D3DCMP_ALWAYS},
        {D3DRS_DITHERENABLE, TRUE, FALSE},
        {D3DRS_CLIPPING, TRUE, FALSE},
        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
        {D3DRS_AMBIENT, 0xFF102030u, 0},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, D3DMCS_COLOR1},
        {D3DRS_FOGENABLE, FALSE, TRUE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR, D3DFOG_NONE},
        {D3DRS_FOGDENSITY, 0u, 0x3F800000u},
        {D3DRS_FOGSTART, 0x42480000u, 0}, // 50.0f
        {D3DRS_FOGEND, 0x43340000u, 0},   // 180.0f at the view distance 200
        {D3DRS_FOGCOLOR, 0xFF405060u, 0},
    };
    const struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value, before;
    } stageStates[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_CURRENT},
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE, D3DTA_CURRENT},
        {0, D3DTSS_ALPHAOP, D3DTOP_DISABLE, D3DTOP_MODULATE},
        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_CURRENT},
        {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE, D3DTA_CURRENT},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE, D3DTOP_MODULATE},
        {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE, D3DTOP_MODULATE},
        {1, D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {1, D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_DIFFUSE},
        {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_DIFFUSE},
        {2, D3DTSS_COLOROP, D3DTOP_DISABLE, D3DTOP_MODULATE},
        {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE, D3DTOP_MODULATE},
    };
    const struct {
        DWORD sampler;
        D3DSAMPLERSTATETYPE state;
        DWORD value, before;
    } samplerStates[] = {
        {0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
        {0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
        {1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
        {1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
    };
    for (const auto& r : renderStates)
        device_->SetRenderState(r.state, r.before);
    for (const auto& t : stageStates)
        device_->SetTextureStageState(t.stage, t.state, t.before);
    for (const auto& t : samplerStates)
        device_->SetSamplerState(t.sampler, t.state, t.before);
    // Zeroing the FVF means the value read back after the call was written by SetDefaultStates.
    device_->SetFVF(0);
    // The log is emptied so the SetRenderState count below covers only SetDefaultStates: 21 rows,
    // 21 calls, with no state set twice and none outside the table.
    Log().ClearLog();
    render_->SetDefaultStates();

    for (const auto& r : renderStates)
        EXPECT_EQ(RenderState(device_, r.state), r.value) << "render state " << r.state;
    for (const auto& t : stageStates)
        EXPECT_EQ(StageState(device_, t.stage, t.state), t.value)
            << "stage " << t.stage << " state " << t.state;
    for (const auto& t : samplerStates)
        EXPECT_EQ(SamplerState(device_, t.sampler, t.state), t.value)
            << "sampler " << t.sampler << " state " << t.state;
    EXPECT_EQ(CallsOf({Call::SetRenderState}).size(), std::size(renderStates)) << "no other render state";

    DWORD fvf = 0;
    device_->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x2D2u);
    // The material is read back whole; these fields sample its specular, diffuse, ambient and
    // emissive colours and its power.
    D3DMATERIAL9 material;
    device_->GetMaterial(&material);
    EXPECT_EQ(material.Specular.r, 0.3f);
    EXPECT_EQ(material.Specular.a, 1.0f);
    EXPECT_EQ(material.Diffuse.g, 1.0f);
    EXPECT_EQ(material.Ambient.b, 1.0f);
    EXPECT_EQ(material.Emissive.a, 0.0f);
    EXPECT_EQ(material.Power, 10.0f);

    // The up vector runs along the view: the look-at's x and y axes are zero.
    D3DMATRIX view;
    device_->GetTransform(D3DTS_VIEW, &view);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(view.m[row][0], 0.0f) << row;
        EXPECT_EQ(view.m[row][1], 0.0f) << row;
    }
    EXPECT_EQ(view._33, -1.0f);
    EXPECT_EQ(view._43, 14.5f);
    D3DMATRIX projection;
    device_->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMATRIX expected;
    // Compared exactly with D3DXMATRIX's ==, so the projection must come from this call with these
    // same arguments.
    D3DXMatrixPerspectiveFovLH(&expected, 1.0995574f, 4.0f / 3.0f, 0.1f, 1000.0f);
    EXPECT_TRUE(D3DXMATRIX(projection) == expected);

    // Camera 195 maps pixels (origin top left, y down) to the unit square.
    ASSERT_EQ(render_->cameras.count(195), 1u);
    const CameraEntry& screen = render_->cameras.at(195);
    EXPECT_EQ(screen.changeCount, 1);
    ASSERT_NE(screen.camera.GetAs<CPBaseCamera>(), nullptr);
    const D3DXMATRIX& ortho = screen.camera.GetAs<CPBaseCamera>()->view;
    // Pixel (0, 0) maps to (-1, 1) and (640, 480) maps to 640*2/640-1 = 1 and -480*2/480+1 = -1: x
    // grows right and y grows down.
    EXPECT_FLOAT_EQ(ortho._11, 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(ortho._22, -2.0f / 480.0f);
    EXPECT_FLOAT_EQ(ortho._41, -1.0f);
    EXPECT_FLOAT_EQ(ortho._42, 1.0f);
    EXPECT_FLOAT_EQ(ortho._33, 1.0f);
    EXPECT_TRUE(Log().Errors().empty());

    // Again: a new screen camera, the entry counts the change.
    render_->SetDefaultStates();
    // The entry for 195 is kept and changeCount goes from 1 to 2, while a new camera is set in it.
    EXPECT_EQ(render_->cameras.at(195).changeCount, 2);
}

TEST_F(RendererTest, FilterStatesFollowTheFactor)
{
    // The anisotropy column is the factor times maxAnisotropy 16: 0.5 gives 8, 0.01 gives 1 rather
    // than 0, 3.0 stops at 16, and 0 keeps plain linear filtering.
    struct {
        float factor;
        DWORD filter0, anisotropy;
    } cases[] = {
        {0.0f, D3DTEXF_LINEAR, 0},
        {0.5f, D3DTEXF_ANISOTROPIC, 8},
        {0.01f, D3DTEXF_ANISOTROPIC, 1},
        {3.0f, D3DTEXF_ANISOTROPIC, 16},
    };
    ASSERT_EQ(render_->maxAnisotropy, 16);
    for (const auto& k : cases) {
        // Resetting the maximum to 0 in every case keeps the previous case's value from passing
        // this one.
        device_->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 0);
        ProcessContext().textureFilterFactor = k.factor;
        render_->SetFilterStates();
        EXPECT_EQ(SamplerState(device_, 0, D3DSAMP_MAGFILTER), k.filter0) << k.factor;
        EXPECT_EQ(SamplerState(device_, 0, D3DSAMP_MINFILTER), k.filter0) << k.factor;
        EXPECT_EQ(SamplerState(device_, 0, D3DSAMP_MIPFILTER), D3DTEXF_LINEAR) << k.factor;
        EXPECT_EQ(SamplerState(device_, 0, D3DSAMP_MAXANISOTROPY), k.anisotropy) << k.factor;
        // Sampler 1 stays linear in every case; only sampler 0 follows the factor.
        for (auto t : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            EXPECT_EQ(SamplerState(device_, 1, t), D3DTEXF_LINEAR) << k.factor;
    }
}

TEST_F(RendererTest, CameraTable)
{
    CPBaseCamera first(ProcessContext().objects), second(ProcessContext().objects);
    render_->SetCamera(16, &first);
    // Setting number 16 twice keeps a single entry and counts both sets.
    render_->SetCamera(16, &second);
    ASSERT_EQ(render_->cameras.size(), 1u);
    EXPECT_EQ(render_->cameras[16].changeCount, 2);
    EXPECT_EQ(render_->cameras[16].number, 16);
    EXPECT_EQ(render_->cameras[16].camera.Get(), &second);
    EXPECT_FALSE(render_->cameras[16].usesFixedMatrix);

    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    // A matrix makes an entry with no camera object, marked as using the fixed matrix.
    render_->SetCameraMatrix(&m, 17);
    const CameraEntry& fixed = render_->cameras[17];
    EXPECT_EQ(fixed.changeCount, 1);
    EXPECT_EQ(fixed.number, 17);
    EXPECT_FALSE(fixed.camera.IsValid());
    EXPECT_TRUE(fixed.usesFixedMatrix);
    EXPECT_TRUE(fixed.fixedMatrix == m);

    // A camera set later keeps the fixed matrix; an empty one empties the entry.
    render_->SetCamera(17, &first);
    EXPECT_TRUE(render_->cameras[17].usesFixedMatrix);
    // The count 3 is the matrix, the camera and the empty reference.
    render_->SetCamera(17, CPObjectRef());
    EXPECT_FALSE(render_->cameras[17].camera.IsValid());
    EXPECT_EQ(render_->cameras[17].changeCount, 3);
    // `first` and `second` are locals; emptying the table leaves no entry pointing at them after
    // the test.
    render_->cameras.clear();
}

TEST_F(RendererTest, FadeIsClampedToItsRange)
{
    struct {
        // The expected fade is f clamped to 0..1 times 255: 0.5 gives 127.5, and both NaN and -inf
        // give 0.
        float f, fade;
    } cases[] = {{-0.5f, 0.0f},
                 {2.0f, 255.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {-std::numeric_limits<float>::infinity(), 0.0f},
                 {0.5f, 127.5f},
                 {1.0f, 255.0f}};
    for (const auto& k : cases) {
        // 77 matches no expected value, so each check shows that SetFade wrote fade.
        render_->fade = 77.0f;
        render_->SetFade(k.f);
        EXPECT_EQ(render_->fade, k.fade) << k.f;
    }
}

TEST_F(RendererTest, ApplyLightsEnablesTheFrameLightsAndEmptiesTheList)
{
    for (int i = 0; i < 3; ++i) {
        D3DLIGHT9& l = render_->lights[static_cast<size_t>(i)];
        // Light 1 is the only directional one, with diffuse red 0.1*2 = 0.2, which must end up in
        // directionalLight.
        l.Type = i == 1 ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;
        l.Diffuse = {0.1f * static_cast<float>(i + 1), 0.5f, 0.5f, 1.0f};
        l.Direction = {0.0f, 0.0f, -1.0f};
        l.Range = 50.0f;
    }
    render_->lightCount = 3;
    // Slot 7 is switched on first, so finding it off shows ApplyLights turns off the slots past
    // its list.
    device_->LightEnable(7, TRUE);
    render_->ApplyLights();

    // Slots 0..2 must be on and 3..29 off, with every query returning D3D_OK.
    for (DWORD i = 0; i < 30; ++i) {
        BOOL on = -1;
        EXPECT_EQ(device_->GetLightEnable(i, &on), D3D_OK) << i;
        EXPECT_EQ(on, i < 3 ? TRUE : FALSE) << i;
    }
    EXPECT_EQ(render_->lightCount, 0);
    EXPECT_EQ(render_->directionalLight.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(render_->directionalLight.Diffuse.r, 0.2f);
    D3DLIGHT9 set;
    device_->GetLight(2, &set);
    EXPECT_EQ(set.Diffuse.r, render_->lights[2].Diffuse.r);

    // A count past the table applies the table and no more.
    render_->lightCount = 40;
    render_->ApplyLights();
    EXPECT_EQ(CallsOf({Call::SetLight}).size(), 3u + 30u);
    EXPECT_EQ(render_->lightCount, 0);
}

// A renderer filed by its owner brings its light list; unfiled, it takes the
// list with it, and a list another one set stays.
TEST_F(RendererTest, FilingARendererFilesItsLightListAndUnfilingTakesItAway)
{
    LauncherContext& context = Context();
    ASSERT_EQ(context.frameLights, &render_->frameLights);
    PRender other(context, context, device_);
    FileRender(context, &other);
    EXPECT_EQ(context.render, &other);
    EXPECT_EQ(context.frameLights, &other.frameLights);
    FileRender(context, nullptr);
    EXPECT_EQ(context.render, nullptr);
    EXPECT_EQ(context.frameLights, nullptr);
    FrameLights own;
    context.frameLights = &own;
    FileRender(context, nullptr);
    EXPECT_EQ(context.frameLights, &own);
    context.frameLights = nullptr;
    // Puts the fixture's renderer back in the context so the fixture's end finds it filed as set
    // up.
    FileRender(context, render_);
}

// The accessors the game's design names read the process's context: each
// follows its own field (stand-in addresses, never used).
TEST_F(RendererTest, TheDesignsAccessorsReadTheirPartOfTheProcessContext)
{
    LauncherContext& context = Context();
    EXPECT_EQ(GetRender(), render_);
    // The render slice of the context is copied here and restored at the end, so the process
    // state's end never sees the fake addresses.
    const RenderParts before = context;
    alignas(16) static char places[4][16];
    context.particles = reinterpret_cast<PParticleRegistry*>(places[0]);
    context.textures = reinterpret_cast<CPTextureManager*>(places[1]);
    context.materials = reinterpret_cast<PMaterialManager*>(places[2]);
    context.animations = reinterpret_cast<CPAnimationManager*>(places[3]);
    EXPECT_EQ(static_cast<void*>(GetParticleRegistry()), places[0]);
    EXPECT_EQ(static_cast<void*>(GetTextureManager()), places[1]);
    EXPECT_EQ(static_cast<void*>(GetMaterialManager()), places[2]);
    EXPECT_EQ(static_cast<void*>(GetAnimationManager()), places[3]);
    static_cast<RenderParts&>(context) = before;
}

TEST_F(RendererTest, AmbientLinesAndProjection)
{
    render_->SetAmbient(0xFF336699u, 0.2f, 0.4f, 0.6f);
    EXPECT_EQ(RenderState(device_, D3DRS_AMBIENT), 0xFF336699u);
    // The fourth ambient value is 1 even though only three floats were given.
    EXPECT_EQ(render_->ambientValues[3], 1.0f);

    const D3DXVECTOR3 a{1, 2, 3}, b{4, 5, 6};
    // One line adds two vertices, a then b, so lines[1] is b with the line's colour.
    render_->DrawLine(0xFFFF0000u, &a, &b);
    ASSERT_EQ(render_->lines.size(), 2u);
    EXPECT_TRUE(render_->hasLines);
    EXPECT_EQ(render_->lines[1].x, 4.0f);
    EXPECT_EQ(render_->lines[1].diffuse, 0xFFFF0000u);

    CPPerspectiveCamera camera{ProcessContext()};
    camera.GetEyeRef() = {3, 4, 5};
    camera.GetTargetRef() = {-7, 14, 5};
    camera.viewDirty = camera.projectionDirty = 1;
    camera.Update();
    render_->viewProjection = camera.viewProjection;
    // With eye (3, 4, 5) and target (-7, 14, 5), the point is eye + 3*(-10, 10, 0) = (-27, 34, 5).
    // It lies on the view axis, so it lands on the centre (320, 240) of 640 x 480.
    const D3DXVECTOR3 onAxis = camera.eye + (camera.target - camera.eye) * 3.0f;
    D3DXVECTOR3 out;
    render_->ProjectToScreen(&out, &onAxis);
    EXPECT_NEAR(out.x, 320.0f, 1e-3f);
    EXPECT_NEAR(out.y, 240.0f, 1e-3f);
    EXPECT_EQ(out.z, 0.0f);

    // A point above the axis lands above the centre (screen y runs down), by
    // its share of the half height the field of view spans at its distance.
    const D3DXVECTOR3 toPoint = onAxis - camera.eye;
    // Here distance is |(-30, 30, 0)| = 30*sqrt(2), about 42.43; 2 units up along z then move y up
    // by 240*2 over distance times tan(fov/2).
    const float distance = D3DXVec3Length(&toPoint);
    const D3DXVECTOR3 above = onAxis + D3DXVECTOR3(0, 0, 2);
    render_->ProjectToScreen(&out, &above);
    EXPECT_NEAR(out.x, 320.0f, 1e-2f);
    EXPECT_NEAR(out.y, 240.0f - 240.0f * 2.0f / (distance * std::tan(camera.fieldOfView / 2)), 1e-2f);
}

TEST_F(RendererTest, BlurGridPointsAwayFromTheCentre)
{
    // 17 x 13 = 221 points are the corners of a 16 x 12 grid of 40-pixel cells on 640 x 480.
    ASSERT_EQ(render_->blurGrid.size(), 17u * 13u);
    const size_t centre = 6 * 17 + 8; // row 6, column 8 of 16 x 12: (320, 240)
    EXPECT_EQ(render_->blurGrid[centre].x, 320.0f);
    EXPECT_EQ(render_->blurGrid[centre].y, 240.0f);

    ProcessContext().settings.MotionBlurEnabled = 0;
    render_->blurOffsets[0] = {9, 9};
    // With motion blur off, UpdateBlurGrid leaves the offsets alone, so the (9, 9) written before
    // is still there.
    render_->UpdateBlurGrid(0.0f);
    EXPECT_EQ(render_->blurOffsets[0], D3DXVECTOR2(9, 9));

    ProcessContext().settings.MotionBlurEnabled = 1;
    render_->UpdateBlurGrid(0.0f);
    EXPECT_EQ(render_->blurOffsets[centre], D3DXVECTOR2(0, 0));
    // Point 0 is at (0, 0); its offset equals the direction from the centre, (-320, -240), over
    // its length 400, which is (-0.8, -0.6).
    EXPECT_FLOAT_EQ(render_->blurOffsets[0].x, -0.8f);
    EXPECT_FLOAT_EQ(render_->blurOffsets[0].y, -0.6f);
    // y = 1 puts the centre on the bottom edge.
    render_->UpdateBlurGrid(1.0f);
    // Row 12, column 8 is (320, 480), the bottom edge's middle, which has no offset once the
    // centre is placed there.
    EXPECT_EQ(render_->blurOffsets[12 * 17 + 8], D3DXVECTOR2(0, 0));

    render_->SetMotionBlur(0.3f);
    EXPECT_EQ(render_->motionBlurOn, 1);
    EXPECT_EQ(render_->motionBlurAmount, 0.3f);
    // An amount of 0 turns motion blur off as well as storing 0.
    render_->SetMotionBlur(0.0f);
    EXPECT_EQ(render_->motionBlurOn, 0);
    EXPECT_EQ(render_->motionBlurAmount, 0.0f);
    render_->SetBlurAlpha(150);
    EXPECT_EQ(render_->blurAlpha, 150);
}

class StaticBufferTest : public RenderTest {
  protected:
    // Four vertices with x = 0.5, 1.5, 2.5, 3.5; the seventh index completes no triangle, so 7
    // indices count as 2.
    std::vector<MeshVertex> vertices_ = std::vector<MeshVertex>(4);
    std::vector<uint16_t> indices_ = {0, 1, 2, 2, 1, 3, 0};
    void SetUp() override
    {
        RenderTest::SetUp();
        for (size_t i = 0; i < vertices_.size(); ++i)
            vertices_[i].x = static_cast<float>(i) + 0.5f;
    }
    StaticBufferPair* Get(const std::string& name, int vertexCount = 4, int indexCount = 7)
    {
        return render_->GetStaticBuffers(name, vertices_.data(), indices_.data(), vertexCount, indexCount);
    }
};

TEST_F(StaticBufferTest, SharedByLowerCasedNameAndReleasedTogether)
{
    StaticBufferPair* a = Get("Car.P3D");
    ASSERT_NE(a, nullptr);
    // Names are lower-cased for the lookup. This hit passes no data and zero counts yet returns
    // the same pair, so a cached name never reads its arguments.
    StaticBufferPair* b = render_->GetStaticBuffers("car.p3d", nullptr, nullptr, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::VertexBuffer), 1);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::IndexBuffer), 1);
    EXPECT_EQ(a->vertexCount, 4);
    EXPECT_EQ(a->triangleCount, 2);
    EXPECT_EQ(a->indices, indices_);
    ASSERT_EQ(a->vertexBuffer->Bytes().size(), 4 * sizeof(MeshVertex));
    EXPECT_EQ(std::memcmp(a->vertexBuffer->Bytes().data(), vertices_.data(), 4 * sizeof(MeshVertex)), 0);
    // 14 bytes are the 7 sixteen-bit indices.
    EXPECT_EQ(std::memcmp(a->indexBuffer->Bytes().data(), indices_.data(), 14), 0);
    D3DVERTEXBUFFER_DESC vd;
    a->vertexBuffer->GetDesc(&vd);
    EXPECT_EQ(vd.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(vd.Usage, D3DUSAGE_WRITEONLY);
    EXPECT_EQ(vd.FVF, 0x2D2u);

    ASSERT_NE(Get("wheel.p3d"), nullptr);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::VertexBuffer), 2);
    // Both cached pairs go at once, and the live counts return to 0.
    render_->ReleaseStaticBuffers();
    EXPECT_TRUE(render_->staticBuffers.empty());
    EXPECT_EQ(d3d_standin::LiveCount(Kind::VertexBuffer), 0);
    EXPECT_EQ(d3d_standin::LiveCount(Kind::IndexBuffer), 0);
}

TEST_F(StaticBufferTest, NoRecordWithoutBuffers)
{
    struct {
        const char* what;
        int vertices, indices;
        // Call::Count marks a case with no failing call; the other cases make the named device
        // call fail with E_OUTOFMEMORY.
        Call fail;
    } cases[] = {
        {"no vertices", 0, 7, Call::Count},
        {"no indices", 4, 0, Call::Count},
        {"negative count", -1, 7, Call::Count},
        {"vertex buffer not made", 4, 7, Call::CreateVertexBuffer},
        {"index buffer not made", 4, 7, Call::CreateIndexBuffer},
        {"vertex buffer not locked", 4, 7, Call::LockVertexBuffer},
        {"index buffer not locked", 4, 7, Call::LockIndexBuffer},
    };
    for (const auto& k : cases) {
        if (k.fail != Call::Count)
            Log().FailCall(k.fail, 1, E_OUTOFMEMORY);
        EXPECT_EQ(Get("mesh", k.vertices, k.indices), nullptr) << k.what;
        EXPECT_TRUE(render_->staticBuffers.empty()) << k.what;
        // Zero live buffers after each case show that a half-built pair is released rather than
        // kept.
        EXPECT_EQ(d3d_standin::LiveCount(Kind::VertexBuffer), 0) << k.what;
        EXPECT_EQ(d3d_standin::LiveCount(Kind::IndexBuffer), 0) << k.what;
        // Failures are cleared so each case, and the last Get, starts with a device that works.
        Log().ClearFailures();
    }
    // The same name works once the device does.
    EXPECT_NE(Get("mesh"), nullptr);
}

class LoadingScreenTest : public RenderTest {
  protected:
    // The calls of the loading screen's frame that carry its meaning, in order.
    std::vector<CallRecord> Frame()
    {
        // Only the calls that carry the frame's meaning are kept, so state setting between them
        // does not change the order checked.
        return CallsOf({Call::Clear, Call::BeginScene, Call::SetFVF, Call::SetTexture, Call::DrawPrimitiveUP,
                        Call::EndScene, Call::Present});
    }
    std::array<ScreenVertex, 4> Strip(const CallRecord& r)
    {
        // Each strip must carry exactly four ScreenVertex, which are then copied out of the
        // record.
        EXPECT_EQ(r.data_size, 4 * sizeof(ScreenVertex));
        return Log().DataAs<std::array<ScreenVertex, 4>>(r);
    }
    int Creates() { return static_cast<int>(CallsOf({Call::CreateTextureFromFile}).size()); }
};

TEST_F(LoadingScreenTest, DrawsPictureAndBarInOrder)
{
    // The back picture is a 64 x 32 jpg and the bar texture an 8 x 8 tga.
    WriteFile("data/textures/back2.jpg", MakeImage("jpg", 64, 32));
    WriteFile("data/textures/load.tga", MakeImage("tga", 8, 8));
    // From a level's states, with fog on: the frame turns off what it must.
    render_->SetDefaultStates();
    device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Log().ClearLog();
    render_->ShowLoadingScreen(0);
    ASSERT_NE(render_->backPicture, nullptr);
    ASSERT_NE(render_->loadingBar, nullptr);
    struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } left[] = {
        {D3DRS_ZWRITEENABLE, FALSE},    {D3DRS_ZENABLE, FALSE},         {D3DRS_LIGHTING, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_FOGENABLE, FALSE},
    };
    for (const auto& s : left)
        EXPECT_EQ(RenderState(device_, s.state), s.value) << s.state;
    EXPECT_EQ(StageState(device_, 0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(StageState(device_, 0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    // The level's view and projection give way to pixel coordinates.
    D3DMATRIX view, projection;
    device_->GetTransform(D3DTS_VIEW, &view);
    device_->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(D3DXMATRIX(view) == identity);
    EXPECT_TRUE(D3DXMATRIX(projection) == identity);

    const auto calls = Frame();
    // Clear, scene begin, one FVF, then texture and strip for the picture and again for the bar,
    // then scene end and Present.
    const Call order[] = {Call::Clear,           Call::BeginScene,      Call::SetFVF,
                          Call::SetTexture,      Call::DrawPrimitiveUP, Call::SetTexture,
                          Call::DrawPrimitiveUP, Call::EndScene,        Call::Present};
    ASSERT_EQ(calls.size(), std::size(order));
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].call, order[i]) << i;
    const auto clear = d3d_standin::ClearArgs::Of(calls[0]);
    EXPECT_EQ(clear.flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(clear.colour, 0xFF000000u);
    EXPECT_EQ(d3d_standin::SetFVFArgs::Of(calls[2]).fvf, 0x144u);
    EXPECT_EQ(calls[3].object, render_->backPicture);
    EXPECT_EQ(calls[5].object, render_->loadingBar);
    const auto strip = d3d_standin::DrawPrimitiveUPArgs::Of(calls[4]);
    EXPECT_EQ(strip.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(strip.primitiveCount, 2u);

    const auto back = Strip(calls[4]);
    // The picture covers -0.5..639.5 by -0.5..479.5, with u going 1 to 0 as x goes from 639.5 to
    // -0.5.
    const float x[4] = {639.5f, 639.5f, -0.5f, -0.5f}, y[4] = {-0.5f, 479.5f, -0.5f, 479.5f};
    const float u[4] = {1, 1, 0, 0}, v[4] = {0, 0.75f, 0, 0.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].x, x[i]) << i;
        EXPECT_EQ(back[i].y, y[i]) << i;
        EXPECT_EQ(back[i].u, u[i]) << i;
        EXPECT_EQ(back[i].v, v[i]) << i;
        EXPECT_EQ(back[i].z, 1.0f);
        EXPECT_EQ(back[i].rhw, 1.0f);
        EXPECT_EQ(back[i].colour, 0u);
    }
    const auto empty = Strip(calls[6]);
    // At progress 0 the bar has no width; it spans y 758 to 768 in white.
    EXPECT_EQ(empty[0].x, 0.0f);
    EXPECT_EQ(empty[1].x, 0.0f);
    EXPECT_EQ(empty[0].y, 758.0f);
    EXPECT_EQ(empty[1].y, 768.0f);
    EXPECT_EQ(empty[3].v, 1.0f);
    EXPECT_EQ(empty[0].colour, 0xFFFFFFFFu);

    render_->ShowLoadingScreen(100);
    const auto second = Frame();
    // The log was not cleared, so the second frame's calls follow the first's, 18 in all.
    ASSERT_EQ(second.size(), 2 * std::size(order));
    // The bar's strip is third from the end, before EndScene and Present.
    const auto full = Strip(second[second.size() - 3]);
    // At progress 100 the bar's right edge reaches x 1024 and its u reaches 100.
    EXPECT_EQ(full[0].x, 1024.0f);
    EXPECT_EQ(full[1].x, 1024.0f);
    EXPECT_EQ(full[0].u, 100.0f);
    EXPECT_EQ(full[2].x, 0.0f);
    // Two frames made only two textures: each is loaded once and then kept.
    EXPECT_EQ(Creates(), 2); // each texture loaded once
    EXPECT_EQ(device_->InScene(), false);
    EXPECT_EQ(Log().FrameCount(), 2u);
    EXPECT_TRUE(d3d_standin::ReportLog().empty());
}

TEST_F(LoadingScreenTest, MissingFileIsTriedAgainAndBrokenOneReported)
{
    WriteFile("data/textures/load.tga", std::string("not an image at all"));
    render_->ShowLoadingScreen(50);
    // A missing back2.jpg leaves no picture and no report; the undecodable load.tga gives exactly
    // one report.
    EXPECT_EQ(render_->backPicture, nullptr);
    EXPECT_EQ(render_->loadingBar, nullptr);
    ASSERT_EQ(d3d_standin::ReportLog().size(), 1u);
    EXPECT_EQ(d3d_standin::ReportLog()[0].rfind("DXError if Render\\PRender on line ", 0), 0u);
    // Drawn without textures all the same.
    const auto draws = CallsOf({Call::DrawPrimitiveUP});
    EXPECT_EQ(draws.size(), 2u);
    for (const auto& r : CallsOf({Call::SetTexture}))
        EXPECT_EQ(r.object, nullptr);

    // The missing picture is looked for again on the next frame and now loads, while the bar stays
    // without a texture.
    WriteFile("data/textures/back2.jpg", MakeImage("jpg", 16, 16));
    render_->ShowLoadingScreen(60);
    EXPECT_NE(render_->backPicture, nullptr);
    EXPECT_EQ(render_->loadingBar, nullptr);
    EXPECT_TRUE(Log().Errors().empty());
}

} // namespace

// The renderer's light list is the one the core's light submissions fill,
// for as long as the renderer exists.
TEST(RendererLights, ALevelsMainLightReachesTheRenderersList)
{
    IDirect3DDevice9* device = nullptr;
    // This test makes its own device rather than using the fixture, so the renderer and the level
    // share one process state it controls.
    ASSERT_EQ(d3d_standin::CreateDevice({}, &device), D3D_OK);
    {
        ProcessState state;
        LauncherContext& context = state.Context();
        auto render = std::make_unique<PRender>(context, context, device);
        // Filing points the context's frameLights at the renderer's list, and that is where
        // SubmitLight writes.
        FileRender(context, render.get());
        LevelBase level(context);
        level.MakeCurrent();
        level.GetMainLight().Type = D3DLIGHT_DIRECTIONAL;
        level.GetMainLight().Range = 9.0f;
        level.SubmitLight();
        EXPECT_EQ(render->lightCount, 1);
        EXPECT_EQ(render->lights[0].Range, 9.0f);
        // Unfiling before the renderer is destroyed keeps the context from pointing into a freed
        // list.
        FileRender(context, nullptr);
        render.reset();
        level.SubmitLight(); // no renderer: nowhere to go
        EXPECT_EQ(context.frameLights, nullptr);
    }
    // The device is released only after the process state's scope has ended, so the renderer and
    // its state are gone first.
    device->Release();
}
