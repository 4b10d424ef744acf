// The profile store.
#include "export.h"
#include "profile_store.h"

using namespace engine;

// Each profile export forwards to the api function of the same name, and every string argument is
// passed through arg first.
ENGINE_API double iniSetName(const char* name)
{
    return numberExport(__func__, [&](Engine& e) { return api::iniSetName(e, arg(name)); });
}

ENGINE_API const char* iniGetName()
{
    return textExport(__func__, [&](Engine& e) { return api::iniGetName(e); });
}

// iniRead, iniWrite and iniClose take no arguments, so what they read, write or close comes from
// the Engine alone.
ENGINE_API double iniRead()
{
    return numberExport(__func__, [&](Engine& e) { return api::iniRead(e); });
}

ENGINE_API double iniWrite()
{
    return numberExport(__func__, [&](Engine& e) { return api::iniWrite(e); });
}

ENGINE_API double iniClose()
{
    return numberExport(__func__, [&](Engine& e) { return api::iniClose(e); });
}

ENGINE_API double iniSet(const char* key, const char* value)
{
    return numberExport(__func__, [&](Engine& e) { return api::iniSet(e, arg(key), arg(value)); });
}

ENGINE_API const char* iniGet(const char* key)
{
    return textExport(__func__, [&](Engine& e) { return api::iniGet(e, arg(key)); });
}
