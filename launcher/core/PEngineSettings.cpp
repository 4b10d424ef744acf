#include "PEngineSettings.h"
#include "PProcessState.h"

constinit EngineSettings g_EngineSettings{};

namespace {
const StateReset kSettingsReset(StatePart::kSettings, ResetEngineSettings);
} // namespace

void ResetEngineSettings()
{
    g_EngineSettings = EngineSettings{};
}
