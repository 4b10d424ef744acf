/*
 * Keeps a process-wide frame-light pointer in a function-local static, and makes each new CPLevel
 * the current level.
 */
#include "PLevel.h"

#include "PGlobals.h"

namespace {
PFrameLights*& FrameLightSlot()
{
    static PFrameLights* lights = nullptr;
    return lights;
}
} // namespace

PFrameLights* GetFrameLights() { return FrameLightSlot(); }
void SetFrameLights(PFrameLights* lights) { FrameLightSlot() = lights; }

CPLevel::CPLevel()
{
    SetCurrentLevel(this);
}

CPLevel::~CPLevel()
{
    // Clears only while this level is still current, so a level made later stays current.
    if (GetCurrentLevel() == this)
        SetCurrentLevel(nullptr);
}

void CPLevel::SubmitLight() const
{
    PFrameLights* list = GetFrameLights();
    if (!list || list->count < 0 || list->count >= PFrameLights::kMaxLights)
        return;
    list->lights[list->count++] = mainLight_;
}
