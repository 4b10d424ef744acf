#pragma once
#include "PObject.h"

// A counted reference that hands out the type it was made for. The holder may
// be declared where T is incomplete; T must be complete where the object is
// taken out.
template <class T> class CPRef : public CPObjectRef {
  public:
    CPRef() = default;
    CPRef(T* object) : CPObjectRef(object) {} // NOLINT: implicit like CPObjectRef
    CPRef& operator=(T* object)
    {
        CPObjectRef::operator=(object);
        return *this;
    }
    T* Get() const { return static_cast<T*>(CPObjectRef::Get()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return IsValid(); }
};
