#pragma once
// The painter for a program that asks for pixels only now and then: OpenGL,
// EGL and the shader compiler live in a module of their own, loaded at the
// first painter asked for. A run that asks for none maps none of them.
#include "raster_canvas.h"

#include <memory>
#include <string>

namespace raster {

// A painter with a back buffer of width x height; null with *error when the
// module cannot be loaded or no context can be made (no Mesa on the machine).
std::unique_ptr<Canvas> OpenPainter(int width, int height, std::string* error);

// Whether the module is loaded in this process.
bool PainterModuleLoaded();

} // namespace raster
