#pragma once
// The parts of the state the program's entry made current, for the few reads
// that are not handed them yet. One pointer per thread, set and cleared by the
// states (PStateOwner.h) and their scopes alone; the parts themselves live in
// the state.
struct CoreParts;

namespace launcher_state {
extern constinit thread_local CoreParts* current;
[[noreturn]] void NoProcessState();
} // namespace launcher_state

// The current state's core parts; the program stops when there is none.
inline CoreParts& CurrentCoreParts()
{
    CoreParts* parts = launcher_state::current;
    if (!parts)
        launcher_state::NoProcessState();
    return *parts;
}

// Makes parts the current ones for its scope; the scope's end makes current
// again what was.
class CurrentScope {
  public:
    explicit CurrentScope(CoreParts& parts);
    // Keeps the current parts as they are and makes them current again at the
    // scope's end, whatever state is made in the scope.
    CurrentScope();
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

  private:
    CoreParts* previous_;
};
