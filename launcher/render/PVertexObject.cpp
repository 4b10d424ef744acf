/*
 * Loads the sky drawables' texture and effects from the game folder, keeps their mesh in
 * fixed-size managed buffers, and draws them through the renderer's SkyDrawer, outside the render
 * queue. A failed load releases the slot's previous content first, so the drawable ends up with
 * nothing in it rather than the older resource. The device is reported to DXErrorReport with one
 * of three codes, and the file is refused through RefuseFile. SetGeometry creates the buffers on
 * first use, uploads the working vertices every call, and skips the index upload when the indices
 * match the last upload. The same file also holds the colour and sun-light setters the sky uses.
 */
#include "PVertexObject.h"

#include "PFileRefusals.h"
#include "PLevelBase.h"
#include "PRender.h"
#include "PResourceFile.h"
#include "PSkyFile.h"
#include "PTruncate.h"
#include "dxerr9.h"

#include <cstring>

namespace {

constexpr const char* kSkyObjectSource = "DynamicSky\\VertexObject";
constexpr int kTextureLine = 50;
constexpr int kEffectLine = 114;
constexpr int kSecondEffectLine = 149;
// Passed as the mip filter to the texture loader, so the lower mip levels are filtered with a
// triangle filter and dithered.
constexpr DWORD kMipFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;

template <class T> void ReleaseSlot(T*& slot)
{
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
}

// The low 8 bits of the component truncated, as the colour packing takes it.
DWORD LowByte(float component)
{
    // The mask keeps only the low 8 bits, so a truncated value above 255 wraps instead of
    // saturating at 255.
    return static_cast<DWORD>(TruncateSaturated(component)) & 0xFFu;
}

D3DCOLOR PackColour(float r, float g, float b)
{
    // The alpha is always opaque; red takes bits 16 to 23, green 8 to 15 and blue 0 to 7.
    return 0xFF000000u | LowByte(r) << 16 | LowByte(g) << 8 | LowByte(b);
}

// A light colour component (0 to 1) as a byte.
int LightByte(float c)
{
    if (c >= 1.0f)
        return 255;
    // c != c is only true for NaN, so NaN maps to 0 like a negative value.
    if (c <= 0.0f || c != c)
        return 0;
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<int>(c * 255.0f + 0.5f);
}

} // namespace

VertexObject::VertexObject(PRender& render) : DeviceListener(render.Parts()), render_(render) {}

// The buffers, texture and effects are owned here and released on destruction; the buffers are
// released last.
VertexObject::~VertexObject()
{
    ReleaseSlot(texture);
    ReleaseSlot(effect);
    ReleaseSlot(secondEffect);
    ReleaseSlot(indexBuffer);
    ReleaseSlot(vertexBuffer);
}

HRESULT VertexObject::LoadTexture(const std::string& path)
{
    // Released before any check, so an unreadable or refused file leaves the slot empty instead of
    // keeping the old texture.
    ReleaseSlot(texture);
    if (!IsGameFolderFile(path))
        return S_OK;
    CPResourceFile file(render_.Core().files, path, false);
    // A file that cannot be read is not an error for the caller: the result is S_OK with no
    // texture.
    if (file.Load() != PD_S_OK)
        return S_OK;
    IDirect3DDevice9* device = render_.device;
    if (!device)
        return E_FAIL;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, file.GetData(), static_cast<UINT>(file.GetSize()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
        0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, kMipFilter, 0, nullptr, nullptr, &texture);
    if (FAILED(hr)) {
        // Cleared on failure so the destructor and Draw never see a partly set pointer.
        texture = nullptr;
        DXErrorReport(kSkyObjectSource, kTextureLine, hr);
        RefuseFile(file.Files(), path, "not an image the device takes");
    }
    return hr;
}

HRESULT VertexObject::LoadEffect(const std::string& path)
{
    return LoadEffectInto(effect, effectTransform, path, kEffectLine);
}

HRESULT VertexObject::LoadSecondEffect(const std::string& path)
{
    return LoadEffectInto(secondEffect, secondEffectTransform, path, kSecondEffectLine);
}

