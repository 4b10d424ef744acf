#pragma once
// A keyframe animation of one game object: a task that steps through key
// matrices, blending each key into the next over its duration, places its
// target by the blend and tells the target when a pass ends.
#include "PDrawable.h"
#include "d3dx_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPGameObject;
struct EngineClocks;

class CPPartAnimation : public ObjectAnimation {
  public:
    // Steps by the frame time of the clocks, which outlive it.
    CPPartAnimation(ObjectRecords& records, const EngineClocks& clocks)
        : ObjectAnimation(records), clocks_(clocks)
    {
    }

    size_t GetObjectSize() const override { return sizeof(CPPartAnimation); }
    std::string GetTypeName() const override { return "CPPartAnimation"; }

    // Replaces keys and durations; durations[i] is the time from key i to key
    // i + 1. A pass shows keys 0 to n - 2, so keys that could not make a pass
    // (fewer than 3, a duration of those steps that is not a positive number,
    // or fewer durations than keys) are kept but never stepped.
    void SetKeys(const std::vector<D3DXMATRIX>& keys, const std::vector<float>& durations);
    // Whether the keys can be played.
    bool IsPlayable() const { return playable_; }
    static bool KeysArePlayable(size_t keyCount, const std::vector<float>& durations);

    // Keys, durations and the loop flag of other (not its target or progress).
    void CopyFrom(CPObjectRef other);

    // Advances by the frame time. Each time the key index reaches n - 2 a
    // pass has ended: the target hears of it; a looping animation starts
    // again from key 0, else the task ends. Then the target takes the blend
    // of the current key and the next as its local matrix.
    void Update() override;
    uint32_t GetTaskData() const override { return 1; }

    void SetLooping(bool loop) override { loop_ = loop; }
    std::unique_ptr<ObjectAnimation> CopyFor(CPGameObject* target) const override;

    void SetTarget(CPGameObject* target) { target_ = target; }
    CPGameObject* GetTarget() const { return target_; }
    bool IsLooping() const { return loop_; }
    int32_t GetKeyIndex() const { return keyIndex_; }
    float GetElapsed() const { return elapsed_; }
    const std::vector<D3DXMATRIX>& GetKeys() const { return keys_; }
    const std::vector<float>& GetDurations() const { return durations_; }

  private:
    std::vector<D3DXMATRIX> keys_;
    std::vector<float> durations_;
    CPGameObject* target_ = nullptr;
    float elapsed_ = 0.0f;
    int32_t keyIndex_ = 0;
    bool loop_ = false;
    bool playable_ = false;
    float passLength_ = 0.0f; // durations of keys 0 .. n - 3
    const EngineClocks& clocks_;
};
