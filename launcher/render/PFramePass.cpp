/*
 * Draws one frame on a Direct3D 9 device. Render first checks or resets the device and clears it.
 * It then queues the particle kinds, gathers the cameras with their views and draws the sky. Each
 * camera draws its run of the queue's sorted material blocks, and the shadow camera also draws the
 * flattened shadow casters; debug lines, motion blur, the fade and Present end the frame. Within a
 * block, the material's effect is bound and the drawables are split three ways: static meshes with
 * cached buffers, placements in the queue's dynamic buffer ring, and the rest, whose geometry is
 * written in chunks into the pass's own dynamic buffers. Every drawable drawn is listed in drawn_
 * and every draw call in meshDraws_, and viewSerial_ and own_ carry the current view and the bound
 * non-pooled effect between the steps.
 */
#include "PFramePass.h"

#include "PCamera.h"
#include "PCoreParts.h"
#include "PDynamicBufferRing.h"
#include "PEffect.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PParticleRegistry.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"
#include "PResourceManagers.h"
#include "PSkyscape.h"
#include "PTexture.h"
#include "PVertexObject.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The eight parameters the shared effects take from the pool, in the order
// of the effect manager's handles.
enum SharedParameter {
    // Each value indexes both the manager's poolHandles and an effect's ownHandles; a null handle
    // means the effect has no such parameter, and it is not set.
    kViewInv,
    kLight,
    kLightColour,
    kWorldViewProjection,
    kViewProjection,
    kWorldView,
    kAmbient,
    kCameraPos
};

// Also serves as the fallback when a view cannot be inverted, and as the world for draws that give
// none.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A static mesh is drawn with its owner's world matrix (its own without an
// owner), then the extra matrix of the pass.
D3DXMATRIX StaticWorld(const CPRenderObject& mesh, const D3DXMATRIX* extra)
{
    D3DXMATRIX world = mesh.GetOwner() ? mesh.GetOwner()->GetWorldMatrix() : mesh.GetWorldMatrix();
    // D3DX uses row vectors, so the extra matrix acts after the world one: an extra such as the
    // shadow pass's flatten matrix works on the mesh already placed in the world.
    if (extra)
        world = world * *extra;
    return world;
}

} // namespace

FrameDrawPass::FrameDrawPass(PRender& render) : DeviceListener(render.Parts()), render_(render)
{
    // This back buffer size is what ReadyDevice passes to ResetDevice when the device must be
    // reset.
    presentParameters.BackBufferWidth = static_cast<UINT>(render_.Core().settings.ScreenWidth);
    presentParameters.BackBufferHeight = static_cast<UINT>(render_.Core().settings.ScreenHeight);
}

FrameDrawPass::~FrameDrawPass()
{
    ReleaseFrameBuffers();
    ReleaseBlurPicture();
}

