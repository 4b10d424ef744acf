#pragma once
// The program's dialog resources as data: what a dialog template holds, in
// dialog units, and the conversion to pixels used by the stand-in.
#include "win_types.h"

#include <cstdint>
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

// number * numerator / denominator with a 64-bit product, rounded to the
// nearest integer, halves away from zero; -1 when the denominator is 0 or the
// result does not fit in an int.
constexpr int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const long long product = static_cast<long long>(number) * numerator;
    long long quotient = product / denominator;
    const long long remainder = product % denominator;
    const long long absRemainder = remainder < 0 ? -remainder : remainder;
    const long long absDenominator = denominator < 0 ? -static_cast<long long>(denominator) : denominator;
    if (2 * absRemainder >= absDenominator)
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (quotient < INT32_MIN || quotient > INT32_MAX)
        return -1;
    return static_cast<int>(quotient);
}

// Dialog units to pixels for the 8-point dialog font: 6 x 13 pixels per
// character cell, four horizontal and eight vertical units per cell. Each
// value (position or size) is converted on its own, rounded to nearest.
constexpr int DialogUnitsToPixelsX(int du)
{
    return MulDiv(du, 6, 4);
}
constexpr int DialogUnitsToPixelsY(int du)
{
    return MulDiv(du, 13, 8);
}
