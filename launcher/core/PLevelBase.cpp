#include "PLevelBase.h"

#include "PLauncherContext.h"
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

CPLevelBase::CPLevelBase(LauncherContext& context) : context_(context) {}

CPLevelBase::~CPLevelBase()
{
    if (context_.level == this)
        ClearCurrent();
}

void CPLevelBase::MakeCurrent()
{
    context_.level = this;
}

void CPLevelBase::ClearCurrent()
{
    context_.level = nullptr;
}

void CPLevelBase::SubmitLight() const
{
    PFrameLights* list = GetFrameLights();
    if (!list || list->count < 0 || list->count >= PFrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
