#pragma once
// Where the program's dialogs stand in pixels, written out by hand: each
// position and size converted on its own, 6/4 pixels per horizontal and 13/8
// per vertical dialog unit, rounded to nearest (so 443 x 331 units is a
// 665 x 538 window and the browser area at (7,7) stands at (11,11), 644 wide).
// Shared by the tests of every window back end.
#include "win_types.h"

struct DialogPixels {
    int templateId;
    int width, height; // the client area
};

struct ControlPixels {
    int templateId;
    int id;
    RECT rect; // in the dialog's client area
};

inline constexpr DialogPixels kDialogPixels[] = {
    {101, 665, 538},
    {105, 279, 130},
};

inline constexpr ControlPixels kControlPixels[] = {
    {101, 1000, {11, 504, 146, 527}}, {101, 1001, {375, 504, 477, 527}}, {101, 1002, {560, 504, 655, 527}},
    {101, 1026, {11, 11, 655, 495}},  {101, 1003, {155, 504, 283, 527}}, {101, 1004, {11, 504, 146, 527}},
    {105, 1, {107, 96, 182, 119}},    {105, 2, {194, 96, 269, 119}},     {105, 1007, {20, 29, 164, 45}},
    {105, 1008, {20, 52, 94, 68}},    {105, 1009, {185, 29, 238, 45}},   {105, 1010, {185, 52, 242, 68}},
    {105, -1, {11, 11, 269, 87}},
};
