/*
 * Files what is drawn each frame into one block per material, and keeps those blocks free of
 * drawables that have gone. A queue keeps its blocks for its whole life and empties them only in
 * BeginFrame, which also takes a new frame stamp from the counter that every queue of the state
 * shares. AddObject, AddObjectTree and AddRenderable then fill the blocks, and SortedFrameBlocks
 * hands out the filled ones in a fixed order. Each queued drawable records the stamp, and each
 * live queue is listed in the shared drawables record. A dying drawable's destructor therefore
 * reaches every queue through Forget, and only the queue whose current frame holds the drawable
 * searches its blocks.
 */
#include "PRenderQueue.h"

#include "PEffect.h"
#include "PGameObject.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PSprite.h"

#include <algorithm>
#include <cstring>

PRenderable::PRenderable(CoreParts& core, const RenderParts& parts)
    : DrawnObject(core.objects), core_(core), parts_(parts), drawables_(parts.drawables)
{
    TreeChanged();
}

PRenderable::~PRenderable()
{
    TreeChanged();
    // Without this, a block or ring of a live queue would keep a pointer to the destroyed
    // drawable.
    PRenderQueue::Forget(this);
}

CPIVBlock::CPIVBlock(ObjectRecords& records, RenderParts& parts, const CPObjectRef& ringRef,
                     CPMaterial* material, uint32_t creationIndex)
    : CPObject(records), DeviceListener(parts), ring(ringRef), material_(material),
      creationIndex_(creationIndex)
{
}

CPIVBlock::~CPIVBlock() = default;

void CPIVBlock::Add(PRenderable* renderable)
{
    if (!renderable)
        return;
    // A static drawable is still listed, but its pair stays zero, so it adds no vertices or
    // indices.
    std::pair<uint32_t, uint32_t> counted{0, 0};
    if (!renderable->IsStatic()) {
        counted.second = static_cast<uint32_t>(renderable->GetIndexCount());
        counted.first = static_cast<uint32_t>(renderable->GetVertexCount());
    }
    objects.push_back(renderable);
    // The pair is kept per entry so that Remove subtracts exactly what was added, even if the
    // drawable's counts have changed since.
    added_.push_back(counted);
    vertexCount += counted.first;
    indexCount += counted.second;
}

void CPIVBlock::Remove(const PRenderable* renderable)
{
    // Compacts both lists in place, keeping their order and keeping added_ aligned with objects.
    // Every entry of the drawable goes, so one added twice loses both entries and both counts.
    size_t kept = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == renderable) {
            vertexCount -= added_[i].first;
            indexCount -= added_[i].second;
            continue;
        }
        objects[kept] = objects[i];
        added_[kept] = added_[i];
        ++kept;
    }
    objects.resize(kept);
    added_.resize(kept);
    std::erase(secondList, renderable);
}

void CPIVBlock::Clear()
{
    objects.clear();
    added_.clear();
    secondList.clear();
    counters[0] = counters[1] = 0;
    indexCount = 0;
    vertexCount = 0;
}

int32_t CPIVBlock::GetMaterialType() const
{
    const CPMaterial* m = GetMaterial();
    return m ? m->type : 0;
}

PRenderQueue::PRenderQueue(std::unique_ptr<PDynamicBufferRing> ring, PRender& render)
    : CPObject(render.Core().objects), render_(render), ring_(std::move(ring)),
      drawables_(render.Parts().drawables), frame_(++render.Parts().lastFrameStamp)
{
    // Listing itself here lets Forget reach this queue; the destructor takes the entry out again.
    drawables_->liveQueues.push_back(this);
}

PRenderQueue::~PRenderQueue()
{
    std::erase(drawables_->liveQueues, this);
    // frameBlocks_ holds plain pointers into blocks_, so it is emptied before the blocks go.
    frameBlocks_.clear();
    blocks_.clear();
}

void PRenderQueue::Forget(PRenderable* renderable)
{
    for (PRenderQueue* queue : renderable->drawables_->liveQueues)
        queue->Drop(renderable);
}

void PRenderQueue::Drop(PRenderable* renderable)
{
    // BeginFrame does not empty the ring, so the ring is told whatever the frame stamp.
    if (ring_)
        ring_->Forget(renderable);
    // Example: a drawable queued at stamp 7 is skipped by a queue now at stamp 9, whether that is
    // another queue or this one after BeginFrame has already emptied its blocks.
    if (renderable->queuedFrame_ != frame_)
        return; // not queued in the frame this queue holds
    // Every frame block is searched, since the drawable does not record which block took it.
    for (const auto& [material, block] : frameBlocks_)
        block->Remove(renderable);
}

