#pragma once
// What the world holds, to name what a draw of a frame belongs to: the cars
// of the race with their drop shadows and the parts of their object trees,
// the ground and road, the sky's buffers, the interface's camera and the
// shadow pass's flattening.
#include "PFramePass.h"
#include "d3dx9.h"

#include <cstdint>
#include <vector>

class CPGameObject;
class CPLevel;
struct LauncherContext;
class PRenderable;

struct FrameCast {
    std::vector<const CPGameObject*> cars; // every car of the race
    const CPGameObject* followed = nullptr;
    // Each car's drop shadow object, beside cars (null where a car has none).
    std::vector<const CPGameObject*> carShadows;
    // The ground plane, the road and the level mesh; placed scenery whose
    // object is named "road..." is road too.
    std::vector<const CPGameObject*> groundAndRoad;
    // Vertex buffers of the sky's drawables.
    std::vector<const void*> skyBuffers;
    int interfaceCamera = FrameDrawPass::kScreenCamera;
    // The version of the object trees the cast was taken at.
    uint64_t treeVersion = 0;
    // The flattening matrix of the shadow pass (world × it), when set.
    bool hasShadowMatrix = false;
    D3DXMATRIX shadowMatrix;
    // Beside cars: what each car's object tree holds in the scene (the
    // meshes, animated meshes and sprites of its visible objects).
    std::vector<std::vector<const PRenderable*>> carParts;
    // What Clear left of the part lists, in the same places: the room of
    // the lists of the cars added next.
    std::vector<std::vector<const PRenderable*>> keptParts;

    // Adds a car of the race, its drop shadow object (null for none) and
    // its parts.
    void AddCar(const CPGameObject* car, const CPGameObject* shadow);
    // Empties the cast as a new one is (the lists keep their room, the part
    // lists for the cars added next).
    void Clear();
};

// Fills the cast anew with that of the context's running level and renderer;
// empty lists without them. The level may be given when the caller has it at
// hand (it must be the running one).
void CurrentFrameCast(FrameCast* cast, const LauncherContext& context);
void CurrentFrameCast(FrameCast* cast, const LauncherContext& context, CPLevel* level);
