#include "raster_open.h"

#include "module_loader.h"
#include "raster_module.h"

#include <mutex>

namespace raster {

namespace {

struct Module {
    MakePainterFunction* make = nullptr;
    std::string error;
};

} // namespace

std::unique_ptr<Canvas> OpenPainter(int width, int height, std::string* error)
{
    static std::once_flag once;
    static Module module;
    std::call_once(once, [] {
        module.make = reinterpret_cast<MakePainterFunction*>(
            standin::OpenModuleEntry("the painter's module", kPainterModule, kMakePainter, &module.error));
    });
    if (!module.make) {
        *error = module.error;
        return nullptr;
    }
    return std::unique_ptr<Canvas>(module.make(width, height, error));
}

bool PainterModuleLoaded()
{
    return standin::ModuleLoaded(kPainterModule);
}

} // namespace raster
