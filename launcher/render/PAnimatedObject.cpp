/*
 * Draws a game object as a frame-by-frame animated mesh. Animations are stored by name, and
 * SetAnimation picks one and resets the play state. ChooseFrame, called by each of the count and
 * geometry methods, turns the engine clock into a frame, counts passes, stops after the play count
 * and notifies the listener and owner. WriteGeometry places the chosen frame's vertices in the
 * world and runs the vertex effects over them. It flips the index winding for mirrored matrices.
 */
#include "PAnimatedObject.h"

#include "PCommand.h"
#include "PCoreParts.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PObject.h"
#include "PRenderParts.h"

#include <algorithm>
#include <cmath>

namespace {
// The determinant of the upper 3x3 block. A scale of (-1, 1, 1) gives -1, which marks a mirrored
// transform.
float UpperDeterminant(const D3DXMATRIX& m)
{
    return m._11 * (m._22 * m._33 - m._23 * m._32) - m._12 * (m._21 * m._33 - m._23 * m._31) +
           m._13 * (m._21 * m._32 - m._22 * m._31);
}
} // namespace

CPAnimatedObject::CPAnimatedObject(CoreParts& core, const RenderParts& parts) : PRenderable(core, parts)
{
    animations_.reserve(100);
}

CPAnimatedObject::~CPAnimatedObject() = default;

void CPAnimatedObject::AddAnimation(const std::string& name, CPObjectRef animation)
{
    animations_[name] = animation;
    // The first animation added becomes current from time 0, though no animation name is recorded
    // for it.
    if (!current_.IsValid() && animation.GetAs<CPAnimation>()) {
        current_ = animation;
        startTime_ = 0.0;
    }
}

void CPAnimatedObject::AddVertexEffect(std::unique_ptr<CPStageModifier> effect)
{
    if (!effect)
        return;
    effects_.push_back(std::move(effect));
    hasVertexEffects_ = true;
}

void CPAnimatedObject::SetAnimation(const AnimationRequest& request, bool restart)
{
    // Asking for the playing animation again without restart changes nothing. An unknown name or a
    // non-animation keeps the current animation.
    if (!restart && request.name == animationName_)
        return;
    auto it = animations_.find(request.name);
    if (it == animations_.end() || !it->second.GetAs<CPAnimation>())
        return;
    animationName_ = request.name;
    current_ = it->second;
    // A positive offset puts the start in the future, so the time computed below is negative and
    // frame 0 shows until the start passes.
    startTime_ = Core().clocks.engineClock + static_cast<double>(request.startOffset);
    passesDone_ = 0;
    playCount_ = request.playCount;
    reportFrame_ = request.reportFrame;
    speed_ = request.speed;
    listener_ = request.listener;
    reportedFrame_ = -1;
    currentFrame_ = nullptr;
    stopped_ = false;
    for (const auto& effect : effects_)
        effect->Reset();
}

void CPAnimatedObject::Notify(const char* command)
{
    // The listener hears through the dispatcher of the owner's context.
    const CoreParts* context = owner_ ? owner_->Context() : nullptr;
    // With no owner or no dispatcher, the notice is dropped.
    if (CPCommandDispatcher* dispatcher = context ? context->commands : nullptr)
        dispatcher->SendCommandByObject(listener_, command, HandleText(listener_.Get()));
}

const CPAnimation::Frame* CPAnimatedObject::ChooseFrame()
{
    const CPAnimation* animation = GetCurrentAnimation();
    // Nothing to place the vertices with, or nothing that can be played.
    if (!owner_ || !animation || !animation->IsPlayable() || animation->GetFrames().empty())
        return nullptr;
    // A stopped animation holds its frame until SetAnimation clears the flag.
    if (stopped_)
        return currentFrame_;

    const std::vector<CPAnimation::Frame>& frames = animation->GetFrames();
    const int32_t count = static_cast<int32_t>(frames.size());
    const double length = animation->GetLength();
    double t = (Core().clocks.engineClock - startTime_) * static_cast<double>(speed_);
    // Time past the end of a pass wraps into (0, length], whatever the play
    // time, as repeated subtraction would.
    if (t > length) {
        const double r = std::fmod(t, length);
        t = r > 0.0 ? r : length;
    }
    // With length 1 and frame time 0.25, t = 2.5 wraps to 0.5 and gives frame 2. t = 2.0 wraps to
    // 1, so d = 4 reaches the count of 4 and the last frame is taken.
    const double d = t / static_cast<double>(animation->GetFrameTime());
    int32_t index = 0;
    if (d >= count)
        index = count - 1;
    else if (d > 0.0)
        index = static_cast<int32_t>(d);
    const CPAnimation::Frame* chosen = &frames[static_cast<size_t>(index)];

    // A lower frame number than the last one means the clock wrapped into a new pass. A play count
    // of 0 or less never stops.
    if (currentFrame_ && chosen->number < currentFrame_->number) {
        ++passesDone_;
        reportedFrame_ = -1;
        if (playCount_ > 0 && passesDone_ >= playCount_) {
            stopped_ = true;
            // The second-to-last frame is held (the only one of a single frame).
            currentFrame_ = &frames[static_cast<size_t>(std::max(count - 2, 0))];
            Notify("animation_stopped");
            owner_->OnAnimationStopped();
            animationName_.clear();
        }
    }
    if (!stopped_)
        currentFrame_ = chosen;
    // reportedFrame_ goes back to -1 at each wrap, so the report fires once per pass.
    if (reportFrame_ >= 0 && reportedFrame_ < 0 && chosen->number >= reportFrame_) {
        reportedFrame_ = chosen->number;
        Notify("animation_report");
        owner_->OnAnimationReport();
    }
    return currentFrame_;
}

