/*
 * Runs the modal options dialog over the start window and handles the two start-mode buttons.
 * OnOptionsButton passes the application's working values as the dialog parameter, and
 * OptionsDialogProc keeps them in GWLP_USERDATA. It fills the boxes from the settings, records
 * each box click in the working values, and on OK copies Bloom and Motion Blur into the settings
 * and saves the config file. OnStartModeButton records the start mode, saves, and ends the start
 * window.
 */
#include "POptionsDialog.h"

#include "PConfig.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PLauncher.h"
#include "win_api.h"

namespace {
void SaveConfig(const CoreParts& core)
{
    // The result of a save is not reported: a failed save leaves the
    // settings changed in memory only.
    if (CPConfig* config = core.config)
        config->Save(core.files, kConfigFile);
}

// Reads a box into its working value: unchecked is 0, checked 1, any other
// state leaves the value as it was.
void ReadBox(HWND dialog, int id, int32_t& value)
{
    const UINT state = IsDlgButtonChecked(dialog, id);
    if (state == BST_UNCHECKED)
        value = 0;
    else if (state == BST_CHECKED)
        value = 1;
}
} // namespace

void InitOptionsDialog(HWND dialog, OptionsWorkingValues& working)
{
    // Bloom and Motion Blur are reloaded from the settings at every opening, so what a cancelled
    // dialog recorded for them does not carry over; the other working values are not touched here.
    const EngineSettings& s = working.core->settings;
    working.bloom = s.BloomEnabled;
    working.motionBlur = s.MotionBlurEnabled;
    CheckDlgButton(dialog, kMotionBlurBox, s.MotionBlurEnabled ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kBloomBox, s.BloomEnabled ? BST_CHECKED : BST_UNCHECKED);
    // Motion Blur can only be changed while Bloom is on, both here and when the Bloom box is
    // clicked.
    EnableWindow(GetDlgItem(dialog, kMotionBlurBox), s.BloomEnabled ? TRUE : FALSE);
    CheckDlgButton(dialog, kLensFlareBox, s.LensFlareEnabled ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kSmokeBox, s.SmokeEnabled ? BST_CHECKED : BST_UNCHECKED);
}

OptionsWorkingValues* OptionsOf(HWND dialog)
{
    return reinterpret_cast<OptionsWorkingValues*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

INT_PTR OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* working = reinterpret_cast<OptionsWorkingValues*>(lParam);
        // Stored before the boxes are filled; messages that come before WM_INITDIALOG find no
        // values and return FALSE to the dialog manager.
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        InitOptionsDialog(window, *working);
        CentreWindow(window);
        return TRUE;
    }
    OptionsWorkingValues* working = OptionsOf(window);
    if (!working)
        return FALSE;
    OptionsWorkingValues& w = *working;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1: // OK: commit Bloom and Motion Blur; lens flare and smoke are not
            // Motion Blur is committed as last recorded, even when Bloom is off and its box is
            // disabled.
            w.core->settings.BloomEnabled = w.bloom;
            w.core->settings.MotionBlurEnabled = w.motionBlur;
            SaveConfig(*w.core);
            EndDialog(window, 1);
            break;
        case 2: // Cancel: nothing is committed
            EndDialog(window, 2);
            break;
        case kMotionBlurBox:
            ReadBox(window, kMotionBlurBox, w.motionBlur);
            break;
        case kBloomBox: {
            const UINT state = IsDlgButtonChecked(window, kBloomBox);
            // Motion Blur keeps its check state while it is disabled.
            if (state == BST_UNCHECKED) {
                w.bloom = 0;
                EnableWindow(GetDlgItem(window, kMotionBlurBox), FALSE);
            } else if (state == BST_CHECKED) {
                w.bloom = 1;
                EnableWindow(GetDlgItem(window, kMotionBlurBox), TRUE);
            }
            break;
        }
        case kLensFlareBox:
            ReadBox(window, kLensFlareBox, w.lensFlare);
            break;
        case kSmokeBox:
            ReadBox(window, kSmokeBox, w.smoke);
            break;
        case 1011:
            ReadBox(window, 1011, w.box1011);
            break;
        case 1016:
            ReadBox(window, 1016, w.box1016);
            break;
        case 1017:
            ReadBox(window, 1017, w.box1017);
            break;
        case 1018:
            ReadBox(window, 1018, w.box1018);
            break;
        default:
            break;
        }
        return TRUE;
    case WM_CLOSE:
        // This result is not read: OnOptionsButton drops what DialogBoxParamA returns.
        EndDialog(window, 1002);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnOptionsButton(HWND startWindow, OptionsWorkingValues& working)
{
    // Common controls are initialised before the dialog resource is loaded.
    InitCommonControls();
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kOptionsDialog), startWindow,
                    OptionsDialogProc, reinterpret_cast<LPARAM>(&working));
}

void OnStartModeButton(HWND startWindow, int button, CoreParts& core)
{
    // Any button other than 1004 records windowed; Run reads the ended id 1003 or 1004 as a game
    // start.
    core.settings.LaunchFullscreen = button == kFullscreenButton ? 1 : 0;
    SaveConfig(core);
    EndDialog(startWindow, button);
}
