/*
 * Registers each object in its state's shared records under a fresh handle. On destruction it
 * removes the object and empties every reference still pointing at it. The free functions read
 * those records: lookup by handle, the live count, and the pending-deletion queue.
 */
#include "PObject.h"

#include "PCoreParts.h"
#include "PCurrentParts.h"
#include "PObjectRecords.h"
#include "PObjectTree.h"

CPObject::CPObject() : CPObject(CurrentObjectRecords()) {}

// shared_from_this needs the records owned by a shared_ptr, as CoreParts::heldObjects owns them,
// and the object then keeps them alive.
CPObject::CPObject(ObjectRecords& records) : records_(records.shared_from_this())
{
    // Pre-increment: with lastHandle at 4, this object takes 5.
    handle_ = ++records.lastHandle;
    records.byHandle.emplace(handle_, this);
}

CPObject::~CPObject()
{
    records_->byHandle.erase(handle_);
    // Whoever still holds the object holds nothing from now on.
    while (CPObjectRef* holder = holders_) {
        holders_ = holder->next_;
        holder->object_ = nullptr;
        holder->prev_ = holder->next_ = nullptr;
    }
}

void CPObject::TreeChanged() const
{
    ++records_->treeVersion;
}

ObjectRecords& CurrentObjectRecords()
{
    return CurrentCoreParts().objects;
}

std::string HandleText(const CPObject* object)
{
    return std::to_string(object ? object->GetHandle() : 0);
}

namespace ObjectRegistry {
CPObject* Find(const ObjectRecords& records, uint64_t handle)
{
    const auto found = records.byHandle.find(handle);
    return found == records.byHandle.end() ? nullptr : found->second;
}

size_t LiveCount(const ObjectRecords& records)
{
    return records.byHandle.size();
}

void AddPendingObject(CPObject* object)
{
    if (object)
        object->Records().pending.push_back(object);
}

size_t PendingCount(const ObjectRecords& records)
{
    return records.pending.size();
}

std::vector<CPObject*> TakePendingObjects(ObjectRecords& records)
{
    std::vector<CPObject*> pending;
    // The swap leaves the records' list empty, so objects queued while the caller works land in a
    // fresh list.
    pending.swap(records.pending);
    return pending;
}
} // namespace ObjectRegistry
