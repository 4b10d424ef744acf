#pragma once
// The program's dialog resources as data: what a dialog template holds, in
// dialog units, and the conversion to pixels used by the stand-in.
#include "win_types.h"

#include <span>

enum class ControlKind {
    PushButton,
    DefPushButton,
    AutoCheckBox,
    BlackRect, // static control drawn as a black rectangle
    GroupBox,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // "" when the control has none
    int x, y, cx, cy; // dialog units
    bool visible;
    bool disabled;
    bool tabStop;
    bool flat;
};

struct DialogTemplate {
    int id;
    const char* caption; // "" when the template sets none
    const char* font;
    int pointSize;
    int cx, cy; // dialog units
    bool popup;
    bool thinBorder;
    bool captionBar;
    bool systemMenu;
    WORD language;
    std::span<const ControlTemplate> controls; // in template order
};

// The dialog template of that number in the program's resources, or null.
const DialogTemplate* FindDialogTemplate(int id);

// Dialog units to pixels for the 8-point dialog font: 6 x 13 pixels per
// character cell, four horizontal and eight vertical units per cell, truncated.
constexpr int DialogUnitsToPixelsX(int du) { return du * 6 / 4; }
constexpr int DialogUnitsToPixelsY(int du) { return du * 13 / 8; }