// Creates whichever of the two dynamic frame buffers is missing, so it can run before every chunk
// at little cost. A failed creation leaves that buffer null and the result false, and the caller
// then draws nothing. Both buffers live in the default pool and are released on a lost device.
bool FrameDrawPass::MakeFrameBuffers()
{
    IDirect3DDevice9* device = render_.device;
    if (!frameVertices_ && FAILED(device->CreateVertexBuffer(
                               kFrameVertices * sizeof(MeshVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                               kMeshVertexFvf, D3DPOOL_DEFAULT, &frameVertices_, nullptr)))
        frameVertices_ = nullptr;
    if (!frameIndices_ && FAILED(device->CreateIndexBuffer(
                              kFrameIndices * sizeof(uint16_t), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                              D3DFMT_INDEX16, D3DPOOL_DEFAULT, &frameIndices_, nullptr)))
        frameIndices_ = nullptr;
    // Sticky: once both buffers have existed, OnResetDevice recreates them; a pass that never
    // wrote geometry makes none.
    madeFrameBuffers_ = madeFrameBuffers_ || (frameVertices_ && frameIndices_);
    return frameVertices_ && frameIndices_;
}

void FrameDrawPass::ReleaseFrameBuffers()
{
    if (frameVertices_)
        frameVertices_->Release();
    if (frameIndices_)
        frameIndices_->Release();
    frameVertices_ = nullptr;
    frameIndices_ = nullptr;
}

void FrameDrawPass::OnLostDevice()
{
    // Default-pool resources must be released before the device can be reset, and both the frame
    // buffers and the blur render target are such resources.
    ReleaseFrameBuffers();
    ReleaseBlurPicture();
}

void FrameDrawPass::OnResetDevice()
{
    // The blur texture is not remade here. DrawMotionBlur makes it when it is next needed, and
    // ReleaseBlurPicture has already dropped the held picture.
    if (madeFrameBuffers_)
        MakeFrameBuffers();
}

void FrameDrawPass::Begin()
{
    // Also called after Present and on a dropped frame, so the queue always starts collecting for
    // the next frame.
    if (PRenderQueue* queue = render_.RenderQueue())
        queue->BeginFrame();
}

FrameDrawPass::View FrameDrawPass::SkyView(const View& camera)
{
    View sky = camera;
    // Zeroing the translation row leaves only rotation, so the sky stays centred on the eye
    // however far the camera moves.
    sky.view._41 = sky.view._42 = sky.view._43 = 0.0f;
    // A perspective projection keeps its near plane and gets a far plane
    // beyond any sky: _33 = f / (f - n), _43 = -n f / (f - n).
    D3DXMATRIX& p = sky.projection;
    // _34 is 0 for an orthographic projection, which is left as it is. Solving _43 = -n·_33 gives
    // the near plane back: for n = 1 and f = 1000, _33 = 1000/999 and _43 = -1000/999, so n = 1.
    // The new values keep that near plane and put the far plane at kSkyFar.
    if (p._34 != 0.0f && p._33 != 0.0f) {
        const float n = -p._43 / p._33;
        // Only a finite near plane between 0 and kSkyFar is used; otherwise kSkyFar - n would be
        // zero or negative.
        if (std::isfinite(n) && n > 0.0f && n < kSkyFar) {
            p._33 = kSkyFar / (kSkyFar - n);
            p._43 = -n * kSkyFar / (kSkyFar - n);
        }
    }
    // The derived matrices are rebuilt from the changed view and projection; without translation,
    // the eye is the origin.
    sky.viewProjection = sky.view * sky.projection;
    if (!D3DXMatrixInverse(&sky.inverseView, nullptr, &sky.view))
        sky.inverseView = Identity();
    sky.eye = {0.0f, 0.0f, 0.0f};
    return sky;
}

// Sets the parameters that depend only on the view and the lights; the two world-dependent ones
// are left to SetWorldParameters. The light is a direction (w = 0) and the eye a point (w = 1).
void FrameDrawPass::SetViewParameters(ID3DXEffect* fx, const D3DXHANDLE* h, const View& v) const
{
    const D3DLIGHT9& sun = render_.directionalLight;
    const D3DXVECTOR4 light{sun.Direction.x, sun.Direction.y, sun.Direction.z, 0.0f};
    const D3DXVECTOR4 lightColour{sun.Diffuse.r, sun.Diffuse.g, sun.Diffuse.b, sun.Diffuse.a};
    const D3DXVECTOR4 ambient{render_.ambientValues[0], render_.ambientValues[1], render_.ambientValues[2],
                              render_.ambientValues[3]};
    const D3DXVECTOR4 eye{v.eye.x, v.eye.y, v.eye.z, 1.0f};
    if (h[kViewInv])
        fx->SetMatrix(h[kViewInv], &v.inverseView);
    if (h[kLight])
        fx->SetVector(h[kLight], &light);
    if (h[kLightColour])
        fx->SetVector(h[kLightColour], &lightColour);
    if (h[kViewProjection])
        fx->SetMatrix(h[kViewProjection], &v.viewProjection);
    if (h[kAmbient])
        fx->SetVector(h[kAmbient], &ambient);
    if (h[kCameraPos])
        fx->SetVector(h[kCameraPos], &eye);
}

void FrameDrawPass::SetWorldParameters(ID3DXEffect* fx, const D3DXHANDLE* h, const View& v,
                                       const D3DXMATRIX* world)
{
    if (h[kWorldViewProjection]) {
        // A null world stands for identity, so the view-projection itself is used.
        const D3DXMATRIX worldViewProjection = world ? *world * v.viewProjection : v.viewProjection;
        fx->SetMatrix(h[kWorldViewProjection], &worldViewProjection);
    }
    if (h[kWorldView]) {
        const D3DXMATRIX worldView = world ? *world * v.view : v.view;
        fx->SetMatrix(h[kWorldView], &worldView);
    }
}

void FrameDrawPass::SetView(const View& v)
{
    // The new serial marks the view parameters of non-pooled effects as stale. BindMaterial
    // compares it with each effect's viewSet, so it sets them at most once per view.
    viewSerial_ = ++render_.Parts().lastViewSerial;
    IDirect3DDevice9* device = render_.device;
    device->SetTransform(D3DTS_VIEW, &v.view);
    device->SetTransform(D3DTS_PROJECTION, &v.projection);
    const D3DXMATRIX identity = Identity();
    // Fixed-function draws start from an identity world until SetShared gives them one.
    device->SetTransform(D3DTS_WORLD, &identity);

    CPEffectManager* manager = render_.Parts().effects;
    ID3DXEffect* shared = manager ? manager->firstShared : nullptr;
    if (!shared)
        return;
    // Pooled parameters are set once, through the manager's first shared effect and with the pool
    // handles.
    SetViewParameters(shared, manager->poolHandles, v);
    SetShared(v, nullptr);
}

// Sets a draw's world in three places: the device's fixed-function transform, the bound non-pooled
// effect and the pooled parameters. With a null world, the device transform keeps its last value,
// the own effect gets identity, and the pool gets the plain view and view-projection.
void FrameDrawPass::SetShared(const View& v, const D3DXMATRIX* world)
{
    if (world)
        render_.device->SetTransform(D3DTS_WORLD, world);
    // Set for every draw: a draw's world is rarely the one before it.
    if (own_ && world) {
        SetWorldParameters(own_->effect, own_->ownHandles, v, world);
    } else if (own_) {
        const D3DXMATRIX identity = Identity();
        SetWorldParameters(own_->effect, own_->ownHandles, v, &identity);
    }
    CPEffectManager* manager = render_.Parts().effects;
    ID3DXEffect* shared = manager ? manager->firstShared : nullptr;
    if (shared)
        SetWorldParameters(shared, manager->poolHandles, v, world);
}

// Without an effect, the draw runs once through the fixed-function pipeline. With one, it runs
// once for each pass that begins. If Begin fails, nothing is drawn, and DrawDynamicChunk detects
// this through meshDraws_.
template <class F> void FrameDrawPass::WithEffect(ID3DXEffect* fx, F&& draw)
{
    if (!fx) {
        draw();
        return;
    }
    UINT passes = 0;
    if (FAILED(fx->Begin(&passes, 0)))
        return;
    for (UINT p = 0; p < passes; ++p) {
        if (FAILED(fx->BeginPass(p)))
            continue;
        draw();
        fx->EndPass();
    }
    fx->End();
}

// SortBySource lists a static only when it has both buffers and at least one triangle, so pair is
// not null here. Each mesh gets its own world, and CommitChanges pushes the changed effect
// parameters inside the pass that has already begun.
void FrameDrawPass::DrawStatic(PRenderable* r, const View& view, const D3DXMATRIX* extra, ID3DXEffect* fx,
                               uint32_t drawn)
{
    auto* mesh = static_cast<CPRenderObject*>(r);
    const StaticBufferPair* pair = mesh->GetStaticBuffers();
    const D3DXMATRIX world = StaticWorld(*mesh, extra);
    SetShared(view, &world);
    if (fx)
        fx->CommitChanges();
    IDirect3DDevice9* device = render_.device;
    device->SetStreamSource(0, pair->vertexBuffer, 0, sizeof(MeshVertex));
    device->SetIndices(pair->indexBuffer);
    // Indices address the mesh's own buffer from vertex 0; the drawn_ entry made in SortBySource
    // is the one this draw covers.
    DrawMesh(pair->vertexBuffer, 0, 0, static_cast<uint32_t>(pair->vertexCount), 0,
             static_cast<uint32_t>(pair->triangleCount), drawn, 1);
}

// Issues one indexed triangle-list draw and records it together with the run of drawn_ entries
// from firstDrawn that it covers, so every pass of a multi-pass effect adds its own record.
void FrameDrawPass::DrawMesh(const IDirect3DVertexBuffer9* vertices, int32_t baseVertex, uint32_t minVertex,
                             uint32_t vertexCount, uint32_t startIndex, uint32_t primitives,
                             uint32_t firstDrawn, uint32_t drawnCount)
{
    render_.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, minVertex, vertexCount, startIndex,
                                         primitives);
    meshDraws_.push_back(
        {firstDrawn, drawnCount, vertices, baseVertex, minVertex, vertexCount, startIndex, primitives});
}

