#include "PObject.h"

#include "PGlobals.h"
#include "PKernel.h"
#include "PProcessState.h"

#include <unordered_map>

namespace {
struct Live {
    std::unordered_map<uint64_t, CPObject*> byHandle;
    uint64_t lastHandle = 0;
};
// Never destroyed: objects of static storage may go after it would. Not
// process state: objects enter and leave it themselves, and handles only
// grow, so that a handle of an earlier game never finds a later object.
Live& LiveObjects()
{
    static Live* live = new Live;
    return *live;
}
std::vector<CPObject*>& PendingList()
{
    static std::vector<CPObject*> list;
    return list;
}

const StateReset kPendingObjectsReset(StatePart::kPendingObjects, DeletePendingObjects);
} // namespace

CPObject::CPObject()
{
    Live& live = LiveObjects();
    handle_ = ++live.lastHandle;
    live.byHandle.emplace(handle_, this);
}

CPObject::~CPObject()
{
    LiveObjects().byHandle.erase(handle_);
    // Whoever still holds the object holds nothing from now on.
    while (CPObjectRef* holder = holders_) {
        holders_ = holder->next_;
        holder->object_ = nullptr;
        holder->prev_ = holder->next_ = nullptr;
    }
}

std::string HandleText(const CPObject* object)
{
    return std::to_string(object ? object->GetHandle() : 0);
}

namespace ObjectRegistry {
CPObject* Find(uint64_t handle)
{
    const Live& live = LiveObjects();
    const auto found = live.byHandle.find(handle);
    return found == live.byHandle.end() ? nullptr : found->second;
}

size_t LiveCount()
{
    return LiveObjects().byHandle.size();
}

void AddPendingObject(CPObject* object)
{
    PendingList().push_back(object);
}

size_t PendingCount()
{
    return PendingList().size();
}
} // namespace ObjectRegistry

void DeletePendingObjects()
{
    // Take the list first: a destructor may queue further objects, which then
    // wait for the next call.
    std::vector<CPObject*> pending;
    pending.swap(PendingList());
    const CPKernel* kernel = GetKernel();
    for (CPObject* object : pending) {
        // A task the kernel still lists (ended, but not yet let go of at a
        // frame) waits for a later call.
        const auto* task = dynamic_cast<const CPTask*>(object);
        if (task && kernel && kernel->Contains(task))
            PendingList().push_back(object);
        else
            delete object;
    }
}
