#pragma once
// The arrow that points the player at the checkpoint marker being shown. It
// has two arrow objects; while it has a target both are visible and the first
// is the active one. The level holds it as its checkpoint display object and
// lets go of it when it stops.
#include "PObject.h"

#include <string>

class CPGameObject;

class CheckpointPointer : public CPObject {
  public:
    // A pointer of the state whose records these are, over its two arrows.
    CheckpointPointer(ObjectRecords& records, CPGameObject* first, CPGameObject* second);

    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "CheckpointPointer"; }

    // Replaces the target. With one, shows both arrows and makes the first
    // the active arrow; without, drops the active arrow and hides the second
    // (the first keeps its visibility).
    void SetTarget(CPObjectRef target);

    const CPObjectRef& GetTarget() const { return target_; }
    CPGameObject* GetArrow(int index) const;
    CPGameObject* GetActiveArrow() const;

  private:
    CPObjectRef target_;
    CPObjectRef arrows_[2];
    CPObjectRef activeArrow_;
};