void FrameDrawPass::DrawRing(PRenderable* r, uint32_t drawn)
{
    // SortBySource found the ring unlocked and listed this drawable only when it had a placement
    // and both buffers.
    const PDynamicBufferRing* ring = render_.RenderQueue()->GetRing();
    const PDynamicBufferRing::Placement* p = ring->Find(r);
    IDirect3DDevice9* device = render_.device;
    device->SetStreamSource(0, ring->GetVertexBuffer(p->pair), 0, sizeof(MeshVertex));
    device->SetIndices(ring->GetIndexBuffer(p->pair));
    // The ring's indices start at baseVertex, so the base vertex index is firstVertex -
    // baseVertex. With firstVertex 100 and baseVertex 4, index 4 reads vertex 100, and 30 indices
    // make 10 triangles.
    DrawMesh(ring->GetVertexBuffer(p->pair), p->firstVertex - p->baseVertex,
             static_cast<uint32_t>(p->baseVertex), static_cast<uint32_t>(p->vertexCount),
             static_cast<uint32_t>(p->firstIndex), static_cast<uint32_t>(p->indexCount / 3), drawn, 1);
}

void FrameDrawPass::DrawDynamicChunk(ID3DXEffect* fx, size_t from, size_t to, const D3DXMATRIX& world,
                                     int camera)
{
    // Writes the drawables from..to into the frame buffers and draws them in one call. Fewer than
    // 3 indices make no triangle, and zero vertices leave nothing to draw.
    uint32_t vertices = 0, indices = 0;
    for (size_t k = from; k < to; ++k) {
        vertices += static_cast<uint32_t>(dynamicVertices_[k]);
        indices += static_cast<uint32_t>(dynamicIndices_[k]);
    }
    if (vertices == 0 || indices < 3 || !MakeFrameBuffers())
        return;
    DWORD flags = D3DLOCK_NOOVERWRITE;
    // Appending after the frame's earlier writes uses NOOVERWRITE, which promises the driver that
    // no region still in use is touched. A chunk that does not fit restarts both cursors at 0 and
    // discards the old contents. Because BeginScene sets the cursors to the capacity, the first
    // chunk of each frame always discards.
    if (vertexCursor_ + vertices > kFrameVertices || indexCursor_ + indices > kFrameIndices) {
        vertexCursor_ = indexCursor_ = 0;
        flags = D3DLOCK_DISCARD;
    }
    void* vertexData = nullptr;
    void* indexData = nullptr;
    if (FAILED(frameVertices_->Lock(vertexCursor_ * sizeof(MeshVertex), vertices * sizeof(MeshVertex),
                                    &vertexData, flags)))
        return;
    if (FAILED(frameIndices_->Lock(indexCursor_ * sizeof(uint16_t), indices * sizeof(uint16_t), &indexData,
                                   flags))) {
        // The vertex lock is undone so the vertex buffer is not left locked when the index lock
        // fails.
        frameVertices_->Unlock();
        return;
    }
    auto* v = static_cast<MeshVertex*>(vertexData);
    auto* i = static_cast<uint16_t*>(indexData);
    uint32_t base = 0;
    for (size_t k = from; k < to; ++k) {
        const auto nv = static_cast<uint32_t>(dynamicVertices_[k]);
        const auto ni = static_cast<uint32_t>(dynamicIndices_[k]);
        // A drawable that writes less than it counted leaves empty triangles.
        std::fill(i, i + ni, static_cast<uint16_t>(base));
        // base is the drawable's first vertex inside this chunk. Since the chunk's start,
        // vertexCursor_, is passed as the base vertex index, index base + j reaches vertex
        // vertexCursor_ + base + j. For example, drawables of 4 and 6 vertices get bases 0 and 4.
        dynamic_[k]->WriteGeometry(v, i, static_cast<uint16_t>(base), 1);
        v += nv;
        i += ni;
        base += nv;
    }
    frameVertices_->Unlock();
    frameIndices_->Unlock();

    IDirect3DDevice9* device = render_.device;
    const UINT firstVertex = vertexCursor_, firstIndex = indexCursor_;
    // drawn_ gets this chunk's entries only after the draw, so firstDrawn is the index the first
    // of them will take.
    const auto firstDrawn = static_cast<uint32_t>(drawn_.size());
    const size_t drawsBefore = meshDraws_.size();
    WithEffect(fx, [&] {
        device->SetStreamSource(0, frameVertices_, 0, sizeof(MeshVertex));
        device->SetIndices(frameIndices_);
        DrawMesh(frameVertices_, static_cast<int32_t>(firstVertex), 0, vertices, firstIndex, indices / 3,
                 firstDrawn, static_cast<uint32_t>(to - from));
    });
    // Listed only when a draw carried them (an effect that cannot begin
    // draws nothing).
    const bool carried = meshDraws_.size() > drawsBefore;
    uint32_t first = firstVertex, firstIndexOf = firstIndex;
    for (size_t k = from; carried && k < to; ++k) {
        const auto nv = static_cast<uint32_t>(dynamicVertices_[k]);
        drawn_.push_back({camera, dynamic_[k], frameVertices_, first, nv, world, firstIndexOf});
        first += nv;
        firstIndexOf += static_cast<uint32_t>(dynamicIndices_[k]);
    }
    // The cursors move on even when nothing was drawn, because the locked region has been written
    // either way.
    vertexCursor_ += vertices;
    indexCursor_ += indices;
}

