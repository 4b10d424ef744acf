#pragma once
// Vertex effects: small per-vertex changes applied while a drawable writes its
// geometry (texture atlas frames, scrolling, environment lookup, fading and
// flickering alpha). Each effect advances by the frame time once per Apply.
#include "PMeshVertex.h"
#include "crt_random.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPStageModifier {
  public:
    virtual void Update(float seconds) = 0;
    virtual ~CPStageModifier() = default;
    // Advances by the frame time, then writes count vertices: each a copy of
    // the source vertex with the effect's change. dst may equal src.
    virtual void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) = 0;
    virtual std::unique_ptr<CPStageModifier> Clone() const = 0;
    virtual void Reset() {}
};

// The effect a material's "vertexeffect" entry names, or null when the name is
// unknown, the parameter count is wrong or a parameter is not a number.
std::unique_ptr<CPStageModifier> CreateVertexEffect(std::string name, const std::vector<std::string>& params,
                                                    CrtRandom& random);

class CPEnvironmentMap : public CPStageModifier {
  public:
    explicit CPEnvironmentMap(float s) : scale(s) {}
    void Update(float) override {}
    void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) override;
    std::unique_ptr<CPStageModifier> Clone() const override
    {
        return std::make_unique<CPEnvironmentMap>(*this);
    }

    float scale;
};

class CPFade : public CPStageModifier {
  public:
    explicit CPFade(float r) : rate(r) {}
    void Update(float seconds) override;
    void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) override;
    std::unique_ptr<CPStageModifier> Clone() const override { return std::make_unique<CPFade>(*this); }
    void Reset() override { alpha = 255.0f; }

    float rate;
    float alpha = 255.0f;
};

class CPTextureScroll : public CPStageModifier {
  public:
    // Starts at a random offset along the scroll direction.
    CPTextureScroll(float speedU, float speedV, CrtRandom& random);
    void Update(float seconds) override;
    void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) override;
    std::unique_ptr<CPStageModifier> Clone() const override
    {
        return std::make_unique<CPTextureScroll>(*this);
    }

    float speedU, speedV;
    float offsetU = 0, offsetV = 0;
};

class CPFlicker : public CPStageModifier {
  public:
    // Swings between low and high (bytes) at the frequency, from a random phase.
    CPFlicker(float frequency, uint8_t low, uint8_t high, CrtRandom& random);
    void Update(float seconds) override;
    void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) override;
    std::unique_ptr<CPStageModifier> Clone() const override { return std::make_unique<CPFlicker>(*this); }

    float frequency;
    uint8_t middle = 0;
    uint8_t high;
    int32_t value = 0xFFFFFF;
    float amplitude = 0;
    float phase = 0;
};

class CPAtlasAnimation : public CPStageModifier {
  public:
    // The largest atlas accepted, in cells.
    static constexpr int32_t kMaxCells = 1 << 20;

    // columns and rows must be positive and their product at most kMaxCells.
    CPAtlasAnimation(int32_t columns, int32_t rows, float framesPerSecond);
    void Update(float seconds) override;
    void Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime) override;
    std::unique_ptr<CPStageModifier> Clone() const override
    {
        return std::make_unique<CPAtlasAnimation>(*this);
    }

    int32_t columns, rows;
    float framesPerSecond;
    float time = 0;
    std::vector<float> uTable, vTable; // cell corners, row by row
    float cellWidth, cellHeight;
    int32_t frame = 0;
    int32_t frameCount;
};
