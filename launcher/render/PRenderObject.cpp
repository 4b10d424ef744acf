/*
 * Implements the mesh drawable of a game object. Local vertices go through UpdateWorldVertices
 * into world space by the owner's matrix, and WriteGeometry then sends them into the frame's
 * dynamic buffers, either through the vertex effects or copied straight, with indices offset by
 * the caller's base vertex. Static meshes skip this path and instead share a cached buffer record
 * of the renderer. CopyFrom and CopyFor duplicate a mesh, giving the copy its own effect clones.
 */
#include "PRenderObject.h"

#include "PGameObject.h"
#include "PRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// dst[i] = src[i] + base in 16-bit arithmetic. The two never overlap, and
// blocks of a fixed 16 let the compiler keep each block in vector registers.
void OffsetIndices(uint16_t* __restrict dst, const uint16_t* __restrict src, size_t n, uint16_t base)
{
    // Fixed blocks of 16 first, then the tail: for n = 40, two blocks cover 0..31 and the tail
    // loop does 32..39.
    constexpr size_t kBlock = 16;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t k = 0; k < kBlock; ++k)
            dst[i + k] = static_cast<uint16_t>(src[i + k] + base);
    for (; i < n; ++i)
        dst[i] = static_cast<uint16_t>(src[i] + base);
}

} // namespace

CPRenderObject::CPRenderObject(CoreParts& core, const RenderParts& parts, CPGameObject* owner,
                               PRender* render)
    : PRenderable(core, parts), owner_(owner), render_(render)
{
    D3DXMatrixIdentity(&worldMatrix_);
}

CPRenderObject::~CPRenderObject() = default;

void CPRenderObject::SetStaticBuffers(StaticBufferPair* buffers)
{
    // The pointer shares ownership with the cache, so a record the cache later releases stays
    // alive for this mesh.
    staticBuffers_ = buffers ? buffers->weak_from_this().lock() : nullptr;
}

void CPRenderObject::AddVertexEffect(std::unique_ptr<CPStageModifier> effect)
{
    if (effect)
        effects_.push_back(std::move(effect));
}

void CPRenderObject::UpdateWorldVertices()
{
    if (static_)
        return;
    // Without an owner the mesh's own world matrix places it.
    const D3DXMATRIX& m = owner_ ? owner_->GetWorldMatrix() : worldMatrix_;
    // The smaller size guards against the two lists differing in length.
    const size_t n = std::min(localVertices_.size(), worldVertices_.size());
    for (size_t i = 0; i < n; ++i) {
        const MeshVertex& l = localVertices_[i];
        MeshVertex& w = worldVertices_[i];
        PlaceVertex(l, w, m);
        w.diffuse = l.diffuse;
    }
    if (!deformable_)
        return;
    for (DamagePart& part : damageParts_) {
        // Wrecked parts (damage 1 or more) keep their boxes where they last were.
        if (part.damage >= 1.0f)
            continue;
        // Local then world, in D3DX row-vector order.
        part.box.SetWorldMatrix(part.box.GetLocalMatrix() * m);
        part.box.RecomputePlanes();
    }
}

void CPRenderObject::WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int)
{
    if (static_ || worldVertices_.empty())
        return;
    // Clearing the flag lets later frames reuse the world vertices until the owner moves again.
    if (owner_ && owner_->GetWorldChanged()) {
        UpdateWorldVertices();
        owner_->SetWorldChanged(false);
    }
    // Never more than the local count the caller made room for.
    const int count = static_cast<int>(std::min(worldVertices_.size(), localVertices_.size()));
    if (!effects_.empty()) {
        // The first effect reads the world vertices; each later one works in place on the
        // destination, so the order added matters.
        effects_.front()->Apply(vertexDst, worldVertices_.data(), count, Core().clocks.frameTime);
        for (size_t i = 1; i < effects_.size(); ++i)
            effects_[i]->Apply(vertexDst, vertexDst, count, Core().clocks.frameTime);
    } else if (count > 0) {
        std::memcpy(vertexDst, worldVertices_.data(), sizeof(MeshVertex) * static_cast<size_t>(count));
    }
    // For example, base 100 turns index 3 into 103; 65535 + 2 wraps to 1.
    OffsetIndices(indexDst, indices_.data(), indices_.size(), baseVertex);
}

void CPRenderObject::CopyIndices(uint16_t* dst, uint16_t*, uint16_t* first, uint16_t* last)
{
    if (worldVertices_.empty() || indices_.empty())
        return;
    // Raw indices, with no base offset.
    std::copy(indices_.begin(), indices_.end(), dst);
    *first = indices_.front();
    *last = indices_.back();
}

void CPRenderObject::CopyFrom(CPObjectRef sourceRef)
{
    auto* source = sourceRef.GetAs<CPRenderObject>();
    if (!source || source == this)
        return;
    owner_ = source->owner_;
    render_ = source->render_;
    TreeChanged();
    Changed();
    localVertices_ = source->localVertices_;
    worldVertices_ = source->worldVertices_;
    indices_ = source->indices_;
    material_ = source->material_;
    SetStatic(source->IsStatic());
    // Fetches, or makes, the renderer's cached buffers under the copied name; these may be null.
    if (IsStatic()) {
        staticBufferName_ = source->staticBufferName_;
        if (render_)
            SetStaticBuffers(render_->GetStaticBuffers(staticBufferName_, localVertices_.data(),
                                                       indices_.data(), GetVertexCount(), GetIndexCount()));
    }
    effects_.clear();
    for (const auto& effect : source->effects_)
        effects_.push_back(effect->Clone());
}

void CPRenderObject::TransformVertices(const D3DXMATRIX& m)
{
    Changed();
    for (MeshVertex& v : localVertices_)
        PlaceVertex(v, v, m);
}

std::unique_ptr<CPObject> CPRenderObject::CopyFor(CPGameObject* owner) const
{
    auto copy = std::make_unique<CPRenderObject>(Core(), Parts(), owner, render_);
    copy->CopyFrom(CPObjectRef(const_cast<CPRenderObject*>(this)));
    // CopyFrom took the source's owner, so the requested owner is set afterwards; the world matrix
    // is not copied by CopyFrom.
    copy->owner_ = owner;
    copy->worldMatrix_ = worldMatrix_;
    return copy;
}