// Returns the material's effect, or null for fixed-function drawing after clearing texture stage
// 0. own_ is set only for an effect outside the pool, and SetShared then gives that effect its
// world parameters.
ID3DXEffect* FrameDrawPass::BindMaterial(CPMaterial* material, const View& view)
{
    CPEffect* effect = material ? material->GetEffect() : nullptr;
    ID3DXEffect* fx = effect ? effect->effect : nullptr;
    own_ = nullptr;
    if (!fx) {
        render_.device->SetTexture(0, nullptr);
        return nullptr;
    }
    // An effect outside the pool takes the view and light the pool has.
    if (!effect->pooled) {
        if (effect->viewSet != viewSerial_) {
            SetViewParameters(fx, effect->ownHandles, view);
            effect->viewSet = viewSerial_;
        }
        own_ = effect;
    }
    if (effect->timeHandle)
        fx->SetFloat(effect->timeHandle, static_cast<float>(render_.Core().clocks.engineClock));
    if (const auto* textures = material->textureBlock.GetAs<CPTextureBlock>()) {
        // Binds only as many textures as both the effect has handles and the block has textures. A
        // missing texture clears its slot, and a 2D texture is preferred over a cube one.
        const size_t n = std::min(effect->textureHandles.size(), static_cast<size_t>(textures->GetCount()));
        for (size_t t = 0; t < n; ++t) {
            const CPTexture* texture = textures->GetTexture(static_cast<int32_t>(t));
            IDirect3DBaseTexture9* base = nullptr;
            if (texture)
                base = texture->texture ? static_cast<IDirect3DBaseTexture9*>(texture->texture)
                                        : static_cast<IDirect3DBaseTexture9*>(texture->cubeTexture);
            fx->SetTexture(effect->textureHandles[t], base);
        }
    }
    return fx;
}

