#pragma once
// Display modes, keyboard focus and synthetic input, as the race library calls
// them. Nothing touches a real display: the modes are a configured list, the
// focused window is a settable value, and every input sent is recorded.
#include <cstddef>
#include <cstdint>
#include <vector>

using BOOL = int;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using ULONG_PTR = uintptr_t;
using LPARAM = intptr_t;
using HWND = void*;

// The fields of a display mode record that callers read or set. `dmSize` must
// be sizeof(DEVMODEW) when the record is handed to EnumDisplaySettingsW.
struct DEVMODEW {
    uint16_t dmSize = 0;
    uint16_t dmDriverExtra = 0;
    DWORD dmBitsPerPel = 0;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
    DWORD dmDisplayFrequency = 0;
};

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;

struct MOUSEINPUT {
    LONG dx = 0;
    LONG dy = 0;
    DWORD mouseData = 0;
    DWORD dwFlags = 0;
    DWORD time = 0;
    ULONG_PTR dwExtraInfo = 0;
};

struct INPUT {
    DWORD type = INPUT_MOUSE;
    MOUSEINPUT mi;
};

// Fills `mode` with display mode number `modeNum` of the device (only the
// current device, named by nullptr, exists). Returns 0 past the last mode, for
// a null record or one whose dmSize is wrong.
BOOL EnumDisplaySettingsW(const wchar_t* deviceName, DWORD modeNum, DEVMODEW* mode);

// The window that has the keyboard focus; nullptr when none has.
HWND GetFocus();

// Records `count` input records and returns how many were sent (0 when told to fail
// or when `size` is not sizeof(INPUT)).
UINT SendInput(UINT count, const INPUT* inputs, int size);

// The extra information of the last input message.
LPARAM GetMessageExtraInfo();

// Control and inspection for tests and hosts.
namespace display_standin {

struct Mode {
    DWORD width;
    DWORD height;
    DWORD depth;
    DWORD frequency;
};

// The modes the device lists, in order. The default list holds five modes.
void SetModes(std::vector<Mode> modes);
std::vector<Mode> DefaultModes();

void SetFocus(HWND window);
void SetMessageExtraInfo(LPARAM info);

// Makes every SendInput call fail (return 0, record nothing) while set.
void SetSendInputFails(bool fails);

// Inputs recorded by SendInput, oldest first. Only the latest
// kSentInputLimit are kept: a host calls refreshMouse every frame.
inline constexpr std::size_t kSentInputLimit = 4096;
std::vector<INPUT> SentInputs();

// Back to the default modes, no focus, no extra information, empty log.
void Reset();

} // namespace display_standin
