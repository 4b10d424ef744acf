#pragma once
// What is drawn this frame: every visible drawable filed in the block of its
// material, lights copied into the renderer's light array; and, when a level
// loads, the meshes marked for batching written once into the buffer ring.
#include "PCoreParts.h"
#include "PDeviceListener.h"
#include "PDynamicBufferRing.h"
#include "PObject.h"
#include "PRenderParts.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CPGameObject;
class CPMaterial;
class PRender;
class PRenderable;

// The drawables of one material queued this frame, with the vertex and
// index counts of those that write dynamic geometry.
class CPIVBlock : public CPObject, public DeviceListener {
  public:
    // A block of the state whose records and render parts these are.
    CPIVBlock(ObjectRecords& records, RenderParts& parts, const CPObjectRef& ring, CPMaterial* material,
              uint32_t creationIndex);
    ~CPIVBlock() override;

    size_t GetObjectSize() const override { return sizeof(CPIVBlock); }
    std::string GetTypeName() const override { return "CPIVBlock"; }

    // Appends the renderable; one that is not static adds its counts.
    void Add(PRenderable* renderable);
    // Takes every entry of the renderable out, with the counts it added.
    void Remove(const PRenderable* renderable);
    // Empties the lists and zeroes the counters for the next frame.
    void Clear();

    void OnLostDevice() override { ready = 0; }
    void OnResetDevice() override {}

    CPMaterial* GetMaterial() const { return material_; }
    // The material's type; 0 for a block under no material.
    int32_t GetMaterialType() const;
    uint32_t GetCreationIndex() const { return creationIndex_; }
    const std::vector<PRenderable*>& GetObjects() const { return objects; }

    uint32_t counters[2] = {};
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint8_t ready = 0;
    // The lists hold the frame's drawables uncounted: they are emptied every
    // frame, and a drawable that goes before its frame is drawn takes itself
    // out (PRenderQueue::Forget).
    std::vector<PRenderable*> secondList;
    CPObjectRef ring;
    std::vector<PRenderable*> objects;

  private:
    // The vertices and indices each entry of objects added to the counts.
    std::vector<std::pair<uint32_t, uint32_t>> added_;
    // Named, not counted: the material manager keeps its materials, and a
    // block is drawn only in a frame that queued its material, so the queue
    // may outlive the managers.
    CPMaterial* material_;
    uint32_t creationIndex_;
};

class PRenderQueue : public CPObject {
  public:
    // The queue takes the ring (and owns it from then on); the lights it is
    // handed go to the renderer's list. It lives in the renderer's state.
    PRenderQueue(std::unique_ptr<PDynamicBufferRing> ring, PRender& render);
    ~PRenderQueue() override;

    size_t GetObjectSize() const override { return sizeof(PRenderQueue); }
    std::string GetTypeName() const override { return "PRenderQueue"; }

    // Queues one visible object (not its children): a mesh, animated mesh or
    // sprite into its material's block, a light into the renderer's lights
    // (the 31st and later of a frame are dropped).
    void AddObject(const CPObjectRef& object);
    // Files a drawable that has no game object of its own (a particle kind)
    // in its material's block, as AddObject files a mesh or sprite.
    void AddRenderable(PRenderable* renderable);
    // Queues an object and its visible subtree. With the pass filter on, an
    // unmarked object is skipped with its subtree.
    void AddObjectTree(const CPObjectRef& object);
    // Appends the visible, pass-marked meshes of the subtree and of its
    // instance entries from the second on to the buffer ring.
    void FillDynamicBuffers(const CPObjectRef& object);

    // When *filter is true, AddObjectTree queues only pass-marked objects.
    void SetPassFilter(const bool* filter) { passFilter_ = filter; }
    const bool* GetPassFilter() const { return passFilter_; }

    // Empties the frame blocks and every block's lists and counters.
    void BeginFrame();
    // The blocks that received an object this frame, in material type order,
    // then in the order the blocks were made.
    std::vector<CPIVBlock*> SortedFrameBlocks() const;
    const std::unordered_map<CPMaterial*, CPIVBlock*>& GetFrameBlocks() const { return frameBlocks_; }
    size_t GetBlockCount() const { return blocks_.size(); }
    // The block made for the material, or null.
    CPIVBlock* FindBlock(const CPMaterial* material) const;

    PDynamicBufferRing* GetRing() const { return ring_.get(); }

    // A renderable that goes: every live queue of its state drops it from the blocks of
    // the frame it was queued in and from its buffer ring, so that nothing
    // draws it after it went.
    static void Forget(PRenderable* renderable);

  private:
    void Drop(PRenderable* renderable);

    void FillOne(CPGameObject& object);

    PRender& render_;
    std::unique_ptr<PDynamicBufferRing> ring_;
    std::shared_ptr<RenderParts::Drawables> drawables_;
    std::unordered_map<CPMaterial*, CPIVBlock*> frameBlocks_;
    std::unordered_map<CPMaterial*, std::unique_ptr<CPIVBlock>> blocks_;
    // The block the last drawable went to, by its material object and that
    // object's handle (never reused): drawables queued one after another
    // under one material find it without a lookup. Blocks stay while the
    // queue does.
    const CPObject* lastMaterialObject_ = nullptr;
    uint64_t lastMaterialHandle_ = 0;
    CPIVBlock* lastBlock_ = nullptr;
    const bool* passFilter_ = nullptr;
    // The stamp of the frame being queued: unique among every queue's
    // frames, so that a renderable's stamp names one frame of one queue.
    uint64_t frame_ = 0;
};
