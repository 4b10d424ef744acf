// Library lifecycle.
#include "export.h"
#include "lifecycle_api.h"

using namespace engine;

// These lifecycle calls reach the same Engine as every other export file, through numberExport.
ENGINE_API double randInit()
{
    return numberExport(__func__, [&](Engine& e) { return api::randInit(e); });
}

ENGINE_API double destruct()
{
    return numberExport(__func__, [&](Engine& e) { return api::destruct(e); });
}

ENGINE_API double refreshMouse()
{
    return numberExport(__func__, [&](Engine& e) { return api::refreshMouse(e); });
}

// window arrives as a double and goes to api:: unconverted.
ENGINE_API double getFocused(double window)
{
    return numberExport(__func__, [&](Engine& e) { return api::getFocused(e, window); });
}
