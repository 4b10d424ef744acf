#pragma once
// Waiting for an event a test can only look at from outside (a file another
// process writes, a thread's queue, a peer's reply): look, rest a moment, look
// again. The limit only stops a test that would otherwise never end; a loaded
// machine may hold a thread back for seconds, so callers give a generous one.
#include <chrono>
#include <thread>

namespace testsupport {

// Whether `done` held before `limit` passed, looking every `step`.
template <class F>
bool WaitUntil(F&& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace testsupport