void FrameDrawPass::SortBySource(const std::vector<PRenderable*>& objects, const D3DXMATRIX* extra,
                                 const D3DXMATRIX& world, int camera)
{
    // Splits a block's drawables by where their geometry lives. Statics and ring placements are
    // listed in drawn_ at once, with the index of each entry kept beside it for the draw. Statics
    // carry their own world, and the rest carry the block's world.
    const PDynamicBufferRing* ring = render_.RenderQueue()->GetRing();
    // A locked ring is still being filled, so its placements are not drawn from; those drawables
    // fall to the written path.
    const bool ringReady = ring && !ring->IsLocked();
    statics_.clear();
    ringed_.clear();
    staticsDrawn_.clear();
    ringedDrawn_.clear();
    dynamic_.clear();
    for (PRenderable* r : objects) {
        if (r->IsStatic()) {
            // A static drawable writes no geometry: without cached buffers
            // there is nothing to draw.
            const CPRenderObject* mesh = r->ToMesh();
            const StaticBufferPair* pair = mesh ? mesh->GetStaticBuffers() : nullptr;
            if (pair && pair->vertexBuffer && pair->indexBuffer && pair->triangleCount > 0) {
                statics_.push_back(r);
                staticsDrawn_.push_back(static_cast<uint32_t>(drawn_.size()));
                drawn_.push_back({camera, r, pair->vertexBuffer, 0, static_cast<uint32_t>(pair->vertexCount),
                                  StaticWorld(*mesh, extra)});
            }
            continue;
        }
        const PDynamicBufferRing::Placement* p = ringReady ? ring->Find(r) : nullptr;
        // A placement with fewer than 3 indices or a missing buffer is written afresh instead.
        if (p && p->indexCount >= 3 && ring->GetVertexBuffer(p->pair) && ring->GetIndexBuffer(p->pair)) {
            ringed_.push_back(r);
            ringedDrawn_.push_back(static_cast<uint32_t>(drawn_.size()));
            drawn_.push_back({camera, r, ring->GetVertexBuffer(p->pair),
                              static_cast<uint32_t>(p->firstVertex), static_cast<uint32_t>(p->vertexCount),
                              world, static_cast<uint32_t>(p->firstIndex)});
        } else {
            dynamic_.push_back(r);
        }
    }
}

void FrameDrawPass::DrawBuffered(ID3DXEffect* fx, const View& view, const D3DXMATRIX* extra,
                                 const D3DXMATRIX& world)
{
    // Statics and ring placements share one Begin/End of the effect. In each pass, every static
    // sets its own world, and then the ring drawables set the block world once and draw with it.
    if (statics_.empty() && ringed_.empty())
        return;
    WithEffect(fx, [&] {
        for (size_t k = 0; k < statics_.size(); ++k)
            DrawStatic(statics_[k], view, extra, fx, staticsDrawn_[k]);
        if (ringed_.empty())
            return;
        SetShared(view, &world);
        if (fx)
            fx->CommitChanges();
        for (size_t k = 0; k < ringed_.size(); ++k)
            DrawRing(ringed_[k], ringedDrawn_[k]);
    });
}

void FrameDrawPass::DrawWritten(ID3DXEffect* fx, const View& view, const D3DXMATRIX& world, int camera)
{
    SetShared(view, &world);
    // Keeps only drawables whose counts are positive and fit the buffers. dynamic_ is compacted in
    // place so it stays parallel to the two count lists, and the survivors are then cut greedily
    // into chunks.
    dynamicVertices_.clear();
    dynamicIndices_.clear();
    size_t kept = 0;
    for (PRenderable* r : dynamic_) {
        const int v = r->GetVertexCount();
        const int i = r->GetIndexCount();
        // What one draw of 16-bit indices cannot hold is not drawn.
        if (v <= 0 || i <= 0 || static_cast<uint32_t>(v) > kFrameVertices ||
            static_cast<uint32_t>(i) > kFrameIndices)
            continue;
        dynamic_[kept++] = r;
        dynamicVertices_.push_back(v);
        dynamicIndices_.push_back(i);
    }
    dynamic_.resize(kept);
    // As many drawables as the frame's buffer holds go in one chunk.
    size_t from = 0;
    uint32_t vertices = 0, indices = 0;
    for (size_t k = 0; k < dynamic_.size(); ++k) {
        const auto v = static_cast<uint32_t>(dynamicVertices_[k]);
        const auto i = static_cast<uint32_t>(dynamicIndices_[k]);
        // Take a capacity of C vertices and drawables of 0.6C, 0.3C and 0.5C. The third would
        // bring the sum to 1.4C, so the first two are drawn as one chunk and the third starts the
        // next. The check never fires at k = 0, so no empty chunk is cut.
        if (vertices + v > kFrameVertices || indices + i > kFrameIndices) {
            DrawDynamicChunk(fx, from, k, world, camera);
            from = k;
            vertices = indices = 0;
        }
        vertices += v;
        indices += i;
    }
    // Draws the last chunk; with no drawable left, it draws nothing.
    DrawDynamicChunk(fx, from, dynamic_.size(), world, camera);
}

