// The car model table and its getters.
#include "car_models.h"
#include "export.h"

using namespace engine;

// The numeric getters use numberExport; getModelName uses textExport.
ENGINE_API double loadModel()
{
    return numberExport(__func__, [&](Engine& e) { return api::loadModel(e); });
}

// The returned pointer points into the Engine's text buffer, which every text export of the
// library writes through, so the caller copies the name before the next such call.
ENGINE_API const char* getModelName(double model)
{
    return textExport(__func__, [&](Engine& e) { return api::getModelName(e, model); });
}

ENGINE_API double getModelSpeed(double model)
{
    return numberExport(__func__, [&](Engine& e) { return api::getModelSpeed(e, model); });
}

ENGINE_API double getModelAccel(double model)
{
    return numberExport(__func__, [&](Engine& e) { return api::getModelAccel(e, model); });
}

ENGINE_API double getModelGrip(double model)
{
    return numberExport(__func__, [&](Engine& e) { return api::getModelGrip(e, model); });
}

ENGINE_API double getModelRatio(double model)
{
    return numberExport(__func__, [&](Engine& e) { return api::getModelRatio(e, model); });
}
