/*
 * Implements LevelBase against its own CoreParts rather than the process context: filing the
 * running level and queueing the main light.
 */
#include "PLevelBase.h"

#include "PCoreParts.h"

LevelBase::LevelBase(CoreParts& core) : core_(core) {}

LevelBase::~LevelBase()
{
    if (core_.level == this)
        ClearCurrent();
}

void LevelBase::MakeCurrent()
{
    core_.level = this;
}

void LevelBase::ClearCurrent()
{
    core_.level = nullptr;
}

void LevelBase::SubmitLight() const
{
    FrameLights* list = core_.frameLights;
    if (!list || list->count < 0 || list->count >= FrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
