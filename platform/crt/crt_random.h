#pragma once
#include <cstdint>

// The linear congruential generator of the Windows C runtime: values 0..32767.
// Each deliverable owns one instance and draws every random number from it.
class CrtRandom {
  public:
    static constexpr int kMax = 32767;

    explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}

    void Seed(uint32_t seed) { state_ = seed; }
    int Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    uint32_t State() const { return state_; }

  private:
    uint32_t state_;
};
