#pragma once
// The drawable of a game object whose mesh is a vertex animation: it picks the
// frame for the engine time, writes it in world space, and tells a listener
// when the play count is reached and when a chosen frame comes by.
#include "PAnimation.h"
#include "PDrawable.h"
#include "PRenderObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPAnimatedObject : public PRenderable, public GameDrawable {
  public:
    // A drawable of the state whose parts these are: it plays by the engine
    // clock of `core`.
    CPAnimatedObject(CoreParts& core, const RenderParts& parts);
    ~CPAnimatedObject() override;

    size_t GetObjectSize() const override { return sizeof(CPAnimatedObject); }
    std::string GetTypeName() const override { return "CPAnimatedObject"; }
    Kind GetKind() const override { return Kind::Animated; }

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    // The counts of the frame WriteGeometry writes at the same engine time;
    // 0 when nothing can be played or placed (no owner, no animation, no
    // frames, no frame time or length).
    int GetVertexCount() override;
    int GetIndexCount() override;
    // The chosen frame placed by the owner's world matrix, then the vertex
    // effects in order; the indices offset by baseVertex, each triangle's
    // winding turned when the matrix mirrors.
    void WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int flag) override;
    void CopyIndices(uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {}
    CPObjectRef GetMaterial() const override { return material_; }

    // Files the animation under name (replacing an earlier one). The first
    // animation filed becomes the current one, played from engine time 0.
    void AddAnimation(const std::string& name, CPObjectRef animation);
    // Becomes a copy of the source's animations, play state, listener,
    // material and vertex effects (cloned); the owner stays.
    void CopyFrom(CPObjectRef source);
    // Takes ownership; effects apply in the order added.
    void AddVertexEffect(std::unique_ptr<CPStageModifier> effect);

    // The game object's side.
    std::unique_ptr<CPObject> CopyFor(CPGameObject* owner) const override;
    void SetOwner(CPGameObject* owner) override
    {
        owner_ = owner;
        TreeChanged();
    }
    void SetMaterial(const CPObjectRef& material) override { material_ = material; }
    // Switches to the named animation when it is filed; without restart a
    // request for the animation playing now changes nothing.
    void SetAnimation(const AnimationRequest& request, bool restart) override;

    CPGameObject* GetOwner() const override { return owner_; }
    const std::unordered_map<std::string, CPObjectRef>& GetAnimations() const { return animations_; }
    CPAnimation* GetCurrentAnimation() const { return current_.GetAs<CPAnimation>(); }
    const std::string& GetAnimationName() const { return animationName_; }
    const CPAnimation::Frame* GetCurrentFrame() const { return currentFrame_; }
    bool IsStopped() const { return stopped_; }
    int32_t GetPassesDone() const { return passesDone_; }
    double GetStartTime() const { return startTime_; }
    float GetSpeed() const { return speed_; }
    int32_t GetPlayCount() const { return playCount_; }
    int32_t GetReportFrame() const { return reportFrame_; }
    CPObjectRef GetListener() const { return listener_; }
    bool HasVertexEffects() const { return hasVertexEffects_; }
    const std::vector<std::unique_ptr<CPStageModifier>>& GetVertexEffects() const { return effects_; }

  private:
    // The frame to show now, with the end of play and the report frame
    // handled; null when nothing can be shown.
    const CPAnimation::Frame* ChooseFrame();
    void Notify(const char* command);

    CPGameObject* owner_ = nullptr;
    CPObjectRef material_;
    std::unordered_map<std::string, CPObjectRef> animations_;
    CPObjectRef current_;
    double startTime_ = 0.0;
    int32_t playCount_ = 0;
    int32_t passesDone_ = 0;
    int32_t reportedFrame_ = -1;
    int32_t reportFrame_ = -1;
    float speed_ = 1.0f;
    CPObjectRef listener_;
    const CPAnimation::Frame* currentFrame_ = nullptr;
    bool stopped_ = false;
    std::string animationName_;
    bool hasVertexEffects_ = false;
    std::vector<std::unique_ptr<CPStageModifier>> effects_;
};
