#pragma once
// A camera-facing textured quad of a game object (glows, flares, puffs),
// optionally fading with the angle between its facing direction and the
// camera; and a light that sits at its game object's position.
#include "PCoreParts.h"
#include "PRenderObject.h"
#include "PRenderParts.h"
#include "d3d9.h"

class CPSprite : public PRenderable, public GameDrawable {
  public:
    // A sprite of the state whose parts these are; it faces the main view
    // camera of `parts`.
    CPSprite(float size, CoreParts& core, const RenderParts& parts);
    ~CPSprite() override;

    size_t GetObjectSize() const override { return sizeof(CPSprite); }
    std::string GetTypeName() const override { return "CPSprite"; }
    Kind GetKind() const override { return Kind::Sprite; }

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    int GetVertexCount() override { return UpdateQuad() ? 4 : 0; }
    int GetIndexCount() override { return UpdateQuad() ? 6 : 0; }
    void WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int flag) override;
    void CopyIndices(uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {}
    CPObjectRef GetMaterial() const override { return material_; }

    // Decides visibility and colour for the main view camera. Without that
    // camera (or an owner) the sprite is not drawn.
    bool UpdateQuad();

    // The owner is a plain back-pointer; no reference is kept.
    void SetOwner(CPObjectRef owner);
    void SetOwner(CPGameObject* owner) override
    {
        owner_ = owner;
        TreeChanged();
    }
    // An empty reference leaves the sprite without a material.
    void SetMaterial(const CPObjectRef& material) override { material_ = material; }
    // Each component clamped to [0, 1] and rounded to a byte, packed ARGB.
    void SetColor(float r, float g, float b, float a);
    void AddVertexEffect(std::unique_ptr<CPStageModifier> effect);

    std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const override;

    CPGameObject* GetOwner() const override { return owner_; }
    const std::vector<std::unique_ptr<CPStageModifier>>& GetVertexEffects() const { return effects_; }

    float size;
    float angle = 0;
    D3DCOLOR colour = 0xFFFFFFFF;
    float ua = 0, va = 0;
    float ub = 1.0f, vb = 1.0f;
    D3DXVECTOR3 facing{0, 0, 0}; // in the frame of the owner's root object
    // 0: always drawn at full colour; above 0: the largest angle (radians)
    // from the facing direction at which it is drawn, fading towards it;
    // below 0: a fixed fade.
    float viewLimit = 0;
    uint8_t quadComputed = 0;
    uint8_t visible = 1;

  private:
    std::vector<std::unique_ptr<CPStageModifier>> effects_;
    CPGameObject* owner_ = nullptr;
    CPObjectRef material_;
};

class CPLight : public CPObject, public GameDrawable {
  public:
    explicit CPLight(ObjectRecords& records) : CPObject(records) {}
    size_t GetObjectSize() const override { return sizeof(CPLight); }
    std::string GetTypeName() const override { return "CPLight"; }

    // The record with its position set to the owner's world position.
    D3DLIGHT9* GetLightRecord();

    std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const override;
    void SetOwner(CPGameObject* owner) override { owner_ = owner; }
    CPGameObject* GetOwner() const { return owner_; }

    D3DLIGHT9 record{};

  private:
    CPGameObject* owner_ = nullptr;
};
static_assert(sizeof(D3DLIGHT9) == 104);
