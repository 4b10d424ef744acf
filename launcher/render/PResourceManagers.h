#pragma once
// The managers that load every effect, texture, texture block and material
// once and share it by name. Keys are compared exactly; a missing or broken
// file is replaced by "error.fx" or "error.tga" filed under the name asked
// for. The maps and lists hold plain pointers; a manager deletes what it made
// when it goes, and an object destroyed before leaves its manager's lists.
#include "PEffect.h"
#include "PObject.h"
#include "PTexture.h"
#include "d3dx9.h"

#include <string>
#include <unordered_map>
#include <vector>

struct CoreParts;
struct RenderParts;
class StateOwner;

class CPEffectManager {
  public:
    static constexpr int kPoolHandles = 8;

    // Makes the shared effect pool; effects live in the state of the parts
    // and compile on the device of its renderer.
    CPEffectManager(CoreParts& core, RenderParts& parts);
    ~CPEffectManager();
    CPEffectManager(const CPEffectManager&) = delete;
    CPEffectManager& operator=(const CPEffectManager&) = delete;

    CPObjectRef GetEffect(const std::string& description);
    void RemoveEffect(CPEffect* effect);
    size_t Size() const { return effects_.size(); }
    // The device of the parts' renderer, or null without one.
    IDirect3DDevice9* Device() const;
    CoreParts& Core() const { return core_; }
    RenderParts& Parts() const { return parts_; }

    ID3DXEffectPool* pool = nullptr;
    ID3DXEffect* firstShared = nullptr; // not counted
    // g_mViewInv, g_vLight, g_vLightColor, g_mWorldViewProjection,
    // g_mViewProjection, g_mWorldView, g_vAmbient, g_vCameraPos
    D3DXHANDLE poolHandles[kPoolHandles] = {};

  private:
    CoreParts& core_;
    RenderParts& parts_;
    std::unordered_map<std::string, CPEffect*> effects_;
};

class CPTextureManager {
  public:
    // Textures live in the state of the parts and load on the device of its
    // renderer, with its settings.
    CPTextureManager(CoreParts& core, RenderParts& parts) : core_(core), parts_(parts) {}
    ~CPTextureManager();
    CPTextureManager(const CPTextureManager&) = delete;
    CPTextureManager& operator=(const CPTextureManager&) = delete;

    CPObjectRef GetTexture(const std::string& description);
    // The first block made with the same textures in the same order, or a new one.
    CPObjectRef GetTextureBlock(const std::vector<std::string>& names);
    void RemoveTexture(CPTexture* texture);
    void RemoveBlock(CPTextureBlock* block);

    // The film players file their frame textures here directly.
    std::unordered_map<std::string, CPTexture*>& Textures() { return textures_; }
    const std::vector<CPTextureBlock*>& Blocks() const { return blocks_; }
    // The device of the parts' renderer, or null without one.
    IDirect3DDevice9* Device() const;
    CoreParts& Core() const { return core_; }

  private:
    CoreParts& core_;
    RenderParts& parts_;
    std::vector<CPTextureBlock*> blocks_;
    std::unordered_map<std::string, CPTexture*> textures_;
};

class PMaterialManager {
  public:
    // Materials live in the state of the parts, take their effects and
    // textures from its managers and draw with its renderer.
    PMaterialManager(CoreParts& core, RenderParts& parts) : core_(core), parts_(parts) {}
    ~PMaterialManager();
    PMaterialManager(const PMaterialManager&) = delete;
    PMaterialManager& operator=(const PMaterialManager&) = delete;

    // The first material made with the same type, effect and texture block, or
    // a new one.
    CPObjectRef GetMaterial(int type, const std::string& effectDescription,
                            const std::vector<std::string>& textureNames);
    const std::vector<CPMaterial*>& Materials() const { return materials_; }

  private:
    CoreParts& core_;
    RenderParts& parts_;
    std::vector<CPMaterial*> materials_;
};

// Makes the three managers, the animation manager and the description loader
// in the state's context (the renderer should be filed there for their
// loads), handed to the state, which ends them in their order: the loader,
// the animations, the materials (they hold blocks and effects), the textures
// (blocks hold them), the effects. Holders of their references must be gone
// by then.
void ProvideResourceManagers(StateOwner& state, CoreParts& core, RenderParts& parts);
