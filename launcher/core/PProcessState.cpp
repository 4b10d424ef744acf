#include "PProcessState.h"

#include "PLauncherContext.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kParts = static_cast<size_t>(StatePart::kCount);

// The resets of each part, newest registered first. Constant-initialized, so
// registrations made while the program starts find it ready.
constinit std::array<const StateReset*, kParts> g_resets{};
constinit ProcessState* g_owner = nullptr;
} // namespace

StateReset::StateReset(StatePart part, void (*reset)()) : reset_(reset)
{
    Register(part);
}

StateReset::StateReset(StatePart part, void (*reset)(LauncherContext&)) : resetFiled_(reset)
{
    Register(part);
}

void StateReset::Register(StatePart part)
{
    const StateReset*& head = g_resets[static_cast<size_t>(part)];
    next_ = head;
    head = this;
}

ProcessState::ProcessState()
{
    if (g_owner) {
        std::fputs("process state: a second owner while the first still lives\n", stderr);
        std::abort();
    }
    g_owner = this;
    TakeDown();
}

ProcessState::~ProcessState()
{
    TakeDown();
    g_owner = nullptr;
}

void ProcessState::AtEnd(StatePart part, std::function<void()> end)
{
    ends_[static_cast<size_t>(part)].push_back(std::move(end));
}

LauncherContext& ProcessState::Context()
{
    return ProcessContext();
}

void ProcessState::TakeDown()
{
    for (size_t part = 0; part < kParts; ++part) {
        for (const StateReset* r = g_resets[part]; r; r = r->next_) {
            if (r->reset_)
                r->reset_();
            else
                r->resetFiled_(Context());
        }
        // An end may hand over more at a later part, never at this one.
        std::vector<std::function<void()>> ends = std::move(ends_[part]);
        ends_[part].clear();
        for (auto it = ends.rbegin(); it != ends.rend(); ++it)
            (*it)();
    }
}
