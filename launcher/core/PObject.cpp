#include "PObject.h"

#include "PGlobals.h"
#include "PKernel.h"

namespace {
std::vector<CPObject*>& AllList()
{
    static std::vector<CPObject*> list;
    return list;
}
std::vector<CPObject*>& PendingList()
{
    static std::vector<CPObject*> list;
    return list;
}
} // namespace

CPObject::CPObject()
{
    AllList().push_back(this);
}

CPObject::~CPObject() = default;

namespace ObjectRegistry {
const std::vector<CPObject*>& AllObjects()
{
    return AllList();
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
