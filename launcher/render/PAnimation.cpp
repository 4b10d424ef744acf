/*
 * Loads vertex animations and shares them by name through a manager. Each animation files itself
 * with its manager when built and unfiles itself when destroyed, so the manager's map only points
 * at live animations. The manager's GetAnimation finds or makes the animation, then asks it to
 * load. An animation keeps the first frames it loads and ignores later loads.
 */
#include "PAnimation.h"

#include "PCoreParts.h"
#include "PMeshFile.h"
#include "PResourceFile.h"

#include <algorithm>

CPAnimation::CPAnimation(ObjectRecords& records, std::string name, CPAnimationManager* manager)
    : CPObject(records), name_(std::move(name)), manager_(manager)
{
    if (manager_)
        manager_->File(name_, this);
}

CPAnimation::~CPAnimation()
{
    if (manager_)
        manager_->Remove(name_, this);
}

bool CPAnimation::Load(CPResourceFile& reader, uint32_t colour)
{
    // Reads from a copy of the cursor, so a refused record leaves the reader where it was.
    ByteCursor in = reader.Cursor();
    VertexAnimationRecord record;
    if (!ReadVertexAnimation(in, record))
        return false;
    // Advances the reader even when the animation is already loaded and the record is then
    // dropped, which keeps the reader in step with the file.
    reader.Cursor() = in;
    Load(std::move(record), colour);
    return true;
}

void CPAnimation::Load(VertexAnimationRecord&& record, uint32_t colour)
{
    if (loaded_)
        return;
    const int32_t count = record.frameCount;
    frameCount_ = count;
    // For example, a stored time of 80 gives 80/2400 ≈ 0.0333 s per frame, and 30 frames give a
    // length of 1.0 s.
    frameTime_ = record.storedTime * kTimeUnit;
    length_ = frameTime_ * static_cast<float>(count);

    D3DXVECTOR3 lo(5000000.0f, 5000000.0f, 5000000.0f);
    D3DXVECTOR3 hi(-500000.0f, -5000000.0f, -500000.0f);
    bool any = false;
    // Indexes record.frames by frameCount, so the record must hold at least that many frames.
    frames_.assign(static_cast<size_t>(count), Frame{});
    for (int32_t k = 0; k < count; ++k) {
        Frame& f = frames_[static_cast<size_t>(k)];
        f.number = k;
        f.vertices = std::move(record.frames[static_cast<size_t>(k)].vertices);
        f.indices = std::move(record.frames[static_cast<size_t>(k)].indices);
        for (MeshVertex& v : f.vertices) {
            v.diffuse = colour;
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
            any = true;
        }
    }
    // Without a vertex the box is a point at the origin, not the starting
    // limits, which would stretch every ancestor's bounds.
    if (!any)
        lo = hi = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The box is a centre and half extents: lo.x -1 and hi.x 3 give centre 1 and half extent 2.
    bounds_ = CPBoundingBox((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    bounds_.RecomputePlanes();
    loaded_ = true;
}

CPAnimationManager::~CPAnimationManager()
{
    // The animations leave the map as they go.
    std::vector<std::unique_ptr<CPAnimation>> made = std::move(made_);
    made.clear();
}

namespace {
// A name already filed, even by an animation this manager did not make, is reused. Otherwise the
// new animation files itself through its constructor and is owned by made_.
CPAnimation* FoundOrMade(ObjectRecords& records, CPAnimationManager& manager,
                         std::vector<std::unique_ptr<CPAnimation>>& made, const std::string& name)
{
    if (CPAnimation* animation = manager.Find(name))
        return animation;
    made.push_back(std::make_unique<CPAnimation>(records, name, &manager));
    return made.back().get();
}
} // namespace

CPObjectRef CPAnimationManager::GetAnimation(const std::string& name, VertexAnimationRecord&& record,
                                             uint32_t colour)
{
    CPAnimation* animation = FoundOrMade(records_, *this, made_, name);
    animation->Load(std::move(record), colour);
    return CPObjectRef(animation);
}

CPObjectRef CPAnimationManager::GetAnimation(const std::string& name, CPResourceFile& reader, uint32_t colour)
{
    CPAnimation* animation = FoundOrMade(records_, *this, made_, name);
    // A failed load leaves the new animation filed but unloaded, so a later call with the same
    // name finds it and tries again.
    if (!animation->Load(reader, colour))
        return {};
    return CPObjectRef(animation);
}

CPAnimation* CPAnimationManager::Find(const std::string& name) const
{
    auto it = animations_.find(name);
    return it == animations_.end() ? nullptr : it->second;
}

void CPAnimationManager::Remove(const std::string& name, const CPAnimation* animation)
{
    auto it = animations_.find(name);
    if (it != animations_.end() && it->second == animation)
        animations_.erase(it);
}
