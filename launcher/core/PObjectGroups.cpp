/*
 * Keeps named pools of spawnable objects. AddToGroup hands ownership to owned_ and files a
 * non-owning reference under the group name. Spawn takes the last pooled member, or clones a lone
 * template, and launches it. spawned_ keeps a reference to everything launched.
 */
#include "PObjectGroups.h"

CPObjectGroups::~CPObjectGroups()
{
    // References first, then the objects they point at.
    spawned_.clear();
    groups_.clear();
    owned_.clear();
}

void CPObjectGroups::AddToGroup(const std::string& group, std::unique_ptr<SpawnableObject> member)
{
    if (!member)
        return;
    // The reference is taken before the move, while member still points at the object.
    groups_[group].emplace_back(member.get());
    owned_.push_back(std::move(member));
}

void CPObjectGroups::Spawn(const std::string& group, const Vector3& position, const Vector3& direction,
                           float value, CPObjectRef owner, int32_t extra)
{
    const auto found = groups_.find(group);
    if (found == groups_.end()) {
        owner.Reset();
        return;
    }
    std::list<CPObjectRef>& members = found->second;
    SpawnableObject* instance = nullptr;
    // With three members (the template and two pooled), the first two spawns take the last pooled
    // ones in turn, and the third clones the template.
    if (members.size() == 1) {
        if (auto* templ = members.front().GetAs<SpawnableObject>()) {
            std::unique_ptr<SpawnableObject> clone = templ->Clone();
            instance = clone.get();
            if (clone)
                owned_.push_back(std::move(clone));
        }
    } else if (members.size() >= 2) {
        instance = members.back().GetAs<SpawnableObject>();
        members.pop_back();
    }
    if (instance) {
        instance->Launch(position, direction, value, owner, extra);
        spawned_.emplace_back(instance);
    }
    owner.Reset();
}

const std::list<CPObjectRef>* CPObjectGroups::GetGroup(const std::string& group) const
{
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : &it->second;
}
