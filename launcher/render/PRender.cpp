/*
 * Draws through one Direct3D 9 device: it sets the fixed-function defaults and sampler filters,
 * keeps numbered cameras, lights, fog, fade and ambient values, and builds a screen-covering grid
 * whose offsets motion blur reads. Static mesh geometry lives in managed vertex and index buffers,
 * cached under lower-cased names. ReleaseStaticBuffers frees their device buffers while keeping
 * weak hold of records still shared elsewhere, and RestoreStaticBuffers rebuilds only those. Each
 * frame goes to a FrameDrawPass and a render queue built over a dynamic buffer ring. FileRender
 * registers one renderer in the shared RenderParts and links its lights and sky drawer to it.
 */
#include "PRender.h"

#include "PCoreParts.h"
#include "PDynamicBufferRing.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFootprint.h"
#include "PFramePass.h"
#include "PRenderParts.h"
#include "PRenderQueue.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PSkyscape.h"
#include "PStringUtil.h"
#include "dxerr9.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kRenderSource = "Render\\PRender";
constexpr int kLoadingTextureLine = 520;
constexpr int kScreenCameraNumber = FrameDrawPass::kScreenCamera;

// SetRenderState takes a DWORD, so fog values pass their float bits unchanged rather than
// converted. For example, 50.0f is not sent as the integer 50.
DWORD FloatBits(float f)
{
    return std::bit_cast<DWORD>(f);
}

} // namespace

// Unregisters the previous renderer first. The core's frameLights pointer is cleared only if it
// still points at that renderer's lights, so a pointer set by another owner survives. Passing
// nullptr just unregisters. Passing the filed renderer again detaches it and then links it back.
void FileRender(RenderParts& parts, PRender* render)
{
    if (PRender* filed = parts.render) {
        if (filed->Core().frameLights == &filed->frameLights)
            filed->Core().frameLights = nullptr;
        filed->skyDrawer.device = nullptr;
    }
    parts.render = render;
    if (render) {
        render->Core().frameLights = &render->frameLights;
        render->skyDrawer.device = render->device;
    }
}

PRender::PRender(CoreParts& core, RenderParts& parts, IDirect3DDevice9* dev, int32_t columns, int32_t rows)
    : device(dev), gridColumns(columns), gridRows(rows), core_(core), parts_(parts)
{
    // The device reference taken here is dropped at the end of the destructor. If the caps query
    // fails, maxAnisotropy keeps its prior value.
    device->AddRef();
    D3DCAPS9 caps;
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
        maxAnisotropy = static_cast<int32_t>(caps.MaxAnisotropy);
    D3DXMatrixIdentity(&viewProjection);
    renderQueue_ = std::make_unique<PRenderQueue>(
        std::make_unique<PDynamicBufferRing>(core_.objects, parts_, device), *this);
    framePass_ = std::make_unique<FrameDrawPass>(*this);

    // The grid covers the screen; its texture coordinates span the picture.
    const float w = static_cast<float>(core_.settings.ScreenWidth);
    const float h = static_cast<float>(core_.settings.ScreenHeight);
    // The grid has one vertex more than cells in each direction. For example, 4 columns by 3 rows
    // gives 5 × 4 = 20 vertices.
    const size_t count = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    blurGrid.resize(count);
    blurOffsets.resize(count);
    for (int32_t i = 0; i <= rows; ++i) {
        for (int32_t j = 0; j <= columns; ++j) {
            // Vertices are stored row by row, so row i, column j sits at i*(columns+1)+j.
            ScreenVertex& v = blurGrid[static_cast<size_t>(i * (columns + 1) + j)];
            v.u = static_cast<float>(j) / static_cast<float>(columns);
            v.v = static_cast<float>(i) / static_cast<float>(rows);
            // For example, with a screen width of 800, 4 columns and j = 1: u is 0.25 and x is
            // 200.
            v.x = v.u * w;
            v.y = v.v * h;
            v.z = 0.0f;
            v.rhw = 1.0f;
            v.colour = 0xFFFFFFFFu;
        }
    }
}

PRender::~PRender()
{
    // The frame pass and the render queue were both built over this renderer, so they go first.
    // The device is released last, after the buffers and textures created on it.
    framePass_.reset();
    renderQueue_.reset();
    sky.reset();
    shadowMaterial_.Reset();
    cameras.clear();
    screenCamera_.reset();
    ReleaseStaticBuffers();
    if (backPicture)
        backPicture->Release();
    if (loadingBar)
        loadingBar->Release();
    device->Release();
}

