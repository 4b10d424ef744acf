/*
 * Holds one library handle for the object's whole life: the constructor throws rather than keep a
 * null one, so later lookups and the destructor use it unchecked.
 */
#include "engine_api.h"

#include <dlfcn.h>

EngineApi::EngineApi(const std::string& path)
{
    // RTLD_NOW resolves every symbol here, so unresolved ones fail at construction.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* err = dlerror();
        throw std::runtime_error(err ? err : "cannot load " + path);
    }
}

EngineApi::~EngineApi()
{
    dlclose(handle_);
}

bool EngineApi::has(const char* name) const
{
    return dlsym(handle_, name) != nullptr;
}

void* EngineApi::symbol(const char* name) const
{
    void* fn = dlsym(handle_, name);
    if (!fn)
        throw std::runtime_error(std::string("the library does not export ") + name);
    return fn;
}