void FrameDrawPass::DrawBlockObjects(CPMaterial* material, const std::vector<PRenderable*>& objects,
                                     const View& view, const D3DXMATRIX* extra, int camera)
{
    // The order matters. The material is bound first so own_ and the view parameters are set; the
    // sort fills the lists that the two draw steps read; buffered geometry draws before written
    // geometry. own_ is cleared at the end so later view changes do not touch this effect.
    ID3DXEffect* fx = BindMaterial(material, view);
    // The block world is the extra matrix or identity; statics still combine their own world with
    // extra.
    const D3DXMATRIX world = extra ? *extra : Identity();
    SortBySource(objects, extra, world, camera);
    DrawBuffered(fx, view, extra, world);
    if (!dynamic_.empty())
        DrawWritten(fx, view, world, camera);
    own_ = nullptr;
}

void FrameDrawPass::DrawShadows(const std::vector<CPIVBlock*>& blocks, const View& view,
                                const D3DXMATRIX& flatten)
{
    // Casters grouped by their shadow material, in the order first met.
    std::vector<std::pair<CPMaterial*, std::vector<PRenderable*>>> groups;
    // Each shadow material is bound once for all its casters across all blocks. Casters draw with
    // flatten as the extra matrix and with the shadow drawn number as their camera in drawn_.
    for (const CPIVBlock* block : blocks) {
        for (PRenderable* r : block->GetObjects()) {
            const CPRenderObject* mesh = r->ToMesh();
            const CPGameObject* owner = mesh ? mesh->GetOwner() : nullptr;
            // Casters only: the ground, road and scenery hold a shadow
            // material from their material blocks but cast no shadow.
            if (!owner || !owner->IsShadowCaster() || !owner->GetShadow())
                continue;
            auto* material = owner->GetShadowMaterial().GetAs<CPMaterial>();
            if (!material)
                continue;
            // A linear search keeps the groups in first-met order.
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == material; });
            if (it == groups.end())
                it = groups.insert(groups.end(), {material, {}});
            it->second.push_back(r);
        }
    }
    for (const auto& [material, casters] : groups)
        DrawBlockObjects(material, casters, view, &flatten, kShadowCamera + kShadowDrawn);
}

void FrameDrawPass::DrawLines(const View& view)
{
    std::vector<MeshVertex>& lines = render_.lines;
    // Draws the collected debug lines as vertex pairs in the first camera's view, unlit and
    // untextured; an odd last vertex is ignored. The list is emptied either way, so lines last one
    // frame.
    if (lines.size() >= 2) {
        IDirect3DDevice9* device = render_.device;
        SetView(view);
        device->SetFVF(kMeshVertexFvf);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(lines.size() / 2), lines.data(),
                                sizeof(MeshVertex));
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
    }
    lines.clear();
    render_.hasLines = false;
}

