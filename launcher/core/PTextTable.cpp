#include "PTextTable.h"

#include "PLauncherContext.h"
#include "PProcessState.h"

namespace {
// The table belongs to whoever set it (the game data, a test).
const StateReset kTextTableReset(StatePart::kGameData, [](LauncherContext& c) { c.texts = nullptr; });
} // namespace
