/*
 * Holds a target and two arrow references; each time the target is replaced, SetTarget decides
 * which arrow is active and which arrows are visible, and callers read the arrows back through
 * this object.
 */
#include "PCheckpointPointer.h"

#include "PGameObject.h"

CheckpointPointer::CheckpointPointer(ObjectRecords& records, CPGameObject* first, CPGameObject* second)
    : CPObject(records), arrows_{first, second}
{
}

void CheckpointPointer::SetTarget(CPObjectRef target)
{
    target_ = target;
    if (target_.IsValid()) {
        for (const CPObjectRef& arrow : arrows_)
            if (auto* a = arrow.GetAs<CPGameObject>())
                a->SetVisible(true);
        activeArrow_ = arrows_[0];
    } else {
        activeArrow_.Reset();
        if (auto* second = arrows_[1].GetAs<CPGameObject>())
            second->SetVisible(false);
    }
}

CPGameObject* CheckpointPointer::GetArrow(int index) const
{
    // Indices other than 0 and 1 give null instead of reading past the pair.
    return index == 0 || index == 1 ? arrows_[index].GetAs<CPGameObject>() : nullptr;
}

CPGameObject* CheckpointPointer::GetActiveArrow() const
{
    return activeArrow_.GetAs<CPGameObject>();
}