int CPAnimatedObject::GetVertexCount()
{
    // Each of the three calls chooses its frame afresh; they agree as long as the engine clock
    // does not move between them.
    const CPAnimation::Frame* f = ChooseFrame();
    return f ? static_cast<int>(f->vertices.size()) : 0;
}

int CPAnimatedObject::GetIndexCount()
{
    const CPAnimation::Frame* f = ChooseFrame();
    return f ? static_cast<int>(f->indices.size()) : 0;
}

void CPAnimatedObject::WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int)
{
    const CPAnimation::Frame* f = ChooseFrame();
    if (!f)
        return;
    const D3DXMATRIX& m = owner_->GetWorldMatrix();
    const size_t n = f->vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const MeshVertex& l = f->vertices[i];
        MeshVertex& w = vertexDst[i];
        w = l;
        PlaceVertex(l, w, m);
    }
    // Effects run in place over the placed vertices, in the order they were added.
    if (hasVertexEffects_)
        for (const auto& effect : effects_)
            effect->Apply(vertexDst, vertexDst, static_cast<int>(n), Core().clocks.frameTime);

    const std::vector<uint16_t>& in = f->indices;
    // A mirrored matrix reverses the triangles' winding, so each triangle's last two indices are
    // swapped to restore it. Indices past the last whole triangle are copied straight.
    const bool mirrored = UpperDeterminant(m) < 0.0f;
    size_t i = 0;
    if (mirrored)
        for (; i + 3 <= in.size(); i += 3) {
            indexDst[i] = static_cast<uint16_t>(in[i] + baseVertex);
            indexDst[i + 1] = static_cast<uint16_t>(in[i + 2] + baseVertex);
            indexDst[i + 2] = static_cast<uint16_t>(in[i + 1] + baseVertex);
        }
    for (; i < in.size(); ++i)
        indexDst[i] = static_cast<uint16_t>(in[i] + baseVertex);
}

void CPAnimatedObject::CopyFrom(CPObjectRef sourceRef)
{
    auto* source = sourceRef.GetAs<CPAnimatedObject>();
    if (!source || source == this)
        return;
    // Animations are merged: names only this object has are kept, and shared names take the
    // source's animation.
    for (const auto& [name, animation] : source->animations_)
        animations_[name] = animation;
    current_ = source->current_;
    startTime_ = source->startTime_;
    playCount_ = source->playCount_;
    passesDone_ = source->passesDone_;
    reportedFrame_ = source->reportedFrame_;
    reportFrame_ = source->reportFrame_;
    speed_ = source->speed_;
    listener_ = source->listener_;
    currentFrame_ = source->currentFrame_;
    stopped_ = source->stopped_;
    animationName_ = source->animationName_;
    material_ = source->material_;
    hasVertexEffects_ = source->hasVertexEffects_;
    effects_.clear();
    // Effects are cloned so the two objects never share effect state.
    for (const auto& effect : source->effects_)
        effects_.push_back(effect->Clone());
}

std::unique_ptr<CPObject> CPAnimatedObject::CopyFor(CPGameObject* owner) const
{
    auto copy = std::make_unique<CPAnimatedObject>(Core(), Parts());
    copy->CopyFrom(CPObjectRef(const_cast<CPAnimatedObject*>(this)));
    // The copy gets the given owner rather than the source's.
    copy->owner_ = owner;
    return copy;
}
