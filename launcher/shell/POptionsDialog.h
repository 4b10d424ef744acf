#pragma once
// The options dialog (dialog 105) with the video switches "Motion Blur" and
// "Bloom", and the start window's hidden option and start-mode buttons. Both
// save config.cfg through the settings store.
#include "win_types.h"

#include <cstdint>

struct CoreParts;

inline constexpr int kMotionBlurBox = 1007;
inline constexpr int kLensFlareBox = 1008;
inline constexpr int kBloomBox = 1009;
inline constexpr int kSmokeBox = 1010;
inline constexpr const char* kConfigFile = "config.cfg";

// What the boxes show while the dialog is open, kept by the application from
// one opening to the next: Bloom and Motion Blur are committed by OK; the
// others record their boxes (1008, 1010, 1011, 1016, 1017, 1018) and are
// never read.
struct OptionsWorkingValues {
    int32_t bloom = 0;
    int32_t motionBlur = 0;
    int32_t lensFlare = 0; // 1008
    int32_t smoke = 0;     // 1010
    int32_t box1011 = 0;
    int32_t box1016 = 0;
    int32_t box1017 = 0;
    int32_t box1018 = 0;
    // The parts whose settings the dialog shows and commits, and whose store
    // it saves them through: its opener's.
    CoreParts* core = nullptr;
};

// Sets the dialog's boxes, and the working values, from the settings.
void InitOptionsDialog(HWND dialog, OptionsWorkingValues& working);
// The dialog's procedure: WM_INITDIALOG's parameter is the working values the
// dialog keeps with its window until it ends.
INT_PTR OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The working values of an open options dialog (null before WM_INITDIALOG).
OptionsWorkingValues* OptionsOf(HWND dialog);

// The start window's "Options" button: the options dialog, modal over it,
// with the working values (and the parts they name).
void OnOptionsButton(HWND startWindow, OptionsWorkingValues& working);
// "Start in windowed mode" (1003) and "Start in fullscreen mode" (1004): record
// the mode in the settings, save through the store, and end the start window
// with the button's id.
void OnStartModeButton(HWND startWindow, int button, CoreParts& core);
