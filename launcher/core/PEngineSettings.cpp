#include "PEngineSettings.h"

constinit EngineSettings g_EngineSettings{};

void ResetEngineSettings()
{
    g_EngineSettings = EngineSettings{};
}
