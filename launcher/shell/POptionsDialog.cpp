#include "POptionsDialog.h"

#include "PConfig.h"
#include "PEngineSettings.h"
#include "PLauncher.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "win_api.h"

OptionsWorkingValues g_optionsWorking;

namespace {
const StateReset kOptionsReset(StatePart::kOptions, [] { g_optionsWorking = {}; });
} // namespace

namespace {
void SaveConfig(const LauncherContext* context)
{
    // The result of a save is not reported: a failed save leaves the
    // settings changed in memory only.
    if (CPConfig* config = context ? context->config : nullptr)
        config->Save(kConfigFile);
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

void InitOptionsDialog(HWND dialog)
{
    const EngineSettings& s = ProcessContext().settings;
    g_optionsWorking.bloom = s.BloomEnabled;
    g_optionsWorking.motionBlur = s.MotionBlurEnabled;
    CheckDlgButton(dialog, kMotionBlurBox, s.MotionBlurEnabled ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kBloomBox, s.BloomEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, kMotionBlurBox), s.BloomEnabled ? TRUE : FALSE);
    CheckDlgButton(dialog, kLensFlareBox, s.LensFlareEnabled ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kSmokeBox, s.SmokeEnabled ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR OptionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitOptionsDialog(window);
        g_optionsWorking.context = reinterpret_cast<LauncherContext*>(lParam);
        CentreWindow(window);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1: // OK: commit Bloom and Motion Blur; lens flare and smoke are not
            ProcessContext().settings.BloomEnabled = g_optionsWorking.bloom;
            ProcessContext().settings.MotionBlurEnabled = g_optionsWorking.motionBlur;
            SaveConfig(g_optionsWorking.context);
            EndDialog(window, 1);
            break;
        case 2: // Cancel: nothing is committed
            EndDialog(window, 2);
            break;
        case kMotionBlurBox:
            ReadBox(window, kMotionBlurBox, g_optionsWorking.motionBlur);
            break;
        case kBloomBox: {
            const UINT state = IsDlgButtonChecked(window, kBloomBox);
            // Motion Blur keeps its check state while it is disabled.
            if (state == BST_UNCHECKED) {
                g_optionsWorking.bloom = 0;
                EnableWindow(GetDlgItem(window, kMotionBlurBox), FALSE);
            } else if (state == BST_CHECKED) {
                g_optionsWorking.bloom = 1;
                EnableWindow(GetDlgItem(window, kMotionBlurBox), TRUE);
            }
            break;
        }
        case kLensFlareBox:
            ReadBox(window, kLensFlareBox, g_optionsWorking.lensFlare);
            break;
        case kSmokeBox:
            ReadBox(window, kSmokeBox, g_optionsWorking.smoke);
            break;
        case 1011:
            ReadBox(window, 1011, g_optionsWorking.box1011);
            break;
        case 1016:
            ReadBox(window, 1016, g_optionsWorking.box1016);
            break;
        case 1017:
            ReadBox(window, 1017, g_optionsWorking.box1017);
            break;
        case 1018:
            ReadBox(window, 1018, g_optionsWorking.box1018);
            break;
        default:
            break;
        }
        return TRUE;
    case WM_CLOSE:
        EndDialog(window, 1002);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnOptionsButton(HWND startWindow, LauncherContext& context)
{
    InitCommonControls();
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kOptionsDialog), startWindow,
                    OptionsDialogProc, reinterpret_cast<LPARAM>(&context));
}

void OnStartModeButton(HWND startWindow, int button, LauncherContext& context)
{
    ProcessContext().settings.LaunchFullscreen = button == kFullscreenButton ? 1 : 0;
    SaveConfig(&context);
    EndDialog(startWindow, button);
}
