#pragma once
#include "PGameObject.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A game object that object groups can hand out: shots, explosions, bonuses.
class SpawnableObject : public CPGameObject {
  public:
    using CPGameObject::CPGameObject;
    // A new instance made from this one; null when the class makes none.
    virtual std::unique_ptr<SpawnableObject> Clone() = 0;
    // Sends the instance on its way. The owner may be empty.
    virtual void Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef owner,
                        int32_t extra) = 0;
};

// Named pools of ready game objects. The first member of a group is its
// template; the others are instances ready for reuse. Every object launched is
// kept in the spawned list. The groups own every member handed to them and
// every clone they make, and delete them when they go.
class CPObjectGroups {
  public:
    CPObjectGroups() = default;
    ~CPObjectGroups();
    CPObjectGroups(const CPObjectGroups&) = delete;
    CPObjectGroups& operator=(const CPObjectGroups&) = delete;

    // Appends a member to the group (the first becomes its template).
    void AddToGroup(const std::string& group, std::unique_ptr<SpawnableObject> member);

    // Launches an instance of the group: the last pooled one, else a clone of
    // the template. An unknown name files an empty group and launches
    // nothing; a template that gives no clone launches nothing. The owner
    // reference is released on return in every case.
    void Spawn(const std::string& group, const Vector3& position, const Vector3& direction, float value,
               CPObjectRef owner, int32_t extra);

    // The members of a group in order; null when there is no such group.
    const std::list<CPObjectRef>* GetGroup(const std::string& group) const;
    const std::list<CPObjectRef>& GetSpawned() const { return spawned_; }

  private:
    std::list<CPObjectRef> spawned_;
    std::unordered_map<std::string, std::list<CPObjectRef>> groups_;
    std::vector<std::unique_ptr<SpawnableObject>> owned_;
};
