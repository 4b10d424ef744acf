#pragma once
// The painter module's one entry, shared by the module and its loader.
#include "raster_canvas.h"

#include <string>

namespace raster {

inline constexpr const char* kPainterModule = "libpd_raster_painter.so";
inline constexpr const char* kMakePainter = "pd_raster_make_painter";
// Painter::Make: a new painter the caller owns, or null with *error.
using MakePainterFunction = Canvas*(int width, int height, std::string* error);

} // namespace raster
