#include "raster_open.h"

#include "raster_module.h"

#include <dlfcn.h>

#include <mutex>

namespace raster {

namespace {

struct Module {
    MakePainterFunction* make = nullptr;
    std::string error;
};

Module Load()
{
    Module m;
    // Found through the program's run path, which names the module's folder.
    // It stays loaded: painters made from it live as long as their owners.
    void* handle = dlopen(kPainterModule, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m.error = std::string("the painter's module cannot be loaded: ") + (why ? why : kPainterModule);
        return m;
    }
    m.make = reinterpret_cast<MakePainterFunction*>(dlsym(handle, kMakePainter));
    if (!m.make)
        m.error = std::string("the painter's module has no ") + kMakePainter;
    return m;
}

} // namespace

std::unique_ptr<Canvas> OpenPainter(int width, int height, std::string* error)
{
    static std::once_flag once;
    static Module module;
    std::call_once(once, [] { module = Load(); });
    if (!module.make) {
        *error = module.error;
        return nullptr;
    }
    return std::unique_ptr<Canvas>(module.make(width, height, error));
}

bool PainterModuleLoaded()
{
    void* handle = dlopen(kPainterModule, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace raster
