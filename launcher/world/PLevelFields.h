#pragma once
// The one way into the running level's fields, for the world's own parts
// outside CPLevel's members (the race step's steps, the chase-camera feed, the
// cars) and for the world's tests. Nothing outside the world includes it: the
// other layers read and change the level through CPLevel's functions.
#include "PLevel.h"

// The world library and the world's tests say they may; any other includer
// fails to build here.
#ifndef PD_WORLD_INTERNALS
#error "PLevelFields.h is the world's own: read and change the level through CPLevel's functions"
#endif

struct LevelFieldsAccess {
    static LevelFields& Of(CPLevel& level) { return level; }
    static const LevelFields& Of(const CPLevel& level) { return level; }
};

inline LevelFields& FieldsOf(CPLevel& level)
{
    return LevelFieldsAccess::Of(level);
}
inline const LevelFields& FieldsOf(const CPLevel& level)
{
    return LevelFieldsAccess::Of(level);
}
