#pragma once
// Materials and their effects. An effect description is a file name under
// "Data\Effects" followed by options separated by commas; the option "shared"
// (exact text) compiles the effect with the shared parameter pool.
#include "PDeviceListener.h"
#include "PObject.h"
#include "d3dx9.h"

#include <string>
#include <vector>

class CPEffectManager;
class PRender;

class CPEffect : public CPObject, public DeviceListener {
  public:
    // An effect of the manager (its pool and device), which it leaves when it
    // goes.
    explicit CPEffect(CPEffectManager& manager);
    ~CPEffect() override;
    size_t GetObjectSize() const override { return sizeof(CPEffect); }
    std::string GetTypeName() const override { return "CPEffect - " + name; }

    // Compiles the described file, or "simple.fx" without the pool when the
    // file cannot be read. False (reported when a compile failed) without an
    // effect. The name stays the description asked for.
    bool Load(const std::string& description);

    void OnLostDevice() override;
    void OnResetDevice() override;

    ID3DXEffect* GetEffect() const { return effect; }
    const std::string& GetName() const { return name; }

    std::vector<D3DXHANDLE> textureHandles; // "tex0", "tex1", ... up to the first gap
    // The view, light and transform parameters the frame pass sets on an
    // effect outside the pool, in the order of the pool's handles (by name,
    // or for the matrices by their semantic); null where the effect has none.
    D3DXHANDLE ownHandles[8] = {};
    bool pooled = false; // its shared parameters are the pool's
    // The view the frame pass last set on them (by the number it gave it),
    // so that an unchanged view is not set again.
    uint64_t viewSet = 0;
    ID3DXEffect* effect = nullptr;
    D3DXHANDLE timeHandle = nullptr;
    std::string name;

  private:
    CPEffectManager& manager_;
};

class CPMaterial : public CPObject {
  public:
    // A material of the state whose records these are, drawn by the renderer
    // (null without one).
    CPMaterial(ObjectRecords& records, PRender* renderer, int32_t type, const CPObjectRef& effect,
               const CPObjectRef& textureBlock);
    ~CPMaterial() override;
    size_t GetObjectSize() const override { return sizeof(CPMaterial); }
    std::string GetTypeName() const override;

    CPEffect* GetEffect() const { return effect.GetAs<CPEffect>(); }

    PRender* renderer;
    CPObjectRef effect;
    CPObjectRef textureBlock;
    int32_t type;
};
