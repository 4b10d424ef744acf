#include "raster_open.h"

#include "raster_module.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

namespace raster {

namespace {

struct Module {
    MakePainterFunction* make = nullptr;
    std::string error;
};

// The folders the program looks for its libraries in, its run path (which
// names the module's folder) among them. They are walked here rather than
// left to dlopen, which takes them from its caller: a sanitizer's wrapper of
// dlopen would have its own instead.
std::vector<std::string> SearchFolders()
{
    std::vector<std::string> folders;
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    std::vector<unsigned char> bytes(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(bytes.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
        for (unsigned i = 0; i < info->dls_cnt; ++i)
            folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

Module Load()
{
    Module m;
    // It stays loaded: painters made from it live as long as their owners.
    void* handle = nullptr;
    std::string why = "not in any of the program's library folders";
    for (const std::string& folder : SearchFolders()) {
        if ((handle = dlopen((folder + "/" + kPainterModule).c_str(), RTLD_NOW | RTLD_LOCAL)))
            break;
        if (const char* error = dlerror();
            error && std::string(error).find("No such file") == std::string::npos)
            why = error;
    }
    if (!handle) {
        m.error = std::string("the painter's module cannot be loaded: ") + kPainterModule + ": " + why;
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
    // Found by its own name (the module's soname) once loaded.
    void* handle = dlopen(kPainterModule, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace raster
