#pragma once
// The options dialog (dialog 105) with the video switches "Motion Blur" and
// "Bloom", and the start window's hidden option and start-mode buttons. Both
// save config.cfg through the settings store.
#include "win_types.h"

#include <cstdint>

struct LauncherContext;

inline constexpr int kMotionBlurBox = 1007;
inline constexpr int kLensFlareBox = 1008;
inline constexpr int kBloomBox = 1009;
inline constexpr int kSmokeBox = 1010;
inline constexpr const char* kConfigFile = "config.cfg";

// What the boxes show while the dialog is open, kept from one opening to the
// next: Bloom and Motion Blur are committed by OK; the others record their
// boxes (1008, 1010, 1011, 1016, 1017, 1018) and are never read.
struct OptionsWorkingValues {
    int32_t bloom = 0;
    int32_t motionBlur = 0;
    int32_t lensFlare = 0; // 1008
    int32_t smoke = 0;     // 1010
    int32_t box1011 = 0;
    int32_t box1016 = 0;
    int32_t box1017 = 0;
    int32_t box1018 = 0;
    // The parts the dialog saves the settings through, from its opener.
    LauncherContext* context = nullptr;
};
extern OptionsWorkingValues g_optionsWorking;

// Sets the dialog's boxes from the settings.
void InitOptionsDialog(HWND dialog);
INT_PTR OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The start window's "Options" button: the options dialog, modal over it,
// saving through the settings store of `context`.
void OnOptionsButton(HWND startWindow, LauncherContext& context);
// "Start in windowed mode" (1003) and "Start in fullscreen mode" (1004): record
// the mode, save, and end the start window with the button's id.
void OnStartModeButton(HWND startWindow, int button, LauncherContext& context);