HRESULT VertexObject::LoadEffectInto(ID3DXEffect*& slot, D3DXHANDLE& transform, const std::string& path,
                                     int reportLine)
{
    // The transform handle belongs to the released effect, so it is cleared along with it.
    ReleaseSlot(slot);
    transform = nullptr;
    if (!IsGameFolderFile(path))
        return PD_E_FAIL;
    CPResourceFile file(render_.Core().files, path, false);
    const int32_t loaded = file.Load();
    if (loaded != PD_S_OK)
        return loaded;
    IDirect3DDevice9* device = render_.device;
    if (!device)
        return E_FAIL;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, file.GetData(), static_cast<UINT>(file.GetSize()), nullptr,
                                        nullptr, 0, nullptr, &slot, &errors);
    std::string message;
    // Compiler messages are only kept when creation failed; a successful compile's warnings are
    // dropped with the buffer.
    if (FAILED(hr) && errors && errors->GetBufferPointer())
        message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    if (errors)
        errors->Release();
    if (FAILED(hr)) {
        slot = nullptr;
        DXErrorReport(kSkyObjectSource, reportLine, hr);
        // Named with the first line of the compiler's messages.
        message = message.substr(0, message.find_first_of(std::string("\r\n\0", 3)));
        RefuseFile(file.Files(), path, message.empty() ? "an effect the compiler refuses" : message);
        return hr;
    }
    slot->SetSourceName(path);
    // An effect without a technique the device can run would draw nothing.
    D3DXHANDLE technique = nullptr;
    if (FAILED(slot->FindNextValidTechnique(nullptr, &technique)) || !technique ||
        FAILED(slot->SetTechnique(technique))) {
        ReleaseSlot(slot);
        DXErrorReport(kSkyObjectSource, reportLine, D3DERR_NOTAVAILABLE);
        RefuseFile(file.Files(), path, "no technique the device can run");
        return D3DERR_NOTAVAILABLE;
    }
    // The semantic is tried first, then the conventional name; if the chosen technique never reads
    // the handle, it is cleared so Draw does not set an unused matrix.
    transform = slot->GetParameterBySemantic(nullptr, "WORLDVIEWPROJECTION");
    if (!transform)
        transform = slot->GetParameterByName(nullptr, "g_mWorldViewProjection");
    if (transform && !slot->IsParameterUsed(transform, technique))
        transform = nullptr;
    return hr;
}

HRESULT VertexObject::SetGeometry(const std::vector<MeshVertex>& vertices,
                                  const std::vector<uint16_t>& newIndices, bool keepWorking)
{
    // Checked before anything changes, so an oversized mesh leaves the buffers and copies as they
    // were.
    if (vertices.size() > kMaxVertices || newIndices.size() > kMaxIndices)
        return E_FAIL;
    IDirect3DDevice9* device = render_.device;
    // The two buffers are made together: if one is missing, both are released and recreated. With
    // no device neither is made, and the uploads below are skipped.
    if ((!vertexBuffer || !indexBuffer) && device) {
        ReleaseSlot(vertexBuffer);
        ReleaseSlot(indexBuffer);
        if (FAILED(device->CreateVertexBuffer(static_cast<UINT>(kMaxVertices * sizeof(MeshVertex)),
                                              D3DUSAGE_WRITEONLY, kMeshVertexFvf, D3DPOOL_MANAGED,
                                              &vertexBuffer, nullptr)))
            vertexBuffer = nullptr;
        if (FAILED(device->CreateIndexBuffer(static_cast<UINT>(kMaxIndices * sizeof(uint16_t)),
                                             D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                             &indexBuffer, nullptr)))
            indexBuffer = nullptr;
        // A new index buffer holds nothing yet, so the next indices must be written even if they
        // equal the last ones.
        indicesUploaded_ = false;
    }
    sourceVertices = vertices;
    // The working copy must cover the mesh; a stale one of another size is
    // replaced too.
    if (!keepWorking || workingVertices.size() != sourceVertices.size())
        workingVertices = sourceVertices;
    indices = newIndices;

    // Failed locks leave the buffer as it was; the next upload tries again.
    void* data = nullptr;
    const size_t vertexBytes = sourceVertices.size() * sizeof(MeshVertex);
    if (vertexBuffer && vertexBytes &&
        SUCCEEDED(vertexBuffer->Lock(0, static_cast<UINT>(vertexBytes), &data, 0)) && data) {
        // Uploads the working copy rather than the source, so a transformed copy kept with
        // keepWorking is what reaches the device.
        std::memcpy(data, workingVertices.data(), vertexBytes);
        vertexBuffer->Unlock();
    }
    data = nullptr;
    const size_t indexBytes = indices.size() * sizeof(uint16_t);
    // For example, a dome that turns each frame passes the same indices again; only its vertices
    // are locked and written.
    const bool sameIndices = indicesUploaded_ && uploadedIndices_ == indices;
    if (indexBuffer && indexBytes && !sameIndices &&
        SUCCEEDED(indexBuffer->Lock(0, static_cast<UINT>(indexBytes), &data, 0)) && data) {
        std::memcpy(data, indices.data(), indexBytes);
        indexBuffer->Unlock();
        uploadedIndices_ = indices;
        indicesUploaded_ = true;
    }
    return S_OK;
}

