/*
 * Pairs the settings part with ResetEngineSettings, which puts every field of g_engineSettings
 * back to its start value.
 */
#include "PEngineSettings.h"
#include "PProcessState.h"

constinit EngineSettings g_engineSettings{};

namespace {
const StateReset kSettingsReset(StatePart::kSettings, ResetEngineSettings);
} // namespace

void ResetEngineSettings()
{
    g_engineSettings = EngineSettings{};
}
