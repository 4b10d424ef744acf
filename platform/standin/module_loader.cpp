#include "module_loader.h"

#include <dlfcn.h>

#include <vector>

namespace standin {

namespace {

// The folders the program looks for its libraries in, its run path among
// them. They are walked here rather than left to dlopen, which takes them
// from its caller: a sanitizer's wrapper of dlopen would have its own
// instead.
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

} // namespace

void* OpenModuleEntry(const char* what, const char* file, const char* entry, std::string* error)
{
    void* handle = nullptr;
    std::string why = "not in any of the program's library folders";
    for (const std::string& folder : SearchFolders()) {
        if ((handle = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)))
            break;
        if (const char* e = dlerror(); e && std::string(e).find("No such file") == std::string::npos)
            why = e;
    }
    if (!handle) {
        *error = std::string(what) + " cannot be loaded: " + file + ": " + why;
        return nullptr;
    }
    void* address = dlsym(handle, entry);
    if (!address)
        *error = std::string(what) + " has no " + entry;
    return address;
}

bool ModuleLoaded(const char* file)
{
    // Found by its own name (the module's soname) once loaded.
    void* handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace standin
