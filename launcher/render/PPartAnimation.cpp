/*
 * Plays one object's keyframe animation. SetKeys stores the keys, checks that they can play and
 * sums the length of one pass. Update then uses the clocks' frame time to step the key index past
 * each whole duration, tells the target when a pass ends, and either loops or ends the task. It
 * then hands the target an element-wise linear blend of the current key and the next, and updates
 * the target's transform. CopyFor builds a new animation on the same records and clocks, with the
 * keys and loop flag of this one.
 */
#include "PPartAnimation.h"

#include "PCoreParts.h"
#include "PGameObject.h"
#include "PKernel.h"

#include <algorithm>
#include <cmath>

bool CPPartAnimation::KeysArePlayable(size_t keyCount, const std::vector<float>& durations)
{
    if (keyCount < 3 || durations.size() < keyCount)
        return false;
    // Steps 0 .. n - 2 are timed; the last key's own duration is never read.
    for (size_t i = 0; i + 1 < keyCount; ++i)
        if (!(durations[i] > 0.0f) || !std::isfinite(durations[i]))
            return false;
    return true;
}

void CPPartAnimation::SetKeys(const std::vector<D3DXMATRIX>& keys, const std::vector<float>& durations)
{
    keys_ = keys;
    durations_ = durations;
    playable_ = KeysArePlayable(keys_.size(), durations_);
    passLength_ = 0.0f;
    // One pass runs keys 0 to n - 2. With 4 keys and durations 1, 2, 3, passLength_ is 1 + 2 = 3.
    if (playable_)
        for (size_t i = 0; i + 2 < keys_.size(); ++i)
            passLength_ += durations_[i];
    elapsed_ = 0.0f;
    keyIndex_ = 0;
}

void CPPartAnimation::CopyFrom(CPObjectRef other)
{
    auto* source = other.GetAs<CPPartAnimation>();
    if (!source || source == this)
        return;
    const bool loop = source->loop_;
    SetKeys(source->keys_, source->durations_);
    loop_ = loop;
}

std::unique_ptr<ObjectAnimation> CPPartAnimation::CopyFor(CPGameObject* target) const
{
    auto copy = std::make_unique<CPPartAnimation>(Records(), clocks_);
    copy->CopyFrom(CPObjectRef(const_cast<CPPartAnimation*>(this)));
    copy->target_ = target;
    return copy;
}

void CPPartAnimation::Update()
{
    if (!playable_)
        return;
    const int32_t end = static_cast<int32_t>(keys_.size()) - 2;
    elapsed_ += clocks_.frameTime;
    // Example with 3 keys, durations 1 and 1, and elapsed 2.5: subtracting 1 leaves 1.5, and
    // keyIndex 1 equals end, so the pass ends. Looping resets keyIndex to 0, and fmod by
    // passLength_ 1 leaves 0.5.
    while (elapsed_ > durations_[static_cast<size_t>(keyIndex_)]) {
        elapsed_ -= durations_[static_cast<size_t>(keyIndex_)];
        if (++keyIndex_ != end)
            continue;
        if (target_)
            target_->OnAnimationEnd();
        if (!loop_) {
            End();
            break;
        }
        keyIndex_ = 0;
        // A frame longer than a whole pass ends one pass, not one per pass
        // it spans: the time left is what remains of the last pass.
        if (elapsed_ > passLength_)
            elapsed_ = std::fmod(elapsed_, passLength_);
    }

    const size_t i = static_cast<size_t>(keyIndex_);
    // keyIndex_ never exceeds n - 2, so i + 1 is a valid key. The clamp keeps the blend between
    // the two keys.
    const float s = std::clamp(elapsed_ / durations_[i], 0.0f, 1.0f);
    const D3DXMATRIX& a = keys_[i];
    const D3DXMATRIX& b = keys_[i + 1];
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = a.m[r][c] + s * (b.m[r][c] - a.m[r][c]);
    if (target_) {
        target_->SetKeyMatrix(m);
        target_->UpdateTransform();
    }
}
