#pragma once
// What a game object asks of the renderer's objects it holds: its drawable
// (mesh, animated mesh, light, sprite or particle system), its keyframe
// animations and the numbered flame prototypes. The renderer implements these.
#include "PKernel.h"
#include "PObject.h"
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <string>

class CPGameObject;

// The kinds of drawable a game object can hold.
enum RenderType : int32_t {
    kRenderMesh = 0,
    kRenderAnimated = 1,
    kRenderLight = 2,
    kRenderSprite = 3,
    kRenderParticles = 4,
    kRenderNone = 5,
};

// A request to switch an animated object to a named animation.
struct AnimationRequest {
    std::string name;
    float speed = 1.0f;
    int32_t playCount = 0;    // 0 plays on and on; n stops after n plays
    CPObjectRef listener;     // receives "animation_stopped" and "animation_report"; may be empty
    int32_t reportFrame = -1; // key at which the report is raised once per play; -1 none
    float startOffset = 0.0f; // seconds added to the engine clock at the start
};

// The game object's view of its drawable. A particle system is also a task.
class GameDrawable {
  public:
    virtual ~GameDrawable() = default;
    // A new drawable of the same kind, copied from this one, belonging to
    // owner. Null when there is nothing to copy.
    virtual std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const = 0;
    virtual void SetOwner(CPGameObject* owner) = 0;
    // Meshes: the world matrix their vertices are placed with.
    virtual void SetWorldMatrix(const D3DXMATRIX&) {}
    // Meshes and animated meshes: the material they draw with.
    virtual void SetMaterial(const CPObjectRef&) {}
    // Animated meshes: switch animation as the request asks.
    virtual void SetAnimation(const AnimationRequest&, bool /*restart*/) {}
};

// A keyframe animation task that moves one game object.
class ObjectAnimation : public CPTask {
  public:
    using CPTask::CPTask;
    virtual void SetLooping(bool loop) = 0;
    // A new animation copied from this one that moves target.
    virtual std::unique_ptr<ObjectAnimation> CopyFor(CPGameObject* target) const = 0;
};

// The numbered particle-system prototypes a flame type selects.
class FlameSource {
  public:
    virtual ~FlameSource() = default;
    // A new particle system (a task and a drawable) copied from prototype
    // flameType; null when there is no such prototype.
    virtual std::unique_ptr<CPObject> MakeFlame(int32_t flameType) = 0;
};
