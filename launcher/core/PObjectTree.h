#pragma once
#include "PObjectRecords.h"

#include <cstdint>

// The version of a state's scene object trees. It moves on
// (CPObject::TreeChanged) with every change that decides which drawables a
// tree shows and which object a drawable belongs to: a parent or child link,
// a name, visibility, the drawable an object holds, a drawable's owner, and a
// game object or a drawable made or destroyed (so one made where another was
// is never taken for it). Whoever keeps what it found by walking the trees
// may use it again while the version has not moved. No two moments with a
// change between them share a version in one state.
inline uint64_t ObjectTreeVersion(const ObjectRecords& records)
{
    return records.treeVersion;
}
