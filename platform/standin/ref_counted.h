#pragma once
// The reference count of an interface a stand-in hands out: it starts at one
// for its creator (or at what the class says), and the object deletes itself
// when the last reference goes.
// A class derives from RefCounted<Self> and puts PD_REFCOUNTED among its
// members to answer AddRef and Release of every interface it implements.
#include <cstdint>

template <class Self> class RefCounted {
  public:
    uint32_t DoAddRef() { return ++refs_; }
    uint32_t DoRelease()
    {
        const uint32_t left = --refs_;
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }
    uint32_t References() const { return refs_; }

  protected:
    explicit RefCounted(uint32_t initial = 1) : refs_(initial) {}
    ~RefCounted() = default;

  private:
    uint32_t refs_;
};

#define PD_REFCOUNTED                                                                                        \
    ULONG AddRef() override                                                                                  \
    {                                                                                                        \
        return DoAddRef();                                                                                   \
    }                                                                                                        \
    ULONG Release() override                                                                                 \
    {                                                                                                        \
        return DoRelease();                                                                                  \
    }
