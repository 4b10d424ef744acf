#include "PLevelBase.h"

#include "PGlobals.h"
#include "PProcessState.h"

namespace {
PFrameLights*& FrameLightSlot()
{
    static PFrameLights* lights = nullptr;
    return lights;
}
// Published by the renderer (or a test's own list) while it lives.
const StateReset kFrameLightsReset(StatePart::kRenderer, [] { FrameLightSlot() = nullptr; });
} // namespace

PFrameLights* GetFrameLights()
{
    return FrameLightSlot();
}
void SetFrameLights(PFrameLights* lights)
{
    FrameLightSlot() = lights;
}

CPLevelBase::CPLevelBase()
{
    SetCurrentLevel(this);
}

CPLevelBase::~CPLevelBase()
{
    if (GetCurrentLevelBase() == this)
        ClearCurrent();
}

void CPLevelBase::ClearCurrent()
{
    SetCurrentLevel(nullptr);
}

void CPLevelBase::SubmitLight() const
{
    PFrameLights* list = GetFrameLights();
    if (!list || list->count < 0 || list->count >= PFrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