HRESULT VertexObject::TransformVertices(const D3DXMATRIX& m)
{
    // Only positions are rewritten below, so the other vertex fields come from whatever working
    // copy already exists.
    if (workingVertices.size() != sourceVertices.size())
        workingVertices = sourceVertices;
    // Reads and writes the x, y, z of each vertex with a stride of one whole MeshVertex, and
    // divides each by w as a point.
    if (!sourceVertices.empty())
        D3DXVec3TransformCoordArray(reinterpret_cast<D3DXVECTOR3*>(&workingVertices[0].x), sizeof(MeshVertex),
                                    reinterpret_cast<const D3DXVECTOR3*>(&sourceVertices[0].x),
                                    sizeof(MeshVertex), &m, static_cast<UINT>(sourceVertices.size()));
    return S_OK;
}

HRESULT VertexObject::Draw(float)
{
    return render_.skyDrawer.Draw(*this);
}

void VertexObject::OnLostDevice()
{
    if (effect)
        effect->OnLostDevice();
    if (secondEffect)
        secondEffect->OnLostDevice();
}

void VertexObject::OnResetDevice()
{
    if (effect)
        effect->OnResetDevice();
    if (secondEffect)
        secondEffect->OnResetDevice();
}

HRESULT SkyDrawer::Draw(VertexObject& object) const
{
    if (!device)
        return E_FAIL;
    // The device refuses a draw of no primitive (a dome of fewer than four
    // segments, a drawable never given a mesh).
    const UINT triangles = static_cast<UINT>(object.indices.size() / 3);
    if (triangles == 0 || object.workingVertices.empty())
        return S_OK;
    device->SetFVF(kMeshVertexFvf);
    device->SetIndices(object.indexBuffer);
    device->SetStreamSource(0, object.vertexBuffer, 0, sizeof(MeshVertex));

    // The object picks which effect draws it; a chosen second effect that is not loaded fails the
    // draw instead of falling back.
    ID3DXEffect* fx = object.useSecondEffect ? object.secondEffect : object.effect;
    const UINT vertexCount = static_cast<UINT>(object.workingVertices.size());
    if (!fx) {
        if (object.useSecondEffect)
            return E_FAIL;
        // With no effect at all, the mesh is drawn once with the device's current fixed-function
        // state.
        return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangles);
    }
    fx->SetTexture("tex0", object.texture);
    const D3DXHANDLE transform =
        object.useSecondEffect ? object.secondEffectTransform : object.effectTransform;
    // The matrix is only set when the frame pass supplied one and the effect's technique reads it.
    if (worldViewProjection && transform)
        fx->SetMatrix(transform, worldViewProjection);
    UINT passes = 0;
    const HRESULT begun = fx->Begin(&passes, 0);
    if (FAILED(begun))
        return begun;
    // The result is that of the last pass's draw, so an effect with zero passes returns E_FAIL.
    HRESULT hr = E_FAIL;
    for (UINT p = 0; p < passes; ++p) {
        fx->BeginPass(p);
        hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangles);
        fx->EndPass();
    }
    fx->End();
    return hr;
}

void SetSkyAmbient(PRender& render, float r, float g, float b)
{
    // The packed colour takes the 0 to 255 values as they are; the float values are scaled to 0 to
    // 1, so 255 gives 1.0.
    render.SetAmbient(PackColour(r, g, b), r / 255.0f, g / 255.0f, b / 255.0f);
}

void SetSkyFogColour(PRender& render, float r, float g, float b, float, float)
{
    render.fogColour = PackColour(r, g, b);
    // The device's fog colour is set as well as the stored one, so this needs the device to be
    // present.
    render.device->SetRenderState(D3DRS_FOGCOLOR, render.fogColour);
}

void SetSunLight(PRender& render, const D3DXVECTOR3& position, const float colour[4])
{
    // The sky outlives the level: with none running there is no light to set.
    if (LevelBase* level = render.Core().level) {
        D3DLIGHT9& light = level->GetMainLight();
        D3DXVECTOR3 direction;
        // The sun's position is taken as the light direction after normalising it.
        D3DXVec3Normalize(&direction, &position);
        light.Direction = direction;
        // Dividing the byte by 256 means a full 255 gives about 0.996, not 1.0.
        const float scale = 1.0f / 256.0f;
        const D3DCOLORVALUE c{static_cast<float>(LightByte(colour[0])) * scale,
                              static_cast<float>(LightByte(colour[1])) * scale,
                              static_cast<float>(LightByte(colour[2])) * scale, 0.0f};
        light.Diffuse = c;
        light.Specular = c;
        level->SubmitLight();
    }
    render.ApplyLights();
}

void SkyDrawer::ClearDepth() const
{
    // Only the depth buffer is cleared, to 1.0; the colour argument is unused because no target
    // flag is given.
    if (device)
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
}
