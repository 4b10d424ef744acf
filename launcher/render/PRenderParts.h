#pragma once
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PRender;
class PParticleRegistry;
class CPEffectManager;
class CPTextureManager;
class PMaterialManager;
class CPAnimationManager;
class PRdfLoader;
class CPPerspectiveCamera;
class DeviceListeners;
class PRenderQueue;

// The renderer's parts: the renderer, the particle systems, the managers
// that share effects, textures, materials and vertex animations by name,
// and the loader of object descriptions.
struct RenderParts {
    PRender* render = nullptr;
    PParticleRegistry* particles = nullptr;
    CPEffectManager* effects = nullptr;
    CPTextureManager* textures = nullptr;
    PMaterialManager* materials = nullptr;
    CPAnimationManager* animations = nullptr;
    PRdfLoader* models = nullptr;
    // The camera of the main view, set by the game world (the chase camera,
    // the scripts' default camera); null when none. Sprites and particles
    // face it.
    CPPerspectiveCamera* viewCamera = nullptr;
    // The last frame stamp any render queue took (each frame takes the next)
    // and the last serial of a view the frame passes set: both only grow, so
    // that an earlier frame's or view's never matches a later one.
    uint64_t lastFrameStamp = 0;
    uint64_t lastViewSerial = 0;
    // The objects holding device resources that a reset loses
    // (PDeviceListener.h); made with the first of them.
    std::shared_ptr<DeviceListeners> deviceListeners;
    // What the drawables share: the live render queues, which a drawable
    // that goes asks to forget it, and the last geometry version a mesh took
    // (CPRenderObject::GeometryVersion). Each drawable holds them too, so
    // that one kept past the state still finds them.
    struct Drawables {
        std::vector<PRenderQueue*> liveQueues;
        uint64_t lastGeometryVersion = 0;
    };
    std::shared_ptr<Drawables> drawables = std::make_shared<Drawables>();
    // Above 0 the first sampler filters anisotropically with that share of
    // the device's maximum. No operation changes it.
    float textureFilterFactor = 0.0f;
    // The depth at which the scene quadtree stops splitting.
    int32_t quadTreeDepthLimit = 0;
    // The vertex animation file the description being loaded names.
    std::string animationFile;
    // 0 holds the sky at its start keyframe; the sun's position, which the
    // sky sets as it moves.
    int32_t skyAnimated = 1;
    D3DXVECTOR3 skySunPosition{};
};
