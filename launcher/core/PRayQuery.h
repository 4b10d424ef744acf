#pragma once
#include "PObject.h"
#include "PVector.h"

// One ray cast through the scene. The caller sets the ignored object, the
// length, the origin and the unit direction; the object tests shorten the
// length to each nearer hit and write the hit object, its script owner and
// the plane of the face crossed; the level's ray tests write the end point.
struct RayQuery {
    CPObjectRef ignored; // skipped together with its subtree; may be empty
    CPObjectRef hitObject;
    CPObjectRef hitOwner; // the nearest object up the hit object's chain with a script object
    Vector3 endPoint;
    float length = 0.0f;
    D3DXPLANE hitPlane;
    Vector3 origin;
    Vector3 direction;
};