void PRenderQueue::AddObject(const CPObjectRef& objectRef)
{
    auto* object = objectRef.GetAs<CPGameObject>();
    if (!object || !object->IsVisible())
        return;
    switch (object->GetRenderType()) {
    case kRenderMesh:
    case kRenderAnimated:
    case kRenderSprite:
        AddRenderable(AsRenderable(object->GetRenderable()));
        return;
    case kRenderLight: {
        auto* light = dynamic_cast<CPLight*>(object->GetRenderObject());
        PRender* render = &render_;
        // A light is copied only while the count lies in [0, kMaxLights); once the array is full,
        // later lights of the frame are dropped.
        if (!light || render->lightCount < 0 || render->lightCount >= PRender::kMaxLights)
            return;
        std::memcpy(&render->lights[static_cast<size_t>(render->lightCount)], light->GetLightRecord(),
                    sizeof(D3DLIGHT9));
        ++render->lightCount;
        return;
    }
    default:
        // Particle systems draw what they emit; type 5 draws nothing.
        return;
    }
}

void PRenderQueue::AddRenderable(PRenderable* renderable)
{
    if (!renderable)
        return;
    const CPObjectRef materialRef = renderable->GetMaterial();
    const CPObject* object = materialRef.Get();
    CPIVBlock* block = nullptr;
    // Checking the handle as well as the address keeps a new material object at a reused address
    // from picking up the cached block.
    if (object && object == lastMaterialObject_ && object->GetHandle() == lastMaterialHandle_) {
        block = lastBlock_;
    } else {
        auto* material = materialRef.GetAs<CPMaterial>();
        // A drawable with no material, or whose material is not a CPMaterial, files under the null
        // key and gets that key's block.
        auto& made = blocks_[material];
        if (!made)
            made = std::make_unique<CPIVBlock>(Records(), render_.Parts(), CPObjectRef(ring_.get()), material,
                                               static_cast<uint32_t>(blocks_.size() - 1));
        block = made.get();
        lastMaterialObject_ = object;
        lastMaterialHandle_ = object ? object->GetHandle() : 0;
        lastBlock_ = block;
    }
    // A block holding drawables is listed for the frame already.
    if (block->objects.empty())
        frameBlocks_[block->GetMaterial()] = block;
    block->Add(renderable);
    // Drop compares this stamp with a queue's current frame.
    renderable->queuedFrame_ = frame_;
}

void PRenderQueue::AddObjectTree(const CPObjectRef& objectRef)
{
    auto* object = objectRef.GetAs<CPGameObject>();
    if (!object)
        return;
    // With the filter on, an unmarked object is left out with its subtree before AddObject sees
    // it.
    if (passFilter_ && *passFilter_ && !object->GetPassMark())
        return;
    AddObject(objectRef);
    // An invisible object hides its subtree too.
    if (!object->IsVisible())
        return;
    for (const CPObjectRef& child : object->GetChildren())
        AddObjectTree(child);
}

void PRenderQueue::FillOne(CPGameObject& object)
{
    if (!object.IsVisible() || object.GetRenderType() != kRenderMesh || !object.GetPassMark() || !ring_)
        return;
    ring_->AppendMesh(AsRenderable(object.GetRenderable()));
}

void PRenderQueue::FillDynamicBuffers(const CPObjectRef& objectRef)
{
    auto* object = objectRef.GetAs<CPGameObject>();
    if (!object)
        return;
    FillOne(*object);
    if (!object->IsVisible())
        return;
    for (const CPObjectRef& child : object->GetChildren())
        FillDynamicBuffers(child);
    const std::vector<CPGameObject::Instance> instances = object->GetInstances();
    // Instance entries are walked from index 1, and only when the object itself is visible.
    for (size_t i = 1; i < instances.size(); ++i)
        FillDynamicBuffers(instances[i].object);
}

void PRenderQueue::BeginFrame()
{
    // The new stamp makes every drawable queued before it stale for Drop. Blocks are emptied, not
    // destroyed, so their creation indices and the cached lastBlock_ stay valid.
    frame_ = ++render_.Parts().lastFrameStamp;
    frameBlocks_.clear();
    for (auto& [material, block] : blocks_)
        block->Clear();
}

std::vector<CPIVBlock*> PRenderQueue::SortedFrameBlocks() const
{
    std::vector<CPIVBlock*> out;
    out.reserve(frameBlocks_.size());
    for (const auto& [material, block] : frameBlocks_)
        out.push_back(block);
    // Creation indices are unique, so ties in material type break the same way every frame,
    // whatever order the unordered map yields.
    std::sort(out.begin(), out.end(), [](const CPIVBlock* a, const CPIVBlock* b) {
        const int32_t ta = a->GetMaterialType(), tb = b->GetMaterialType();
        return ta != tb ? ta < tb : a->GetCreationIndex() < b->GetCreationIndex();
    });
    return out;
}

CPIVBlock* PRenderQueue::FindBlock(const CPMaterial* material) const
{
    // The const_cast only forms the lookup key; nothing is changed through it.
    const auto it = blocks_.find(const_cast<CPMaterial*>(material));
    return it == blocks_.end() ? nullptr : it->second.get();
}
