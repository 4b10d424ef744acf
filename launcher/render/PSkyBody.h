#pragma once
// A sky body: a textured square (sun, moon) that circles the viewer on a
// fixed orbit, turned each frame to face the origin and stand upright. The
// sky sets its place on the orbit and its size from its keyframes; at a
// keyframe's start it may switch effect or step to its next texture.
#include "PVertexObject.h"

#include <string>
#include <vector>

// The rotation that turns direction `from` onto direction `to`: about
// from x to by the angle between them. Where that axis is zero the two
// coincide (identity) or are opposite (a half turn about an axis square to
// `from`).
D3DXMATRIX RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
// A rotation about the axis; the identity for a zero axis.
D3DXMATRIX RotationAbout(const D3DXVECTOR3& axis, float angle);

class SkyBody : public VertexObject {
  public:
    explicit SkyBody(PRender& render);
    ~SkyBody() override;

    void SetEffectNames(const std::string& first, const std::string& second);
    void AddTexture(const std::string& path);
    // Normalises the axis and turns the z axis onto it for the base rotation.
    void SetOrbitAxis(const D3DXVECTOR3& axis);
    // The quad of half-size h, uploaded, with the current texture and the
    // second effect.
    void Build(float halfSize);
    void NextTexture();
    void SelectEffect(int32_t index);
    // Alpha of the four working vertices; the next upload keeps it.
    void SetAlpha(int32_t alpha);
    virtual void Render(float dt);

    D3DXVECTOR3 orbitAxis;
    D3DXVECTOR3 orbitPosition;
    float orbitRadius = 0;
    std::string effectNames[2];
    int32_t effectIndex = 0;
    float orbitPhase = 0;
    float keyframeAngle = 0;
    float keyframeScale = 0;
    std::vector<std::string> textureNames;
    int32_t textureIndex = 0;
    D3DXMATRIX baseRotation;
};
