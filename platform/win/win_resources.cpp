/*
 * Holds the program's two dialog templates as constant tables and finds one by number. Controls
 * keep their template order, which is the tab order from which the headless back end picks the
 * first focus.
 */
#include "win_resources.h"

namespace {
constexpr WORD kLanguageRussian = 1049;

// Columns are id, kind, text, then x, y, width and height in dialog units, then visible, disabled,
// tab stop and flat. Controls 1001, 1003 and 1004 are hidden and disabled, so a scripted click on
// them is refused.
constexpr ControlTemplate kStartWindowControls[] = {
    {1000, ControlKind::PushButton, "Start Game", 7, 310, 90, 14, true, false, true, true},
    {1001, ControlKind::PushButton, "Options", 250, 310, 68, 14, false, true, false, true},
    {1002, ControlKind::PushButton, "Exit", 373, 310, 63, 14, true, false, true, true},
    {1026, ControlKind::BlackRect, "", 7, 7, 429, 298, true, false, false, false},
    {1003, ControlKind::PushButton, "Start in windowed mode", 103, 310, 85, 14, false, true, false, true},
    {1004, ControlKind::PushButton, "Start in fullscreen mode", 7, 310, 90, 14, false, true, false, true},
};

// Lens Flare and Smoke are hidden and disabled. The group box has id -1 and, as a static control,
// sends nothing when clicked.
constexpr ControlTemplate kOptionsControls[] = {
    {1, ControlKind::DefPushButton, "OK", 71, 59, 50, 14, true, false, true, false},
    {2, ControlKind::PushButton, "Cancel", 129, 59, 50, 14, true, false, true, false},
    {1007, ControlKind::AutoCheckBox, "Motion Blur", 13, 18, 96, 10, true, false, true, false},
    {1008, ControlKind::AutoCheckBox, "Lens Flare", 13, 32, 49, 10, false, true, false, false},
    {1009, ControlKind::AutoCheckBox, "Bloom", 123, 18, 35, 10, true, false, true, false},
    {1010, ControlKind::AutoCheckBox, "Smoke", 123, 32, 38, 10, false, true, false, false},
    {-1, ControlKind::GroupBox, "Video", 7, 7, 172, 47, true, false, false, true},
};

// Start window: a popup with a thin border, no caption bar, no system menu.
constexpr DialogTemplate kStartWindow{
    101, "", "MS Sans Serif", 8, 443, 331, true, true, false, false, kLanguageRussian, kStartWindowControls};

// Options: a caption bar without system menu, so no close box.
constexpr DialogTemplate kOptions{105,   "Options",        "MS Sans Serif", 8, 186, 80, true, true, true,
                                  false, kLanguageRussian, kOptionsControls};
} // namespace

// Any other number gives null, and DialogBoxParam then fails with -1.
const DialogTemplate* FindDialogTemplate(int id)
{
    switch (id) {
    case 101:
        return &kStartWindow;
    case 105:
        return &kOptions;
    default:
        return nullptr;
    }
}
