// The entry of the painter's module (raster_open.h loads it).
#include "raster_module.h"
#include "raster_painter.h"

extern "C" __attribute__((visibility("default"))) raster::Canvas*
pd_raster_make_painter(int width, int height, std::string* error)
{
    return raster::Painter::Make(width, height, error).release();
}
