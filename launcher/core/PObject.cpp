#include "PObject.h"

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

std::vector<CPObject*> TakePendingObjects()
{
    std::vector<CPObject*> pending;
    pending.swap(PendingList());
    return pending;
}
} // namespace ObjectRegistry
