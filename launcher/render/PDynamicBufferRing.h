#pragma once
// A ring of dynamic vertex and index buffer pairs used in turn. A fill locks
// the current pair, appends each mesh once, and its unlock moves the ring on
// to the next pair. The level loader fills it once per level with the meshes
// marked for batching; the frame pass draws those meshes from where the ring
// recorded them.
#include "PDeviceListener.h"
#include "PMeshVertex.h"
#include "PObject.h"
#include "d3d9.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class PRenderable;

class PDynamicBufferRing : public CPObject, public DeviceListener {
  public:
    // Where an appended mesh lies: its pair, the vertex slot its vertices
    // start at, the value added to its indices, its first index and counts.
    struct Placement {
        int32_t pair = 0;
        int32_t firstVertex = 0;
        int32_t baseVertex = 0;
        int32_t firstIndex = 0;
        int32_t vertexCount = 0;
        int32_t indexCount = 0;
    };

    static constexpr UINT kDefaultVertices = 65536; // what 16-bit indices reach
    static constexpr UINT kDefaultIndices = 3 * 65536;
    static constexpr int kDefaultPairs = 2;

    // The buffers are made at the first lock, in the default pool with
    // dynamic usage; a lost device takes them and the reset makes them again.
    // A ring of the state whose records and render parts these are.
    PDynamicBufferRing(ObjectRecords& records, RenderParts& parts, IDirect3DDevice9* device,
                       int pairCount = kDefaultPairs, UINT vertexCapacity = kDefaultVertices,
                       UINT indexCapacity = kDefaultIndices);
    ~PDynamicBufferRing() override;

    size_t GetObjectSize() const override { return sizeof(PDynamicBufferRing); }
    std::string GetTypeName() const override { return "PDynamicBufferRing"; }

    // Locks the current pair (pair -1) or makes pair the current one first.
    // A count of 0 locks the whole buffer. Fails when already locked; a
    // failed lock is reported and leaves nothing locked.
    bool Lock(int vertexCount, int indexCount, bool lockVertices, int pair);
    // Unlocks the current pair and moves on to the next; nothing when not
    // locked.
    void Unlock(bool unlockVertices);
    // Writes the renderable's geometry once at the cursors. False for a
    // renderable already appended, with no vertices, static (it draws from
    // its cached buffers), that does not fit the locked bytes or would take
    // the base vertex past 65,536, or when nothing is locked.
    bool AppendMesh(PRenderable* renderable);
    // Forgets every appended mesh and starts again at base vertex 0; run
    // before each fill.
    void Reset();

    // Forgets one appended mesh (one that goes); its geometry stays where it
    // was written.
    void Forget(const PRenderable* renderable) { appended_.erase(renderable); }
    // Where the renderable was appended, or null.
    const Placement* Find(const PRenderable* renderable) const;
    size_t AppendedCount() const { return appended_.size(); }

    void OnLostDevice() override;
    void OnResetDevice() override;

    int GetCurrent() const { return current_; }
    int GetPairCount() const { return pairCount_; }
    bool IsLocked() const { return locked_ != 0; }
    int GetBaseVertex() const { return baseVertex_; }
    int GetVerticesWritten() const { return verticesWritten_; }
    int GetIndicesWritten() const { return indicesWritten_; }
    // The pair's buffers; null before the first lock and while the device is
    // lost.
    IDirect3DVertexBuffer9* GetVertexBuffer(int pair) const;
    IDirect3DIndexBuffer9* GetIndexBuffer(int pair) const;

    // Locks without discarding the pair's contents.
    uint8_t appendMode = 0;

  private:
    bool MakeBuffers();
    void ReleaseBuffers();

    IDirect3DDevice9* device_;
    std::unordered_map<const PRenderable*, Placement> appended_;
    int32_t baseVertex_ = 0;
    std::vector<IDirect3DVertexBuffer9*> vertexBuffers_;
    std::vector<IDirect3DIndexBuffer9*> indexBuffers_;
    int32_t current_ = 0;
    int32_t pairCount_;
    UINT vertexCapacity_;
    UINT indexCapacity_;
    uint8_t locked_ = 0;
    bool made_ = false; // the buffers were made once and are remade after a reset
    MeshVertex* vertexCursor_ = nullptr;
    uint16_t* indexCursor_ = nullptr;
    MeshVertex* vertexStart_ = nullptr;
    uint16_t* indexStart_ = nullptr;
    int32_t counters_[2] = {};
    int32_t indicesWritten_ = 0;
    int32_t verticesWritten_ = 0;
    // What the lock made writable, in vertices and indices.
    int64_t vertexRoom_ = 0;
    int64_t indexRoom_ = 0;
};
