#include "PStateOwner.h"

#include "PKernel.h"

namespace {
constexpr size_t kParts = static_cast<size_t>(StatePart::kCount);
} // namespace

void StateOwner::AtEnd(StatePart part, std::function<void()> end)
{
    ends_[static_cast<size_t>(part)].push_back(std::move(end));
}

void StateOwner::TakeDown()
{
    for (size_t part = 0; part < kParts; ++part) {
        // An end may hand over more at a later part, never at this one.
        std::vector<std::function<void()>> ends = std::move(ends_[part]);
        ends_[part].clear();
        for (auto it = ends.rbegin(); it != ends.rend(); ++it)
            (*it)();
    }
}

void BeginState(StateOwner& owner, CoreParts& parts)
{
    owner.AtEnd(StatePart::kPendingObjects, [&parts] { DeletePendingObjects(parts.objects, parts.kernel); });
}