void FrameDrawPass::DrawFade()
{
    // Fade 0 is black, the maximum fade full brightness: the black quad
    // covers what is missing to the maximum.
    const float missing = static_cast<float>(render_.maxFade) - render_.fade;
    // With maxFade 255 and fade 155, 100 is missing, which gives a black quad at alpha 100. The
    // value is clamped to 0..255, and nothing is drawn at 0.
    const int alpha = missing >= 255.0f ? 255 : missing > 0.0f ? static_cast<int>(missing) : 0;
    if (alpha <= 0)
        return;
    IDirect3DDevice9* device = render_.device;
    // These states are not restored here; BeginScene sets them again at the start of the next
    // frame.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(kScreenVertexFvf);
    device->SetTexture(0, nullptr);
    const float w = static_cast<float>(render_.Core().settings.ScreenWidth);
    const float h = static_cast<float>(render_.Core().settings.ScreenHeight);
    const D3DCOLOR colour = static_cast<D3DCOLOR>(alpha) << 24;
    // The vertices are shifted half a pixel so that texel and pixel centres meet on Direct3D 9,
    // and the two-triangle strip covers the whole screen.
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0, 1, colour, 0, 0},
                                  {w - 0.5f, -0.5f, 0, 1, colour, 1, 0},
                                  {-0.5f, h - 0.5f, 0, 1, colour, 0, 1},
                                  {w - 0.5f, h - 0.5f, 0, 1, colour, 1, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

void FrameDrawPass::ReleaseBlurPicture()
{
    // Clearing the held flag keeps a recreated texture from being blended before it holds a
    // picture.
    if (blurPicture_)
        blurPicture_->Release();
    blurPicture_ = nullptr;
    blurPictureHeld_ = false;
}

void FrameDrawPass::DrawMotionBlur()
{
    // Blends the previous frame's picture over the new one and then saves the new one. When the
    // blur is off or the grid is empty, nothing is drawn.
    if (render_.Core().settings.MotionBlurEnabled == 0 || render_.motionBlurOn == 0 ||
        render_.gridColumns <= 0 || render_.gridRows <= 0) {
        blurPictureHeld_ = false; // a blur starting later starts from its own frame
        return;
    }
    IDirect3DDevice9* device = render_.device;
    // Made on first use at the screen size, as a default-pool render target so it can take a
    // back-buffer copy; it is released on a lost device.
    if (!blurPicture_ && FAILED(device->CreateTexture(static_cast<UINT>(render_.Core().settings.ScreenWidth),
                                                      static_cast<UINT>(render_.Core().settings.ScreenHeight),
                                                      1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                      D3DPOOL_DEFAULT, &blurPicture_, nullptr))) {
        blurPicture_ = nullptr;
        return;
    }

    // The previous picture over this one, through the grid: each vertex
    // pushed away from the blur centre by the radial amount, so the older
    // picture lies a little enlarged over the new one, at the blur alpha
    // times the motion blur amount.
    const float share = std::clamp(render_.motionBlurAmount, 0.0f, 1.0f);
    // A blur alpha of 128 and an amount of 0.5 give alpha 64; the amount is clamped to 0..1 first.
    const auto alpha = static_cast<D3DCOLOR>(static_cast<float>(render_.blurAlpha) * share);
    if (blurPictureHeld_ && alpha > 0) {
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(kScreenVertexFvf);
        device->SetTexture(0, blurPicture_);
        // Colour comes from the picture and alpha from the vertex colour. Clamped addressing keeps
        // the pushed-out edges from wrapping to the far side.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // The strips run top, bottom, top, ...: counter-clockwise on the
        // screen, which the race's culling would drop.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Each row of cells as one strip.
        const auto columns = static_cast<size_t>(render_.gridColumns);
        // The grid has rows + 1 lines of columns + 1 vertices each, in row-major order. A strip of
        // 2(columns + 1) vertices makes 2·columns triangles: 10 vertices and 8 triangles for 4
        // columns.
        std::vector<ScreenVertex> strip(2 * (columns + 1));
        auto place = [&](size_t k) {
            ScreenVertex v = render_.blurGrid[k];
            v.x += render_.blurOffsets[k].x * render_.radialBlurAmount;
            v.y += render_.blurOffsets[k].y * render_.radialBlurAmount;
            v.colour = (alpha << 24) | 0x00FFFFFFu;
            return v;
        };
        for (size_t row = 0; row < static_cast<size_t>(render_.gridRows); ++row) {
            for (size_t j = 0; j <= columns; ++j) {
                strip[2 * j] = place(row * (columns + 1) + j);
                strip[2 * j + 1] = place((row + 1) * (columns + 1) + j);
            }
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(2 * columns), strip.data(),
                                    sizeof(ScreenVertex));
        }
        // The default states of the stage again.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }

    // This picture, blurred, is the next frame's previous one.
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // The copy is made after the overlay, so the next frame blends a picture that already holds
    // this blur. DrawFade runs later, so the copy holds no fade. The picture counts as held only
    // when every step of the copy succeeds.
    blurPictureHeld_ = false;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        if (SUCCEEDED(blurPicture_->GetSurfaceLevel(0, &copy))) {
            blurPictureHeld_ = SUCCEEDED(device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE));
            copy->Release();
        }
        back->Release();
    }
}

bool FrameDrawPass::ReadyDevice()
{
    IDirect3DDevice9* device = render_.device;
    // A lost device cannot draw yet, so the frame is dropped. A device ready for reset is reset
    // with the stored back-buffer size, its states are set again, and drawing goes on.
    const HRESULT state = device->TestCooperativeLevel();
    if (state == D3DERR_DEVICELOST)
        return false;
    if (state == D3DERR_DEVICENOTRESET) {
        if (FAILED(ResetDevice(render_.Parts(), device, &presentParameters)))
            return false;
        // A reset device starts from its own defaults.
        render_.SetDefaultStates();
    }
    return true;
}

bool FrameDrawPass::DropFrame()
{
    // Keeps the per-frame cycle going on a dropped frame: the queue starts the next frame, and the
    // lines and lights collected for this one are discarded. The false is Render's result.
    Begin();
    render_.lines.clear();
    render_.hasLines = false;
    render_.lightCount = 0;
    return false;
}

void FrameDrawPass::BeginScene()
{
    IDirect3DDevice9* device = render_.device;
    // Clears to the fog colour, with depth at its far value 1.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, render_.fogColour, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // The first write of the frame starts the dynamic buffer afresh.
    vertexCursor_ = kFrameVertices;
    indexCursor_ = kFrameIndices;
}

std::vector<FrameDrawPass::CameraView> FrameDrawPass::DrawingCameras() const
{
    // Skips entries without a camera, and the menu camera while a level is loaded, then fills each
    // view. A perspective camera updates itself and gives its own matrices; any other camera has
    // them derived here.
    std::vector<CameraView> cameras;
    for (const auto& [number, entry] : render_.cameras) {
        auto* camera = entry.camera.GetAs<CPBaseCamera>();
        if (!camera || (number == kMenuCamera && render_.Core().level))
            continue;
        cameras.push_back({&entry, camera, {}});
    }
    for (CameraView& c : cameras) {
        View& v = c.view;
        if (auto* perspective = dynamic_cast<CPPerspectiveCamera*>(c.camera)) {
            perspective->Update();
            v = {perspective->view, perspective->projection, perspective->viewProjection,
                 perspective->inverseView, perspective->eye};
        } else {
            const CPBaseCamera& b = *c.camera;
            v.view = b.view;
            v.projection = b.projection;
            v.viewProjection = b.view * b.projection;
            if (!D3DXMatrixInverse(&v.inverseView, nullptr, &v.view))
                v.inverseView = Identity();
            // The eye is the translation row of the inverse view, which is the camera's place in
            // the world.
            v.eye = {v.inverseView._41, v.inverseView._42, v.inverseView._43};
        }
    }
    return cameras;
}

