/*
 * Manages the ring's Direct3D buffer pairs and the bookkeeping of one fill. Lock makes any missing
 * buffers, locks the current pair and zeroes the per-lock counters. AppendMesh copies each
 * renderable's geometry at the cursors and records a Placement for it. Unlock releases the lock
 * and moves the ring to the next pair. Placements and baseVertex_ last until Reset, so indices
 * keep rising over a whole fill even when it spans several locks. On device loss every buffer is
 * released; after the reset they are rebuilt only if a full set was ever made.
 */
#include "PDynamicBufferRing.h"

#include "PRenderObject.h"
#include "dxerr9.h"

#include <algorithm>

namespace {

constexpr const char* kBufferSource = "Render\\PIVertexBuffer";
constexpr int kVertexLockLine = 167;
constexpr int kIndexLockLine = 190;
constexpr DWORD kAppendLock = D3DLOCK_NOSYSLOCK;
constexpr DWORD kDiscardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
constexpr int64_t kIndexRange = 65536; // vertices a 16-bit index reaches

} // namespace

// Counts and capacities below 1 become 1. A ring therefore always has at least one pair, and the
// modulo in Unlock never divides by zero.
PDynamicBufferRing::PDynamicBufferRing(ObjectRecords& records, RenderParts& parts, IDirect3DDevice9* device,
                                       int pairCount, UINT vertexCapacity, UINT indexCapacity)
    : CPObject(records), DeviceListener(parts), device_(device), pairCount_(std::max(pairCount, 1)),
      vertexCapacity_(std::max(vertexCapacity, 1u)), indexCapacity_(std::max(indexCapacity, 1u))
{
    // Slots start null; the buffers themselves are created by MakeBuffers at the first Lock.
    vertexBuffers_.assign(static_cast<size_t>(pairCount_), nullptr);
    indexBuffers_.assign(static_cast<size_t>(pairCount_), nullptr);
}

PDynamicBufferRing::~PDynamicBufferRing()
{
    ReleaseBuffers();
}

// Creates only the buffers still missing, so calling it on every Lock costs nothing once all
// exist. It returns false at the first pair it cannot complete and leaves made_ as it was. Buffers
// created before the failure stay for the next attempt.
bool PDynamicBufferRing::MakeBuffers()
{
    if (!device_)
        return false;
    for (int i = 0; i < pairCount_; ++i) {
        auto& vb = vertexBuffers_[static_cast<size_t>(i)];
        auto& ib = indexBuffers_[static_cast<size_t>(i)];
        if (!vb && FAILED(device_->CreateVertexBuffer(vertexCapacity_ * sizeof(MeshVertex),
                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kMeshVertexFvf,
                                                      D3DPOOL_DEFAULT, &vb, nullptr)))
            vb = nullptr;
        if (!ib && FAILED(device_->CreateIndexBuffer(indexCapacity_ * sizeof(uint16_t),
                                                     D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                     D3DPOOL_DEFAULT, &ib, nullptr)))
            ib = nullptr;
        if (!vb || !ib)
            return false;
    }
    // made_ records that a full set existed once; OnResetDevice checks it before rebuilding.
    made_ = true;
    return true;
}

void PDynamicBufferRing::ReleaseBuffers()
{
    if (locked_) {
        // The device takes locked buffers with it; drop the lock state only.
        locked_ = 0;
        vertexCursor_ = vertexStart_ = nullptr;
        indexCursor_ = indexStart_ = nullptr;
    }
    for (auto& vb : vertexBuffers_) {
        if (vb)
            vb->Release();
        vb = nullptr;
    }
    for (auto& ib : indexBuffers_) {
        if (ib)
            ib->Release();
        ib = nullptr;
    }
}

bool PDynamicBufferRing::Lock(int vertexCount, int indexCount, bool lockVertices, int pair)
{
    if (locked_)
        return false;
    if (pair != -1) {
        if (pair < 0 || pair >= pairCount_)
            return false;
        current_ = pair;
    }
    if (vertexCount < 0 || indexCount < 0)
        return false;
    // With appendMode set, only NOSYSLOCK is used and the pair's previous contents stay. Otherwise
    // DISCARD lets the driver hand back fresh memory.
    const DWORD flags = appendMode ? kAppendLock : kDiscardLock;
    // Each lock counts from the front of the pair. baseVertex_ is deliberately left alone, so
    // index values keep rising across the locks of one fill.
    counters_[0] = counters_[1] = 0;
    indicesWritten_ = 0;
    verticesWritten_ = 0;

    // A failed creation is not returned here. It becomes D3DERR_INVALIDCALL below, so it is
    // reported like a failed lock.
    const bool haveBuffers = MakeBuffers();
    IDirect3DVertexBuffer9* vb = vertexBuffers_[static_cast<size_t>(current_)];
    IDirect3DIndexBuffer9* ib = indexBuffers_[static_cast<size_t>(current_)];

    void* vertexData = nullptr;
    if (lockVertices) {
        const HRESULT hr =
            haveBuffers && vb
                ? vb->Lock(0, static_cast<UINT>(vertexCount) * sizeof(MeshVertex), &vertexData, flags)
                : D3DERR_INVALIDCALL;
        if (FAILED(hr)) {
            DXErrorReport(kBufferSource, kVertexLockLine, hr);
            return false;
        }
    }
    void* indexData = nullptr;
    // indicesWritten_ was zeroed above, so the index lock always starts at offset 0.
    const HRESULT hr = haveBuffers && ib
                           ? ib->Lock(static_cast<UINT>(indicesWritten_) * sizeof(uint16_t),
                                      static_cast<UINT>(indexCount) * sizeof(uint16_t), &indexData, flags)
                           : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        DXErrorReport(kBufferSource, kIndexLockLine, hr);
        // Undoes the vertex lock so that a failed Lock leaves nothing locked.
        if (lockVertices && vb)
            vb->Unlock();
        return false;
    }
    vertexCursor_ = vertexStart_ = static_cast<MeshVertex*>(vertexData);
    indexCursor_ = indexStart_ = static_cast<uint16_t*>(indexData);
    // Room is what appends may fill: the requested count capped by capacity, or the whole capacity
    // for a count of 0. For example, 0 gives 65536 with the default capacity. Without a vertex
    // lock the room is 0.
    vertexRoom_ =
        lockVertices ? (vertexCount ? std::min<int64_t>(vertexCount, vertexCapacity_) : vertexCapacity_) : 0;
    indexRoom_ = indexCount ? std::min<int64_t>(indexCount, indexCapacity_) : indexCapacity_;
    locked_ = 1;
    return true;
}

