#include "PLevelBase.h"

#include "PLauncherContext.h"
#include "PProcessState.h"

namespace {
// Published by the renderer (or a test's own list) while it lives.
const StateReset kFrameLightsReset(StatePart::kRenderer, [](LauncherContext& c) { c.frameLights = nullptr; });
} // namespace

PFrameLights* GetFrameLights()
{
    return ProcessContext().frameLights;
}
void SetFrameLights(PFrameLights* lights)
{
    ProcessContext().frameLights = lights;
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
    PFrameLights* list = context_.frameLights;
    if (!list || list->count < 0 || list->count >= PFrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
