// Screen modes.
#include "export.h"
#include "screen_modes.h"

using namespace engine;

// Each export forwards to the api function of the same name with only the Engine, returning a
// double through numberExport.
ENGINE_API double scrresInit()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresInit(e); });
}

// The getters below take no mode index, so which mode they describe is left to the Engine's state.
ENGINE_API double scrresRetrieveNext()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresRetrieveNext(e); });
}

ENGINE_API double scrresGetWidth()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresGetWidth(e); });
}

ENGINE_API double scrresGetHeight()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresGetHeight(e); });
}

ENGINE_API double scrresGetDepth()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresGetDepth(e); });
}

ENGINE_API double scrresGetFreq()
{
    return numberExport(__func__, [&](Engine& e) { return api::scrresGetFreq(e); });
}
