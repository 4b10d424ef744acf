#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class CPGameObject;
class CPObjectRef;
class DrawnObject;
struct ObjectRecords;

// Base of every reference-counted engine object. Its count is bookkeeping
// only, and not a count of holders: AddRef adds one, Release sets it back to
// zero (one Release cancels any number of AddRefs) and never deletes. An
// object is destroyed exactly when its owner deletes it. Every reference that
// still holds it then lets go of it (it holds nothing from then on), so no
// holder is left with a pointer to freed memory.
//
// An object lives in the process state whose records (ObjectRecords) its
// maker hands it: it enters them and leaves them as it goes.
// Every object gets a handle at construction: a number never given to another
// object of its state, under which the registry finds it while it lives.
// Scripts name objects by handle, so a handle kept past its object's deletion
// names nothing, even when a new object takes the same address.
class CPObject {
  public:
    // An object of the state whose records these are.
    explicit CPObject(ObjectRecords& records);
    virtual ~CPObject();
    CPObject(const CPObject&) = delete;
    CPObject& operator=(const CPObject&) = delete;

    virtual void AddRef() { ++addRefsSinceRelease_; }
    virtual void Release() { addRefsSinceRelease_ = 0; }
    // Size in bytes of the most-derived class.
    virtual size_t GetObjectSize() const = 0;
    virtual std::string GetTypeName() const = 0;
    // The object as a game object or as a drawable of the render queue, null
    // when it is none: the frame asks this of every object it walks, so the
    // answer is a virtual call rather than a search of the class tree.
    virtual CPGameObject* ToGameObject() { return nullptr; }
    virtual DrawnObject* ToRenderable() { return nullptr; }

    // How many AddRefs came since the last Release (or construction).
    int32_t AddRefsSinceRelease() const { return addRefsSinceRelease_; }
    uint64_t GetHandle() const { return handle_; }
    // The records of the state the object lives in.
    ObjectRecords& Records() const { return *records_; }
    // The scene's object trees changed (PObjectTree.h).
    void TreeChanged() const;

  private:
    friend class CPObjectRef;
    // Held, so that an object kept past its state still has its records.
    std::shared_ptr<ObjectRecords> records_;
    int32_t addRefsSinceRelease_ = 0;
    uint64_t handle_;
    CPObjectRef* holders_ = nullptr; // the references holding this object
};

// An object the render queue draws. The core holds drawables by this base
// alone; the renderer's drawable class is the one class derived from it, and
// casts back to it without a search of the class tree.
class DrawnObject : public CPObject {
  protected:
    using CPObject::CPObject;
};

// Holder of an object reference. Copies add a reference; reassigning and
// destruction release the object held so far. A reference whose object is
// deleted holds nothing from then on: the object empties every reference that
// holds it as it goes (the references of an object form a list through them).
class CPObjectRef {
  public:
    CPObjectRef() = default;
    CPObjectRef(CPObject* object) // NOLINT: implicit by design
    {
        Hold(object);
    }
    CPObjectRef(const CPObjectRef& other) { Hold(other.object_); }
    ~CPObjectRef() { Hold(nullptr); }
    CPObjectRef& operator=(const CPObjectRef& other)
    {
        Assign(other);
        return *this;
    }
    CPObjectRef& operator=(CPObject* object)
    {
        Hold(object);
        return *this;
    }

    // Releases the object held so far before taking a reference to the other's,
    // so assigning a reference to itself leaves the count at 1.
    void Assign(const CPObjectRef& other) { Hold(other.object_); }
    void Reset() { Hold(nullptr); }

    CPObject* Get() const { return object_; }
    template <class T> T* GetAs() const
    {
        if constexpr (std::is_same_v<T, CPGameObject>)
            return object_ ? object_->ToGameObject() : nullptr;
        else if constexpr (std::is_same_v<T, DrawnObject>)
            return object_ ? object_->ToRenderable() : nullptr;
        else
            return dynamic_cast<T*>(object_);
    }
    bool IsValid() const { return object_ != nullptr; }
    CPObject* operator->() const { return object_; }
    bool operator==(const CPObjectRef& other) const { return object_ == other.object_; }

  private:
    friend class CPObject;

    void Hold(CPObject* object)
    {
        if (CPObject* old = object_) {
            Unlink();
            old->Release();
        }
        object_ = object;
        if (object) {
            Link();
            object->AddRef();
        }
    }
    void Link()
    {
        prev_ = nullptr;
        next_ = object_->holders_;
        if (next_)
            next_->prev_ = this;
        object_->holders_ = this;
    }
    void Unlink()
    {
        if (prev_)
            prev_->next_ = next_;
        else
            object_->holders_ = next_;
        if (next_)
            next_->prev_ = prev_;
        object_ = nullptr;
        prev_ = next_ = nullptr;
    }

    CPObject* object_ = nullptr;
    CPObjectRef* prev_ = nullptr; // the other references to the same object
    CPObjectRef* next_ = nullptr;
};

// The live objects of a state by handle, and its list of objects awaiting
// deletion.
namespace ObjectRegistry {
// The object living under the handle; null for 0 and for a handle whose
// object was deleted.
CPObject* Find(const ObjectRecords& records, uint64_t handle);
// How many objects live now.
size_t LiveCount(const ObjectRecords& records);
// Hands ownership of `object` (may be null: nothing happens) to the
// pending-deletion list of its state.
void AddPendingObject(CPObject* object);
size_t PendingCount(const ObjectRecords& records);
// Takes the whole pending-deletion list, with the ownership of its objects,
// and leaves it empty (DeletePendingObjects, in PKernel.h, deletes them).
std::vector<CPObject*> TakePendingObjects(ObjectRecords& records);
} // namespace ObjectRegistry

// The handle of an object (0 for null) as the decimal text scripts are given.
std::string HandleText(const CPObject* object);