void PRender::SetDefaultStates()
{
    // The view camera sits 14.5 units up the z axis, looks at the origin, and treats z as up.
    const D3DXVECTOR3 eye{0.0f, 0.0f, 14.5f}, at{0.0f, 0.0f, 0.0f}, upDir{0.0f, 0.0f, 1.0f};
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &upDir);
    device->SetTransform(D3DTS_VIEW, &m);
    // The aspect ratio is fixed at 4:3 whatever the screen size, with near and far planes at 0.1
    // and 1000.
    D3DXMatrixPerspectiveFovLH(&m, 1.0995574f, 4.0f / 3.0f, 0.1f, 1000.0f);
    device->SetTransform(D3DTS_PROJECTION, &m);

    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    SetFilterStates();

    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_AMBIENT, ambientColour);

    device->SetFVF(kMeshVertexFvf);

    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    D3DMATERIAL9 material;
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    material.Power = 10.0f;
    device->SetMaterial(&material);

    // Diffuse, specular and ambient colours all come from the material set above, not from vertex
    // colours.
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.0f));
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(50.0f));
    const float viewDistance = static_cast<float>(core_.settings.ViewDistance);
    // Fog ends at 90% of the view distance; for example, a view distance of 1000 gives 900. Fog
    // itself stays disabled here.
    device->SetRenderState(D3DRS_FOGEND, FloatBits(viewDistance - viewDistance * 0.1f));
    device->SetRenderState(D3DRS_FOGCOLOR, fogColour);

    // Pixel coordinates, origin top left, y downwards.
    auto screen = std::make_unique<CPBaseCamera>(core_.objects);
    D3DXMatrixOrthoOffCenterLH(&m, 0.0f, static_cast<float>(core_.settings.ScreenWidth),
                               static_cast<float>(core_.settings.ScreenHeight), 0.0f, 0.0f, 1.0f);
    screen->SetViewMatrix(m);
    // The camera is registered before screenCamera_ takes ownership, while the local pointer is
    // still valid. A later call replaces the previous screen camera in the same number.
    SetCamera(kScreenCameraNumber, screen.get());
    screenCamera_ = std::move(screen);
}

void PRender::SetFilterStates()
{
    // The anisotropy is the device maximum scaled by the factor, rounded up and capped at the
    // maximum. For example, 16 × 0.3 = 4.8 rounds up to 5, and a factor of 2 gives 16. Stage 1
    // always uses linear filtering.
    if (parts_.textureFilterFactor > 0.0f) {
        const auto scaled =
            static_cast<int32_t>(std::ceil(static_cast<float>(maxAnisotropy) * parts_.textureFilterFactor));
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY,
                                static_cast<DWORD>(std::min(maxAnisotropy, scaled)));
        device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        return;
    }
    // A factor of zero, a negative factor or NaN all fall through to linear filtering on both
    // stages.
    for (DWORD s = 0; s < 2; ++s) {
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
}

void PRender::SetCamera(int number, const CPObjectRef& camera)
{
    // Indexing creates the entry for a new number. Every call raises changeCount. usesFixedMatrix
    // is left as it is here.
    CameraEntry& e = cameras[number];
    ++e.changeCount;
    e.number = number;
    e.camera.Assign(camera);
}

void PRender::SetCameraMatrix(const D3DXMATRIX* m, int number)
{
    CameraEntry& e = cameras[number];
    ++e.changeCount;
    e.number = number;
    e.usesFixedMatrix = true;
    // m must point at a whole matrix, because 64 bytes are copied from it.
    std::memcpy(&e.fixedMatrix, m, sizeof(D3DXMATRIX));
}

void PRender::SetFade(float f)
{
    // Written so that NaN fails every comparison towards a value and ends at 0.
    if (!(f >= 0.0f))
        f = 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    // f is now in [0, 1], so fade is that share of maxFade. For example, maxFade 255 and f 0.5
    // give 127.5. A negative maxFade ends at 0 through the last check.
    const float max = static_cast<float>(maxFade);
    fade = max * f;
    if (fade > max)
        fade = max;
    if (!(fade >= 0.0f))
        fade = 0.0f;
}

