#pragma once
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CPObject;
class CPPhysicData;

// What the objects of one process state share. Every object keeps the
// records of the state it was made in (CPObject::Records) and enters and
// leaves them itself; a state's records go with the state, so the objects
// made in it go first.
struct ObjectRecords : std::enable_shared_from_this<ObjectRecords> {
    // The live objects by handle, and the last handle given: handles only
    // grow, so that a handle kept past its object never finds a later one.
    std::unordered_map<uint64_t, CPObject*> byHandle;
    uint64_t lastHandle = 0;
    // The objects awaiting deletion, with their ownership (ObjectRegistry).
    std::vector<CPObject*> pending;
    // The version of the scene's object trees (PObjectTree.h).
    uint64_t treeVersion = 1;
    // Bumped whenever a task's priority changes, so that a kernel knows when
    // its list may have fallen out of order. It only grows, so a kernel never
    // takes a later change for one it has sorted.
    uint64_t priorityEpoch = 1;
    // The physics records that live, and the divisor of the masses they are
    // given; a positive integer.
    std::vector<CPPhysicData*> physicData;
    int32_t massScale = 1;
    // The matrix that flattens shadow casters onto the ground. The level's
    // light sets it; until then it flattens nothing.
    D3DXMATRIX planarShadow{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