void PDynamicBufferRing::Unlock(bool unlockVertices)
{
    if (!locked_)
        return;
    // The vertex buffer is unlocked only if it was locked, which vertexStart_ shows; an index-only
    // lock is matched correctly.
    if (unlockVertices && vertexStart_)
        vertexBuffers_[static_cast<size_t>(current_)]->Unlock();
    indexBuffers_[static_cast<size_t>(current_)]->Unlock();
    // Advancing after every unlock makes the next Lock with pair -1 use the other pair. With 2
    // pairs the order is 0, 1, 0, and so on.
    current_ = (current_ + 1) % pairCount_;
    locked_ = 0;
    vertexCursor_ = vertexStart_ = nullptr;
    indexCursor_ = indexStart_ = nullptr;
}

bool PDynamicBufferRing::AppendMesh(PRenderable* r)
{
    if (!r || !locked_ || !vertexCursor_ || !indexCursor_ || r->IsStatic())
        return false;
    const int vertexCount = r->GetVertexCount();
    const int indexCount = r->GetIndexCount();
    // A renderable gets one placement per fill; a second append is refused until Reset or Forget.
    if (vertexCount <= 0 || indexCount < 0 || appended_.contains(r))
        return false;
    // All three limits are checked before anything is written, so a refused mesh leaves the
    // cursors and counters unchanged. The last test keeps indices within 16 bits. For example,
    // with baseVertex_ at 65000, a 600-vertex mesh is refused because 65600 > 65536.
    if (verticesWritten_ + static_cast<int64_t>(vertexCount) > vertexRoom_ ||
        indicesWritten_ + static_cast<int64_t>(indexCount) > indexRoom_ ||
        baseVertex_ + static_cast<int64_t>(vertexCount) > kIndexRange)
        return false;

    // Recorded with the counters as they stand before the write, so firstVertex and firstIndex
    // point where this mesh begins.
    appended_.emplace(
        r, Placement{current_, verticesWritten_, baseVertex_, indicesWritten_, vertexCount, indexCount});
    // baseVertex_ is passed so the indices written point at this mesh's vertices within the pair.
    r->WriteGeometry(vertexCursor_, indexCursor_, static_cast<uint16_t>(baseVertex_), 1);
    vertexCursor_ += vertexCount;
    indexCursor_ += indexCount;
    indicesWritten_ += indexCount;
    verticesWritten_ += vertexCount;
    baseVertex_ += vertexCount;
    return true;
}

// Clears only the bookkeeping; buffer contents and the current pair stay as they are.
void PDynamicBufferRing::Reset()
{
    appended_.clear();
    baseVertex_ = 0;
}

const PDynamicBufferRing::Placement* PDynamicBufferRing::Find(const PRenderable* r) const
{
    const auto it = appended_.find(r);
    return it == appended_.end() ? nullptr : &it->second;
}

// A pair out of range gives null instead of indexing the vector.
IDirect3DVertexBuffer9* PDynamicBufferRing::GetVertexBuffer(int pair) const
{
    return pair >= 0 && pair < pairCount_ ? vertexBuffers_[static_cast<size_t>(pair)] : nullptr;
}

IDirect3DIndexBuffer9* PDynamicBufferRing::GetIndexBuffer(int pair) const
{
    return pair >= 0 && pair < pairCount_ ? indexBuffers_[static_cast<size_t>(pair)] : nullptr;
}

void PDynamicBufferRing::OnLostDevice()
{
    // What was appended goes with the buffers; those meshes draw as dynamic
    // geometry until the next fill.
    ReleaseBuffers();
    Reset();
}

// A ring that was never locked stays without buffers until its first Lock.
void PDynamicBufferRing::OnResetDevice()
{
    if (made_)
        MakeBuffers();
}