void PRender::DrawLine(D3DCOLOR colour, const D3DXVECTOR3* from, const D3DXVECTOR3* to)
{
    // Each call appends two vertices, one line segment in the given colour. from and to must not
    // be null.
    hasLines = true;
    MeshVertex v;
    v.diffuse = colour;
    v.x = from->x, v.y = from->y, v.z = from->z;
    lines.push_back(v);
    v.x = to->x, v.y = to->y, v.z = to->z;
    lines.push_back(v);
}

void PRender::ApplyLights()
{
    // A light count outside 0..kMaxLights is clamped, and every slot past it is disabled. The last
    // directional light among the enabled ones becomes directionalLight. Resetting lightCount
    // means lights must be added again before the next call.
    const int count = std::clamp(lightCount, 0, kMaxLights);
    for (int i = 0; i < count; ++i) {
        device->SetLight(static_cast<DWORD>(i), &lights[static_cast<size_t>(i)]);
        if (lights[static_cast<size_t>(i)].Type == D3DLIGHT_DIRECTIONAL)
            directionalLight = lights[static_cast<size_t>(i)];
        device->LightEnable(static_cast<DWORD>(i), TRUE);
    }
    for (int i = count; i < kMaxLights; ++i)
        device->LightEnable(static_cast<DWORD>(i), FALSE);
    lightCount = 0;
    ++lightsApplied;
}

void PRender::SetAmbient(D3DCOLOR c, float r, float g, float b)
{
    ambientColour = c;
    // The float values are stored as given, not derived from c, with alpha fixed at 1.
    ambientValues[0] = r;
    ambientValues[1] = g;
    ambientValues[2] = b;
    ambientValues[3] = 1.0f;
    device->SetRenderState(D3DRS_AMBIENT, c);
}

void PRender::ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* p) const
{
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, p, &viewProjection);
    const float w = static_cast<float>(core_.settings.ScreenWidth);
    const float h = static_cast<float>(core_.settings.ScreenHeight);
    // Normalised x runs from -1 to 1 and maps to 0 to width. y is flipped so +1 is the top. For
    // example, with width 800, x 0 gives 400, and y 1 gives 0.
    out->x = (t.x / t.w + 1.0f) * w * 0.5f;
    out->y = h * 0.5f - h * (t.y / t.w) * 0.5f;
    out->z = 0.0f;
}

void PRender::UpdateBlurGrid(float y)
{
    if (core_.settings.MotionBlurEnabled == 0)
        return;
    const float cx = static_cast<float>(core_.settings.ScreenWidth) * 0.5f;
    // y is in the same -1..1 range: -1 puts the centre at the top row of pixels and 1 at the
    // bottom. Each offset is the unit direction from that point to a grid vertex.
    const float cy = (y + 1.0f) * static_cast<float>(core_.settings.ScreenHeight) * 0.5f;
    for (size_t k = 0; k < blurGrid.size(); ++k) {
        const D3DXVECTOR2 d{blurGrid[k].x - cx, blurGrid[k].y - cy};
        D3DXVec2Normalize(&blurOffsets[k], &d);
    }
}

StaticBufferPair* PRender::GetStaticBuffers(const std::string& name, const MeshVertex* vertices,
                                            const uint16_t* indices, int vertexCount, int indexCount)
{
    std::string key = name;
    ToLower(key);
    // A cached name returns its buffers without comparing the new data. The same name with
    // different geometry gets the first buffers, and the bad-input checks below apply only to
    // names not yet cached.
    if (auto it = staticBuffers.find(key); it != staticBuffers.end())
        return it->second.get();
    if (vertexCount <= 0 || indexCount <= 0 || !vertices || !indices)
        return nullptr;
    // Sizes past what a buffer length can say are refused like a failed create.
    const uint64_t vertexBytes = static_cast<uint64_t>(vertexCount) * sizeof(MeshVertex);
    const uint64_t indexBytes = static_cast<uint64_t>(indexCount) * sizeof(uint16_t);
    if (vertexBytes > UINT32_MAX || indexBytes > UINT32_MAX)
        return nullptr;

    auto record = std::make_shared<StaticBufferPair>();
    record->name = key;
    record->vertices.assign(vertices, vertices + vertexCount);
    record->indices.assign(indices, indices + indexCount);
    record->vertexCount = vertexCount;
    // Index counts not divisible by 3 drop the remainder; for example, 10 indices give 3
    // triangles.
    record->triangleCount = indexCount / 3;
    // A failed creation leaves nothing cached, so a later call with the same name tries again.
    if (!MakeStaticBuffers(*record))
        return nullptr;
    StaticBufferPair* result = record.get();
    // The map holds shared ownership. The returned pointer stays valid while the record remains in
    // the map or has other shared owners.
    staticBuffers.emplace(std::move(key), std::move(record));
    return result;
}

