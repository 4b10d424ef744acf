#pragma once
// Screen modes: a walk over the display modes of the current device.
#include "display.h"
#include "engine.h"

#include <memory>

namespace engine {

struct ScreenModes {
    std::unique_ptr<DEVMODEW> record; // from the first scrresInit on
    DWORD index = 0;                  // the next mode to retrieve
};

namespace api {

double scrresInit(Engine& e);
double scrresRetrieveNext(Engine& e);
double scrresGetWidth(Engine& e);
double scrresGetHeight(Engine& e);
double scrresGetDepth(Engine& e);
double scrresGetFreq(Engine& e);

} // namespace api
} // namespace engine