void FrameDrawPass::QueueParticles(PRenderQueue* queue) const
{
    PParticleRegistry* particles = render_.Parts().particles;
    if (!particles || !queue)
        return;
    // Each active kind is queued once, compared by object pointer.
    std::vector<const CPObject*> seen;
    for (const CPObjectRef& kind : particles->GetActiveTypes()) {
        if (std::find(seen.begin(), seen.end(), kind.Get()) != seen.end())
            continue;
        seen.push_back(kind.Get());
        queue->AddRenderable(kind.GetAs<ParticleKind>());
    }
}

void FrameDrawPass::DrawSky(const std::vector<CameraView>& cameras, float frameTime)
{
    // If drawing the sky did not apply the lights itself (the counter is unchanged), they are
    // applied here, so they are in place for the camera draws.
    const int32_t applied = render_.lightsApplied;
    if (Skyscape* sky = render_.GetSky(); sky && sky->IsValid()) {
        // The sky's effects draw in the sky's view, with no world of their own.
        D3DXMATRIX skyViewProjection = Identity();
        if (!cameras.empty()) {
            const View skyView = SkyView(cameras[0].view);
            SetView(skyView);
            skyViewProjection = skyView.viewProjection;
        }
        // The pointer refers to a local and is cleared once the sky is drawn. Without cameras, the
        // sky draws with an identity matrix and no view set.
        render_.skyDrawer.worldViewProjection = &skyViewProjection;
        sky->Render(frameTime);
        render_.skyDrawer.worldViewProjection = nullptr;
    }
    if (render_.lightsApplied == applied)
        render_.ApplyLights();
    // The sky may leave another vertex format set, and mesh draws need the mesh format.
    render_.device->SetFVF(kMeshVertexFvf);
}

void FrameDrawPass::DrawCameras(const std::vector<CameraView>& cameras, const std::vector<CPIVBlock*>& blocks)
{
    // Blocks come sorted by material type, and next walks them once. Each camera draws the blocks
    // below the next camera's number, and the last camera takes the rest. For example, cameras 0,
    // 10 and 20 draw types below 10, types 10 to 19, and types 20 and up. render_.viewProjection
    // is the first camera's.
    size_t next = 0;
    for (size_t k = 0; k < cameras.size(); ++k) {
        const int32_t number = cameras[k].entry->number;
        const int32_t upTo = k + 1 < cameras.size() ? cameras[k + 1].entry->number : INT32_MAX;
        const View& v = cameras[k].view;
        if (k == 0)
            render_.viewProjection = v.viewProjection;
        SetView(v);
        for (; next < blocks.size() && blocks[next]->GetMaterialType() < upTo; ++next) {
            DrawBlockObjects(blocks[next]->GetMaterial(), blocks[next]->GetObjects(), v, nullptr, number);
            // Marks the block as drawn this frame.
            blocks[next]->ready = 1;
        }
        // Shadows draw after the shadow camera's own blocks and search every block for casters,
        // but only when that camera has a fixed matrix to flatten with.
        if (number == kShadowCamera && cameras[k].entry->usesFixedMatrix)
            DrawShadows(blocks, v, cameras[k].entry->fixedMatrix);
    }
}

bool FrameDrawPass::Render(float frameTime)
{
    PRenderQueue* queue = render_.RenderQueue();
    // Cleared before the device check, so a dropped frame leaves both lists empty.
    drawn_.clear();
    meshDraws_.clear();
    if (!ReadyDevice())
        return DropFrame();
    BeginScene();

    // The particle kinds with live particles draw like the queued objects,
    // each once however often the registry lists it.
    QueueParticles(queue);
    // The cameras draw in ascending number; each draws the material types
    // from its number up to the next one's, the first also every type below
    // its own.
    const std::vector<CameraView> cameras = DrawingCameras();
    // The sky draws around the first camera's eye, turned as it looks, and
    // reaches past its far plane; the depth it leaves is cleared.
    DrawSky(cameras, frameTime);
    const std::vector<CPIVBlock*> blocks = queue ? queue->SortedFrameBlocks() : std::vector<CPIVBlock*>{};
    DrawCameras(cameras, blocks);

    if (!cameras.empty())
        DrawLines(cameras[0].view);
    else
        render_.lines.clear(), render_.hasLines = false;
    DrawMotionBlur();
    DrawFade();

    render_.device->EndScene();
    render_.device->Present(nullptr, nullptr, nullptr, nullptr);
    // Starts the queue's next frame once this one is presented.
    Begin();
    return true;
}
