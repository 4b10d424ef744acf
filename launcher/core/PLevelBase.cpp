#include "PLevelBase.h"

#include "PLauncherContext.h"

LevelBase::LevelBase(LauncherContext& context) : context_(context) {}

LevelBase::~LevelBase()
{
    if (context_.level == this)
        ClearCurrent();
}

void LevelBase::MakeCurrent()
{
    context_.level = this;
}

void LevelBase::ClearCurrent()
{
    context_.level = nullptr;
}

void LevelBase::SubmitLight() const
{
    FrameLights* list = context_.frameLights;
    if (!list || list->count < 0 || list->count >= FrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
