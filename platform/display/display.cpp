/*
 * Implements the Win32-named display, focus and input calls over one process-wide State, and the
 * display_standin functions that set that state and read it back. Every function locks the same
 * mutex, so a host or test may set modes, focus or failure on one thread while the Win32 calls run
 * on another. The display list, focused window and extra information are plain values handed back
 * as set, and SendInput only appends to a bounded log. Reset puts every field back to what a fresh
 * State holds.
 */
#include "display.h"

#include <deque>
#include <mutex>

namespace {

// The one instance lives in state(); the mutex guards every other field.
struct State {
    std::mutex mutex;
    std::vector<display_standin::Mode> modes = display_standin::DefaultModes();
    HWND focus = nullptr;
    LPARAM extraInfo = 0;
    bool sendInputFails = false;
    std::deque<INPUT> sent; // the latest kSentInputLimit records
};

State& state()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static State s;
    return s;
}

} // namespace

BOOL EnumDisplaySettingsW(const wchar_t* deviceName, DWORD modeNum, DEVMODEW* mode)
{
    // Any named device is refused. Only the four fields below are written, and the rest of the
    // caller's record is left as it was.
    if (deviceName != nullptr || mode == nullptr || mode->dmSize != sizeof(DEVMODEW))
        return 0;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // modeNum indexes the list directly. With the five default modes, numbers 0 to 4 succeed and 5
    // returns 0, which ends a caller's enumeration loop.
    if (modeNum >= s.modes.size())
        return 0;
    const auto& m = s.modes[modeNum];
    mode->dmPelsWidth = m.width;
    mode->dmPelsHeight = m.height;
    mode->dmBitsPerPel = m.depth;
    mode->dmDisplayFrequency = m.frequency;
    return 1;
}

HWND GetFocus()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.focus;
}

UINT SendInput(UINT count, const INPUT* inputs, int size)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // All checks run under the lock. A count of 0 with null inputs passes and returns 0, and a
    // refused call records nothing.
    if (s.sendInputFails || size != static_cast<int>(sizeof(INPUT)) || (count != 0 && inputs == nullptr))
        return 0;
    for (UINT i = 0; i < count; ++i) {
        // The oldest record is dropped before each push, so the log never passes the limit. With
        // 4096 records held, sending 2 more drops the 2 oldest.
        if (s.sent.size() == display_standin::kSentInputLimit)
            s.sent.pop_front();
        s.sent.push_back(inputs[i]);
    }
    return count;
}

LPARAM GetMessageExtraInfo()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.extraInfo;
}

namespace display_standin {

std::vector<Mode> DefaultModes()
{
    return {
        {640, 480, 16, 60},  {800, 600, 32, 60},   {1024, 768, 32, 60},
        {1280, 720, 32, 60}, {1920, 1080, 32, 60},
    };
}

void SetModes(std::vector<Mode> modes)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.modes = std::move(modes);
}

void SetFocus(HWND window)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.focus = window;
}

void SetMessageExtraInfo(LPARAM info)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.extraInfo = info;
}

void SetSendInputFails(bool fails)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sendInputFails = fails;
}

std::vector<INPUT> SentInputs()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The copy is taken under the lock, so the caller gets a consistent snapshot.
    return {s.sent.begin(), s.sent.end()};
}

void Reset()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.modes = DefaultModes();
    s.focus = nullptr;
    s.extraInfo = 0;
    s.sendInputFails = false;
    s.sent.clear();
}

} // namespace display_standin