bool PRender::MakeStaticBuffers(StaticBufferPair& record)
{
    const size_t vertexBytes = record.vertices.size() * sizeof(MeshVertex);
    const size_t indexBytes = record.indices.size() * sizeof(uint16_t);
    // Releases whichever buffer was created, nulls both, and yields false for the caller to
    // return.
    auto drop = [&record] {
        if (record.vertexBuffer)
            record.vertexBuffer->Release();
        if (record.indexBuffer)
            record.indexBuffer->Release();
        record.vertexBuffer = nullptr;
        record.indexBuffer = nullptr;
        return false;
    };
    if (FAILED(device->CreateVertexBuffer(static_cast<UINT>(vertexBytes), D3DUSAGE_WRITEONLY, kMeshVertexFvf,
                                          D3DPOOL_MANAGED, &record.vertexBuffer, nullptr)) ||
        FAILED(device->CreateIndexBuffer(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_MANAGED, &record.indexBuffer, nullptr)))
        return drop();
    void* vertexData = nullptr;
    void* indexData = nullptr;
    if (FAILED(record.vertexBuffer->Lock(0, 0, &vertexData, 0)))
        return drop();
    // The vertex buffer is already locked, so it is unlocked before both buffers are dropped.
    if (FAILED(record.indexBuffer->Lock(0, 0, &indexData, 0))) {
        record.vertexBuffer->Unlock();
        return drop();
    }
    std::memcpy(vertexData, record.vertices.data(), vertexBytes);
    std::memcpy(indexData, record.indices.data(), indexBytes);
    record.vertexBuffer->Unlock();
    record.indexBuffer->Unlock();
    return true;
}

void PRender::ReleaseStaticBuffers()
{
    // Records shared elsewhere (use count above one) are kept as weak pointers to rebuild later.
    // Records the map alone owned are destroyed by the clear. Weak entries from earlier rounds
    // whose records are gone are removed.
    for (auto& [key, record] : staticBuffers) {
        if (record->vertexBuffer)
            record->vertexBuffer->Release();
        if (record->indexBuffer)
            record->indexBuffer->Release();
        record->vertexBuffer = nullptr;
        record->indexBuffer = nullptr;
        if (record.use_count() > 1)
            releasedStaticBuffers_.push_back(record);
    }
    staticBuffers.clear();
    std::erase_if(releasedStaticBuffers_,
                  [](const std::weak_ptr<StaticBufferPair>& r) { return r.expired(); });
}

void PRender::RestoreStaticBuffers()
{
    std::vector<std::weak_ptr<StaticBufferPair>> released;
    // The swap empties the list. A record skipped here, or one whose rebuild fails, is not tried
    // again by a later call.
    released.swap(releasedStaticBuffers_);
    for (const std::weak_ptr<StaticBufferPair>& weak : released) {
        std::shared_ptr<StaticBufferPair> record = weak.lock();
        // Skipped when the record is gone, already has buffers, or its name was cached again since
        // the release.
        if (!record || record->vertexBuffer || staticBuffers.count(record->name))
            continue;
        if (MakeStaticBuffers(*record))
            staticBuffers.emplace(record->name, std::move(record));
    }
}

IDirect3DTexture9* PRender::LoadScreenTexture(const char* path)
{
    CPResourceFile file(core_.files, path, false);
    // A file that fails to load returns null silently. Only a failed decode is reported and the
    // file refused.
    if (file.Load() != PD_S_OK)
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, file.GetData(), static_cast<UINT>(file.GetSize()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
        0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0,
        nullptr, nullptr, &texture);
    if (FAILED(hr)) {
        DXErrorReport(kRenderSource, kLoadingTextureLine, hr);
        RefuseFile(core_.files, path, "not an image the device takes");
        return nullptr;
    }
    return texture;
}

void PRender::ShowLoadingScreen(int percent)
{
    // Each texture is loaded once and kept until the destructor. A failed load is tried again on
    // the next call.
    if (!backPicture)
        backPicture = LoadScreenTexture("data\\textures\\back2.jpg");
    if (!loadingBar)
        loadingBar = LoadScreenTexture("data\\textures\\load.tga");

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);

    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetFVF(kScreenVertexFvf);

    // The upper three quarters of the picture over the whole screen.
    const float w = static_cast<float>(core_.settings.ScreenWidth);
    const float h = static_cast<float>(core_.settings.ScreenHeight);
    // The -0.5 offsets line texel centres up with pixel centres, as Direct3D 9 requires for
    // pretransformed vertices. The zero colour does not show, because stage 0 selects only the
    // texture.
    const ScreenVertex back[4] = {{w - 0.5f, -0.5f, 1.0f, 1.0f, 0, 1.0f, 0.0f},
                                  {w - 0.5f, h - 0.5f, 1.0f, 1.0f, 0, 1.0f, 0.75f},
                                  {-0.5f, -0.5f, 1.0f, 1.0f, 0, 0.0f, 0.0f},
                                  {-0.5f, h - 0.5f, 1.0f, 1.0f, 0, 0.0f, 0.75f}};
    device->SetTexture(0, backPicture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, back, sizeof(ScreenVertex));

    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

    // A band of a 1024 x 768 layout, 10.24 pixels per percent; the texture
    // repeats once per percent.
    const float p = static_cast<float>(percent);
    // For example, 50 percent gives a right edge at 512 and u running 0 to 50, so the texture
    // repeats 50 times. The band sits at rows 758 to 768 whatever the real screen height.
    const float right = p * 10.24f;
    const ScreenVertex bar[4] = {{right, 758.0f, 1.0f, 1.0f, 0xFFFFFFFFu, p, 0.0f},
                                 {right, 768.0f, 1.0f, 1.0f, 0xFFFFFFFFu, p, 1.0f},
                                 {0.0f, 758.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                 {0.0f, 768.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f}};
    device->SetTexture(0, loadingBar);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof(ScreenVertex));

    device->EndScene();
    // Each call clears, draws and presents a whole frame by itself, outside the frame pass.
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

void PRender::SetMotionBlur(float amount)
{
    // Any non-zero amount, negative included, turns blur on and is kept. Zero turns blur off.
    motionBlurOn = amount != 0.0f ? 1 : 0;
    motionBlurAmount = amount != 0.0f ? amount : 0.0f;
}

CPObjectRef PRender::GetShadowMaterial()
{
    // Created once, with type 16, shadow.fx and no textures, then cached. Without a material
    // manager an invalid reference comes back, and creation is tried again on the next call.
    if (!shadowMaterial_.IsValid() && parts_.materials)
        shadowMaterial_ = parts_.materials->GetMaterial(16, "shadow.fx", {});
    return shadowMaterial_;
}

CPObjectRef PRender::GetRenderQueue()
{
    return CPObjectRef(renderQueue_.get());
}

CPObjectRef PRender::GetDynamicBuffers()
{
    // Returns the same render queue reference as GetRenderQueue.
    return CPObjectRef(renderQueue_.get());
}

bool PRender::LockDynamicRing()
{
    PDynamicBufferRing* ring = renderQueue_ ? renderQueue_->GetRing() : nullptr;
    // Fails without a queue, without a ring, or when the lock fails. The ring is reset only after
    // a successful lock.
    if (!ring || !ring->Lock(0, 0, true, -1))
        return false;
    ring->Reset();
    return true;
}

void PRender::UnlockDynamicRing()
{
    if (PDynamicBufferRing* ring = renderQueue_ ? renderQueue_->GetRing() : nullptr)
        ring->Unlock(true);
}

void PRender::ProjectFootprint(const CPObjectRef& shadowObject, const D3DXMATRIX* world,
                               const CPObjectRef& physics)
{
    ::ProjectFootprint(shadowObject, world, physics, core_.terrain);
}

void PRender::BeginFrame()
{
    framePass_->Begin();
}

bool PRender::RenderFrame(float frameTime)
{
    return framePass_->Render(frameTime);
}
void PRender::LoadSky(int n)
{
    // The old sky is destroyed before the new one is built. The file name carries the number; for
    // example, 3 loads "skyscape3.txt".
    sky.reset();
    sky = std::make_unique<Skyscape>(*this);
    sky->Load("skyscape" + std::to_string(n) + ".txt");
}
